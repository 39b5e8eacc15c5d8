// The main window's title and the header's unsaved mark follow the project:
// its name, and a dot while it holds changes that are not on disk.
import { displayFileName } from '../common/paths';

export const TITLE_TEXT = {
  product: 'Orbelune Design',
  untitled: 'Untitled',
  unsaved: 'Unsaved changes',
  /** Before the name in the title while there are unsaved changes. */
  mark: '\u25cf',
  separator: ' \u2014 ',
} as const;

/** "Orbelune Design", "Summer Tour — Orbelune Design", "● Summer Tour — Orbelune Design", "● Untitled — Orbelune Design". */
export function windowTitle(currentFile: string | null, isDirty: boolean): string {
  if (currentFile === null && !isDirty) return TITLE_TEXT.product;
  const name = currentFile === null ? TITLE_TEXT.untitled : displayFileName(currentFile);
  return `${isDirty ? `${TITLE_TEXT.mark} ` : ''}${name}${TITLE_TEXT.separator}${TITLE_TEXT.product}`;
}

/** Keeps the document's title in step with the lifecycle; returns the function that stops it. */
export function followWindowTitle(
  state: { getState(): { currentFile: string | null; isDirty: boolean }; subscribe(listener: () => void): () => void },
  doc: { title: string },
): () => void {
  const update = () => {
    const { currentFile, isDirty } = state.getState();
    const next = windowTitle(currentFile, isDirty);
    if (doc.title !== next) doc.title = next;
  };
  update();
  return state.subscribe(update);
}
