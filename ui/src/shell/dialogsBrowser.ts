// Browser mode dialogs: in-page modal dialogs. Requests wait in a queue and
// are shown one at a time by <ShellDialogHost/>.
import { create } from 'zustand';
import type { ChooseOptions, ConfirmOptions, DialogFilter, Dialogs, OpenDialogOptions, SaveDialogOptions } from './types';

export type DialogRequest =
  | { id: number; kind: 'open'; options: OpenDialogOptions; resolve: (value: string | string[] | null) => void }
  | { id: number; kind: 'save'; options: SaveDialogOptions; resolve: (value: string | null) => void }
  | { id: number; kind: 'confirm'; options: ConfirmOptions; resolve: (value: boolean) => void }
  | { id: number; kind: 'choose'; options: ChooseOptions; resolve: (value: string | null) => void }
  | { id: number; kind: 'alert'; options: { message: string }; resolve: (value: boolean) => void };

type NewRequest = DialogRequest extends infer R ? (R extends DialogRequest ? Omit<R, 'id'> : never) : never;

interface DialogQueue {
  queue: DialogRequest[];
  push(request: NewRequest): void;
  /** Settles the request with `id` and removes it. */
  finish(id: number, value: string | string[] | boolean | null): void;
}

let nextId = 1;

export const useDialogQueue = create<DialogQueue>((set, get) => ({
  queue: [],
  push: (request) => set((s) => ({ queue: [...s.queue, { ...request, id: nextId++ } as DialogRequest] })),
  finish: (id, value) => {
    const request = get().queue.find((r) => r.id === id);
    if (!request) return;
    set((s) => ({ queue: s.queue.filter((r) => r.id !== id) }));
    (request.resolve as (v: unknown) => void)(value);
  },
}));

export const browserDialogs: Dialogs = {
  open: ((options: OpenDialogOptions = {}) =>
    new Promise<string | string[] | null>((resolve) =>
      useDialogQueue.getState().push({ kind: 'open', options, resolve }),
    )) as Dialogs['open'],
  save: (options = {}) =>
    new Promise<string | null>((resolve) => useDialogQueue.getState().push({ kind: 'save', options, resolve })),
  confirm: (options) =>
    new Promise<boolean>((resolve) => useDialogQueue.getState().push({ kind: 'confirm', options, resolve })),
  choose: (options) =>
    new Promise<string | null>((resolve) => useDialogQueue.getState().push({ kind: 'choose', options, resolve })),
};

/**
 * Message boxes, drawn in the page with an OK button. Not the web view's own
 * alert: that one holds the page's thread until it is closed, and with it
 * every show the page plays (its cues, its lighting). This one returns at once.
 */
export function pageAlert(message: string): void {
  useDialogQueue.getState().push({ kind: 'alert', options: { message }, resolve: () => {} });
}

export const DIALOG_TEXT = {
  openTitle: 'Open',
  openFolderTitle: 'Choose Folder',
  saveTitle: 'Save',
  confirmTitle: 'Orbelune Design',
  pathLabel: 'Path',
  folderLabel: 'Folder path',
  pathsLabel: 'Paths, one per line',
  fileTypes: 'File types: ',
  ok: 'OK',
  cancel: 'Cancel',
  open: 'Open',
  save: 'Save',
} as const;

/** "Orbelune Project (*.orbld); Audio (*.wav, *.flac)" */
export function filterHint(filters: DialogFilter[] | undefined): string {
  if (!filters || filters.length === 0) return '';
  return filters
    .map((f) => {
      const exts = (f.extensions ?? []).map((e) => (e === '*' ? '*' : `*.${e.replace(/^\*?\.?/, '')}`));
      return exts.length ? `${f.name} (${exts.join(', ')})` : f.name;
    })
    .join('; ');
}

/** What the open dialog answers for the text typed: one path, or the non-empty lines when several are allowed. */
export function openResult(text: string, multiple: boolean): string | string[] | null {
  if (multiple) {
    const paths = text
      .split(/\r?\n/)
      .map((line) => line.trim())
      .filter((line) => line !== '');
    return paths.length ? paths : null;
  }
  const path = text.trim();
  return path === '' ? null : path;
}
