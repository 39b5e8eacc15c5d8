// The window's show document, in a store that views read with zustand's
// useStore(store, selector) and that the lifecycle and the players read
// directly. Edits go through `dispatch` with a named action.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DocumentAction } from './actions';
import { defaultDocument } from './defaults';
import type { ShowDocument } from './records';

export interface DocumentState {
  readonly doc: ShowDocument;
  /** The scene open in the editor, or null; view state, not part of the document. */
  readonly activeSceneId: string | null;
  dispatch<P>(action: DocumentAction<P>, payload: P): void;
  setActiveScene(sceneId: string | null): void;
}

export type DocumentStore = StoreApi<DocumentState>;

export function createDocumentStore(doc: ShowDocument = defaultDocument()): DocumentStore {
  return createStore<DocumentState>((set, get) => ({
    doc,
    activeSceneId: null,
    dispatch(action, payload) {
      const current = get().doc;
      const next = action.perform(current, payload);
      if (next !== current) set({ doc: next });
    },
    setActiveScene(sceneId) {
      if (get().activeSceneId !== sceneId) set({ activeSceneId: sceneId });
    },
  }));
}
