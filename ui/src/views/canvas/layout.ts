// The geometry of the scene canvas. Scene buttons have a fixed height, so the
// canvas can tell which columns and scenes are in view from the scroll
// position alone and draws only those (a project may hold thousands).

export const CANVAS_PAD = 24;
export const COLUMN_WIDTH = 400;
export const COLUMN_GAP = 24;
export const HEADER_HEIGHT = 44;
export const SCENES_TOP = 12;
export const SCENE_HEIGHT = 78;
export const SCENE_GAP = 8;
export const ADD_BUTTON = 56;
/** Space above the add button; an ordered list's connecting line sits in it. */
export const FOOT_TOP = 24;
/** Drawn beyond the visible area on each side, so fast scrolling shows no blanks. */
export const OVERSCAN = 600;
/** Scenes are drawn in blocks of this many, so that scrolling redraws only when a block comes into range. */
export const SCENE_BLOCK = 8;
/** Scenes added per frame job while the canvas scrolls. */
export const GROW_STEP = 4;

export interface Viewport {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const scenesHeight = (count: number) => (count === 0 ? 0 : count * SCENE_HEIGHT + (count - 1) * SCENE_GAP);

export const columnHeight = (count: number) => HEADER_HEIGHT + SCENES_TOP + scenesHeight(count) + FOOT_TOP + ADD_BUTTON;

/** The columns [first, last] to draw; all of them when the row fits (it is centred then). */
export function visibleColumns(count: number, vp: Viewport): [number, number] {
  const rowWidth = 2 * CANVAS_PAD + count * COLUMN_WIDTH + (count - 1) * COLUMN_GAP;
  if (count === 0 || rowWidth <= vp.width || vp.width === 0) return [0, count - 1];
  const step = COLUMN_WIDTH + COLUMN_GAP;
  const from = vp.left - OVERSCAN - CANVAS_PAD;
  const to = vp.left + vp.width + OVERSCAN - CANVAS_PAD;
  const first = Math.max(0, Math.floor((from + COLUMN_GAP) / step));
  const last = Math.min(count - 1, Math.floor(to / step));
  return [first, last];
}

/** The scenes [first, last] of a column to draw (last < first when none). */
export function visibleScenes(count: number, vp: Viewport): [number, number] {
  if (vp.height === 0) return [0, count - 1];
  const step = SCENE_HEIGHT + SCENE_GAP;
  const origin = CANVAS_PAD + HEADER_HEIGHT + SCENES_TOP;
  const from = vp.top - OVERSCAN - origin;
  const to = vp.top + vp.height + OVERSCAN - origin;
  const first = Math.max(0, Math.floor(Math.floor((from + SCENE_GAP) / step) / SCENE_BLOCK) * SCENE_BLOCK);
  const last = Math.min(count - 1, (Math.floor(Math.floor(to / step) / SCENE_BLOCK) + 1) * SCENE_BLOCK - 1);
  return [first, last];
}

export const sceneTop = (index: number) => index * (SCENE_HEIGHT + SCENE_GAP);

/** Scene indexes [first, last] of a column; empty when last < first. */
export type SceneRange = readonly [number, number];

/** The scene at the middle of the view: scenes are filled in outward from it. */
export function focusScene(vp: Viewport): number {
  const origin = CANVAS_PAD + HEADER_HEIGHT + SCENES_TOP;
  return Math.floor((vp.top + vp.height / 2 - origin) / (SCENE_HEIGHT + SCENE_GAP));
}

/**
 * While the canvas scrolls, a column does not draw the scenes that came into
 * range all at once: each step keeps what is drawn inside `target` and adds
 * one block on the side nearer `focus` (or the block around it when nothing is
 * drawn), so the work spreads over frames. The result is `target` once it is
 * all drawn.
 */
export function growRange(drawn: SceneRange, target: SceneRange, focus: number): SceneRange {
  const [t0, t1] = target;
  if (t1 < t0) return target;
  const a = Math.max(drawn[0], t0);
  const b = Math.min(drawn[1], t1);
  if (a > b) {
    const start = Math.max(t0, Math.floor(Math.min(Math.max(focus, t0), t1) / GROW_STEP) * GROW_STEP);
    return [start, Math.min(t1, start + GROW_STEP - 1)];
  }
  if (a === t0 && b === t1) return target;
  const upward = a > t0 && (b === t1 || focus - a < b - focus);
  return upward ? [Math.max(t0, a - GROW_STEP), b] : [a, Math.min(t1, b + GROW_STEP)];
}

/** What of `drawn` may stay on screen at once: its part inside `target`. */
export function clipRange(drawn: SceneRange, target: SceneRange): SceneRange {
  return [Math.max(drawn[0], target[0]), Math.min(drawn[1], target[1])];
}
