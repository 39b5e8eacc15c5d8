// The scene editor's view state: nothing here is saved, and a fresh store is
// made each time the editor opens. The playhead is not here: it lives in the
// editor player and reaches the screen through refs.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { CueType, TrimEdge, TrimPress } from '../../model';
import { TIMELINE_STEP, ZOOM_DEFAULT, clampZoom } from './geometry';
import type { Device } from '../../model';
import { INITIAL_EXPANDED, type LibraryDragItem } from './libraryItems';
import { EMPTY_SELECTION, type LibrarySelection } from './librarySelection';
import type { PendingImport } from './audioImport';
import type { RelinkOffer } from './relink';

export type ContextMenuState =
  | { readonly kind: 'cue'; readonly id: string; readonly x: number; readonly y: number }
  | { readonly kind: 'libraryFile'; readonly id: string; readonly x: number; readonly y: number };

export type CueDrag =
  | { readonly kind: 'move'; readonly cueId: string; readonly type: CueType; readonly pressX: number; readonly start: number }
  | { readonly kind: 'trim'; readonly cueId: string; readonly type: CueType; readonly edge: TrimEdge; readonly pressX: number; readonly press: TrimPress };

/** Where a cue being moved or trimmed is drawn. */
export interface Ghost {
  readonly cueId: string;
  readonly start: number;
  readonly duration: number;
  readonly offset: number;
}

/** Inspector sections: level open, eq/gate/comp closed, dmx_view and osc_address open. */
export const INITIAL_SECTIONS: Readonly<Record<string, boolean>> = {
  level: true,
  eq: false,
  gate: false,
  comp: false,
  dmx_view: true,
  osc_address: true,
};

export interface EditorViewState {
  readonly zoom: number;
  readonly selectedCueId: string | null;
  readonly contextMenu: ContextMenuState | null;
  /** The dragged item, and where the pointer was when the drag started (later moves go straight to the label). */
  readonly libraryDrag: (LibraryDragItem & { readonly x: number; readonly y: number }) | null;
  readonly cueDrag: CueDrag | null;
  readonly ghost: Ghost | null;
  readonly dropLine: number | null;
  readonly snapLine: number | null;
  readonly expanded: Readonly<Record<string, boolean>>;
  readonly selection: LibrarySelection;
  readonly rename: { readonly id: string; readonly text: string } | null;
  readonly pending: readonly PendingImport[];
  readonly livePicker: { readonly devices: readonly Device[] } | null;
  readonly dmxRecorderOpen: boolean;
  readonly oscEditorOpen: boolean;
  /** What "Locate…" found, waiting for the user's answer. */
  readonly relinkOffer: RelinkOffer | null;
  readonly sections: Readonly<Record<string, boolean>>;
  /** What the timeline draws follows this: its scroll position in steps (TIMELINE_STEP) and its visible width. */
  readonly timelineView: TimelineView;
}

export interface TimelineView {
  readonly left: number;
  readonly client: number;
}

export type EditorStore = StoreApi<EditorViewState> & {
  readonly set: (patch: Partial<EditorViewState> | ((s: EditorViewState) => Partial<EditorViewState>)) => void;
};

export function initialViewState(): EditorViewState {
  return {
    zoom: ZOOM_DEFAULT,
    selectedCueId: null,
    contextMenu: null,
    libraryDrag: null,
    cueDrag: null,
    ghost: null,
    dropLine: null,
    snapLine: null,
    expanded: INITIAL_EXPANDED,
    selection: EMPTY_SELECTION,
    rename: null,
    pending: [],
    livePicker: null,
    dmxRecorderOpen: false,
    oscEditorOpen: false,
    relinkOffer: null,
    sections: INITIAL_SECTIONS,
    timelineView: { left: 0, client: 0 },
  };
}

export function createEditorStore(): EditorStore {
  const store = createStore<EditorViewState>(() => initialViewState());
  return Object.assign(store, { set: (patch: Parameters<EditorStore['set']>[0]) => store.setState(patch) });
}

// Small named updates the views share.
export const setZoom = (store: EditorStore, zoom: number) => store.set({ zoom: clampZoom(zoom) });

/** The timeline scrolled or changed width; only a new step or width reaches the views. */
export function setTimelineView(store: EditorStore, scrollLeft: number, client: number): void {
  const left = Math.max(0, Math.floor(scrollLeft / TIMELINE_STEP) * TIMELINE_STEP);
  const now = store.getState().timelineView;
  if (now.left !== left || now.client !== client) store.set({ timelineView: { left, client } });
}

export const toggleExpanded = (store: EditorStore, key: string) =>
  store.set((s) => ({ expanded: { ...s.expanded, [key]: !s.expanded[key] } }));

export const toggleSection = (store: EditorStore, key: string) =>
  store.set((s) => ({ sections: { ...s.sections, [key]: !s.sections[key] } }));

export const setPendingProgress = (store: EditorStore, id: string, progress: number) =>
  store.set((s) => {
    if (!s.pending.some((p) => p.id === id)) return {};
    const value = Math.max(0, Math.min(100, Number.isFinite(progress) ? progress : 0));
    return { pending: s.pending.map((p) => (p.id === id ? { ...p, progress: value } : p)) };
  });
