// The play-show snapshot: the main window hands the Play Show window its
// document through the UI store.
import { errorText } from '../bridge/answer';
import { actions } from './actions';
import type { DocumentStore } from './documentStore';
import { applyDocumentText, getFullProjectStr } from './documentText';

export const PLAY_SHOW_SNAPSHOT_KEY = 'orbelune_play_show_snapshot';
export const SNAPSHOT_LOAD_FAILED = 'Failed to load play show snapshot';

type Store = { get(key: string): string | null; set(key: string, value: string): Promise<void> };

/** Main window, when Play Show is pressed: the document text as it is now. */
export function storePlayShowSnapshot(documents: DocumentStore, uiStore: Store): Promise<void> {
  return uiStore.set(PLAY_SHOW_SNAPSHOT_KEY, getFullProjectStr(documents.getState().doc));
}

/** Play Show window start: applies the snapshot when there is one; a failure leaves the defaults. True when applied. */
export function applyPlayShowSnapshot(documents: DocumentStore, uiStore: Pick<Store, 'get'>): boolean {
  const text = uiStore.get(PLAY_SHOW_SNAPSHOT_KEY);
  if (text === null) return false;
  try {
    const next = applyDocumentText(documents.getState().doc, text);
    documents.getState().dispatch(actions.replaceDocument, next);
    return true;
  } catch (err) {
    console.error(SNAPSHOT_LOAD_FAILED, err instanceof Error ? err : errorText(err));
    return false;
  }
}
