// The undo history of a window's document. A step keeps the document as it
// was on the other side of the step, not a copy of it: records are replaced,
// never changed, so an earlier document shares every record that later edits
// did not touch, and taking it back gives exactly the document that was there.
import type { ShowDocument } from './records';

/** How many steps undo reaches back; the oldest step goes first. */
export const HISTORY_LIMIT = 500;

/** The words the Edit menu puts before a step's label. */
export const HISTORY_TEXT = { undo: 'Undo', redo: 'Redo' } as const;

export interface HistoryStep {
  readonly label: string;
  /** The document this step leads to when it is taken (undo: the earlier one, redo: the later one). */
  readonly doc: ShowDocument;
}

/** What the menus show: the label of the next undo and redo, or null when there is none. */
export interface HistoryLabels {
  readonly undo: string | null;
  readonly redo: string | null;
}

export const NO_HISTORY: HistoryLabels = { undo: null, redo: null };

/** "Undo Move Cue", or plain "Undo" when there is nothing to name. */
export function menuText(kind: keyof typeof HISTORY_TEXT, label: string | null): string {
  return label ? `${HISTORY_TEXT[kind]} ${label}` : HISTORY_TEXT[kind];
}

export class UndoHistory {
  private readonly undos: HistoryStep[] = [];
  private readonly redos: HistoryStep[] = [];

  constructor(readonly limit: number = HISTORY_LIMIT) {}

  get labels(): HistoryLabels {
    return { undo: this.undos.at(-1)?.label ?? null, redo: this.redos.at(-1)?.label ?? null };
  }

  get size(): { undo: number; redo: number } {
    return { undo: this.undos.length, redo: this.redos.length };
  }

  /** A new step led from `before` to the document now; whatever could be redone is gone. */
  record(label: string, before: ShowDocument): void {
    if (this.limit <= 0) return;
    this.undos.push({ label, doc: before });
    if (this.undos.length > this.limit) this.undos.splice(0, this.undos.length - this.limit);
    this.redos.length = 0;
  }

  /** The most recent step is dropped unrecorded (a gesture that came back to where it began). */
  dropLast(): void {
    this.undos.pop();
  }

  /** The document before the last step, or null; `current` becomes the redo of that step. */
  undo(current: ShowDocument): ShowDocument | null {
    return move(this.undos, this.redos, current);
  }

  /** The document after the last undone step, or null; `current` becomes its undo again. */
  redo(current: ShowDocument): ShowDocument | null {
    return move(this.redos, this.undos, current);
  }

  clear(): void {
    this.undos.length = 0;
    this.redos.length = 0;
  }
}

function move(from: HistoryStep[], to: HistoryStep[], current: ShowDocument): ShowDocument | null {
  const step = from.pop();
  if (!step) return null;
  to.push({ label: step.label, doc: current });
  return step.doc;
}
