// Which media files the core could not read, by path: what a window learns
// when an opened project's files are analysed (the warm-up) or a file is
// relinked. View state, never part of the document: an item is shown as
// missing while its path is listed here, so an undone relink, which puts the
// old path back, shows it missing again.
import { createStore, type StoreApi } from 'zustand/vanilla';

export interface MediaStatus {
  /** Path → the core's error text for it. */
  readonly unreadable: Readonly<Record<string, string>>;
}

export type MediaStatusStore = StoreApi<MediaStatus>;

export function createMediaStatus(): MediaStatusStore {
  return createStore<MediaStatus>(() => ({ unreadable: {} }));
}

export function markUnreadable(store: MediaStatusStore, path: string, error: string): void {
  const { unreadable } = store.getState();
  if (unreadable[path] === error) return;
  store.setState({ unreadable: { ...unreadable, [path]: error } });
}

export function markReadable(store: MediaStatusStore, path: string): void {
  const { unreadable } = store.getState();
  if (!(path in unreadable)) return;
  const next = { ...unreadable };
  delete next[path];
  store.setState({ unreadable: next });
}

/** The folder part of `path` with its trailing separator ("" when it has none). */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut + 1);
}
