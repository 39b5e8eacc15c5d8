// The window's show document, in a store that views read with zustand's
// useStore(store, selector) and that the lifecycle and the players read
// directly. Edits go through `dispatch` with a named action, and each action
// says how undo treats it (actions.ts). The store keeps the undo history:
// undo and redo put back an earlier or later document as it was, and the
// players and the unsaved-changes tracker see that like any other change.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DocumentAction } from './actions';
import { defaultDocument } from './defaults';
import { NO_HISTORY, UndoHistory, type HistoryLabels } from './history';
import { DOCUMENT_PARTS, type ShowDocument } from './records';
import { sameJson } from './sameJson';

export interface DocumentState {
  readonly doc: ShowDocument;
  /** The scene open in the editor, or null; view state, not part of the document. */
  readonly activeSceneId: string | null;
  /** The labels of the next undo and redo step (null: nothing to undo or redo). */
  readonly history: HistoryLabels;
  dispatch<P>(action: DocumentAction<P>, payload: P): void;
  setActiveScene(sceneId: string | null): void;
  /** Takes back the last step; false when there was none. */
  undo(): boolean;
  /** Takes the last undone step again; false when there was none. */
  redo(): boolean;
  /**
   * A drag, a slider, a scrubber or a visit to a text field: every dispatch
   * until the returned function is called becomes one step, named after the
   * first action that changed something. A gesture that changes nothing, or
   * ends where it began, records nothing. Gestures inside a gesture join it;
   * undo and redo end an open gesture.
   */
  beginGesture(): () => void;
}

export type DocumentStore = StoreApi<DocumentState>;

export interface DocumentStoreOptions {
  /** Steps undo reaches back; 0 keeps no history (the play-show window). */
  historyLimit?: number;
}

interface Gesture {
  depth: number;
  /** The document before the gesture's first change, once it recorded its step. */
  before: ShowDocument | null;
}

/** Whether two documents would be written as the same text (compared only where records differ). */
function sameDocument(a: ShowDocument, b: ShowDocument): boolean {
  return a === b || DOCUMENT_PARTS.every((part) => sameJson(a[part], b[part]));
}

export function createDocumentStore(doc: ShowDocument = defaultDocument(), options: DocumentStoreOptions = {}): DocumentStore {
  const history = new UndoHistory(options.historyLimit);
  let gesture: Gesture | null = null;

  return createStore<DocumentState>((set, get) => {
    // The same labels object while the labels stay, so the menus do not draw again on every edit.
    const labels = (): HistoryLabels => {
      const now = history.labels;
      const was = get().history;
      return now.undo === was.undo && now.redo === was.redo ? was : now;
    };
    const take = (next: ShowDocument | null): boolean => {
      gesture = null;
      if (next === null) return false;
      set({ doc: next, history: labels() });
      return true;
    };

    return {
      doc,
      activeSceneId: null,
      history: NO_HISTORY,
      dispatch(action, payload) {
        const current = get().doc;
        const next = action.perform(current, payload);
        if (next === current) return;
        if (action.undo === 'skip') {
          set({ doc: next });
          return;
        }
        if (action.undo === 'fresh') {
          history.clear();
          if (gesture) gesture.before = null;
        } else if (!gesture) {
          history.record(action.label, current);
        } else if (gesture.before === null) {
          history.record(action.label, current);
          gesture.before = current;
        }
        set({ doc: next, history: labels() });
      },
      setActiveScene(sceneId) {
        if (get().activeSceneId !== sceneId) set({ activeSceneId: sceneId });
      },
      undo: () => take(history.undo(get().doc)),
      redo: () => take(history.redo(get().doc)),
      beginGesture() {
        const g: Gesture = gesture ?? { depth: 0, before: null };
        gesture = g;
        g.depth++;
        let ended = false;
        return () => {
          if (ended) return;
          ended = true;
          // Undo, redo or a fresh document already closed it.
          if (gesture !== g || --g.depth > 0) return;
          gesture = null;
          if (g.before !== null && sameDocument(g.before, get().doc)) {
            history.dropLast();
            set({ history: labels() });
          }
        };
      },
    };
  });
}
