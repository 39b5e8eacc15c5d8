// The dashboard builder's own state in the main window: the tool, the status
// line, zoom and pan, the selected button and what the pointer is drawing.
// None of it is saved; the buttons themselves live in the show document.
import { create } from 'zustand';
import type { Guide, Point } from '../../model';

export type BuilderTool = 'select' | 'button';

export const BUILDER_STATUS = {
  ready: 'Dashboard Builder Ready',
  linked: 'SUCCESS: Linked Scene to button!',
  created: 'SUCCESS: Created button for Scene!',
} as const;

export const ZOOM_LIMITS = { min: 0.1, max: 5 } as const;
/** Zoom change per unit of vertical wheel travel. */
export const ZOOM_PER_WHEEL = 0.005;

/** A scene dragged from the Scenes panel, with the pointer in screen pixels. */
export interface SceneDrag {
  readonly sceneId: string;
  readonly name: string;
  readonly clientX: number;
  readonly clientY: number;
}

export interface BuilderState {
  tool: BuilderTool;
  status: string;
  zoom: number;
  pan: Point;
  selectedId: string | null;
  guides: readonly Guide[];
  /** A rectangle being drawn with the Button tool, corners in canvas percent. */
  rect: { readonly from: Point; readonly to: Point } | null;
  sceneDrag: SceneDrag | null;
  editingName: boolean;
  setTool(tool: BuilderTool): void;
  select(id: string | null): void;
  setStatus(status: string): void;
  setZoom(zoom: number): void;
  setPan(pan: Point): void;
  set(fields: Partial<Pick<BuilderState, 'guides' | 'rect' | 'sceneDrag' | 'editingName'>>): void;
}

export const clampZoom = (zoom: number) => Math.min(ZOOM_LIMITS.max, Math.max(ZOOM_LIMITS.min, zoom));

export const useBuilder = create<BuilderState>((set) => ({
  tool: 'select',
  status: BUILDER_STATUS.ready,
  zoom: 1,
  pan: { x: 0, y: 0 },
  selectedId: null,
  guides: [],
  rect: null,
  sceneDrag: null,
  editingName: false,
  // Choosing the Button tool clears the selection.
  setTool: (tool) => set(tool === 'button' ? { tool, selectedId: null } : { tool }),
  select: (selectedId) => set({ selectedId }),
  setStatus: (status) => set({ status }),
  setZoom: (zoom) => set({ zoom: clampZoom(zoom) }),
  setPan: (pan) => set({ pan }),
  set: (fields) => set(fields),
}));
