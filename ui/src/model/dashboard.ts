// Dashboard geometry: where a button is drawn, and where a move or resize in
// the builder puts it. Every value is in percent of the canvas, so a layout
// is the same at any drawn size.
import { newUuid } from './ids';
import type { DashboardSize, Scene, SnappingConfig, Widget } from './records';
import { canvasPercent } from './units';

/** A width or height the widget lacks counts as this. */
export const DEFAULT_WIDGET_SIZE = 10;
/** How close (percent) an edge must come to a snap target to jump to it. */
export const SNAP_THRESHOLD = 2;
export const GRID_STEP = 2;
/** The smallest width or height a resize leaves, and the size a drawn rectangle must exceed. */
export const MIN_BUTTON_SIZE = 2;
/** A scene dropped on the empty canvas becomes a button this size. */
export const SCENE_BUTTON = { width: 12, height: 16 } as const;
export const NEW_BUTTON_LABEL = 'New Button';
export const BUTTON_FALLBACK_LABEL = 'Button';

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

export type Guide = { readonly axis: 'x' | 'y'; readonly value: number };

export interface DashboardSnapping {
  readonly grid: boolean;
  readonly others: boolean;
  readonly borders: boolean;
}

export function dashboardSnapping(config: SnappingConfig): DashboardSnapping {
  return { grid: config.dashboardGrid === true, others: config.dashboardOthers === true, borders: config.dashboardBorders === true };
}

const finiteOr = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The widget's stored geometry as the builder computes with it: absent sizes are 10, an absent or broken position 0. */
export function widgetBox(w: Widget): Box {
  return {
    x: finiteOr(w.x, 0),
    y: finiteOr(w.y, 0),
    width: finiteOr(w.width, DEFAULT_WIDGET_SIZE),
    height: finiteOr(w.height, DEFAULT_WIDGET_SIZE),
  };
}

// Old or hand-made files can hold any geometry; drawing keeps it within reach
// (a button far off the canvas could never be selected again), the document
// keeps it as it is.
const DRAWN_POSITION = { min: -100, max: 200 } as const;
const DRAWN_SIZE = { min: 0.5, max: 200 } as const;
const clamp = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** Where the widget is drawn, in percent of the canvas. */
export function drawnBox(w: Widget): Box {
  const b = widgetBox(w);
  return {
    x: clamp(b.x, DRAWN_POSITION.min, DRAWN_POSITION.max),
    y: clamp(b.y, DRAWN_POSITION.min, DRAWN_POSITION.max),
    width: clamp(b.width, DRAWN_SIZE.min, DRAWN_SIZE.max),
    height: clamp(b.height, DRAWN_SIZE.min, DRAWN_SIZE.max),
  };
}

/** The text a button shows: its label in capitals, "Button" when it has none. */
export function buttonText(w: Pick<Widget, 'label'>): string {
  const label = typeof w.label === 'string' ? w.label : '';
  return (label.length > 0 ? label : BUTTON_FALLBACK_LABEL).toUpperCase();
}

/** The nearest multiple of the grid step, halves rounded up (31 → 32, −1 → 0). */
export function roundToGrid(v: number): number {
  return Math.floor(v / GRID_STEP + 0.5) * GRID_STEP + 0; // + 0 turns −0 into 0
}

/** A pointer position in percent of the drawn canvas, clamped to the canvas. */
export function pointerPercent(clientX: number, clientY: number, rect: { left: number; top: number; width: number; height: number }): Point {
  const pct = (v: number, start: number, size: number) => (size > 0 ? clamp(((v - start) / size) * 100, 0, 100) : 0);
  return { x: pct(clientX, rect.left, rect.width), y: pct(clientY, rect.top, rect.height) };
}

/** One snap test: when `edge` is within the threshold of `target`, the value becomes `value` and a guide is drawn at `target`. */
interface Snapper {
  value: number;
  readonly guides: Guide[];
}
function trySnap(s: Snapper, axis: 'x' | 'y', edge: number, target: number, value: number): void {
  if (Math.abs(edge - target) < SNAP_THRESHOLD) {
    s.value = value;
    s.guides.push({ axis, value: target });
  }
}

/**
 * A move by (dx, dy) from the button's box at the start. The tests run in a
 * fixed order — grid, borders, then the other buttons in document order —
 * each against the value as the earlier ones left it, so a later match wins.
 */
export function snapMove(start: Box, dx: number, dy: number, others: readonly Box[], flags: DashboardSnapping): { x: number; y: number; guides: Guide[] } {
  const guides: Guide[] = [];
  const axis = (name: 'x' | 'y', from: number, d: number, size: number) => {
    const s: Snapper = { value: from + d, guides };
    if (flags.grid) s.value = roundToGrid(s.value);
    if (flags.borders) {
      trySnap(s, name, s.value, 0, 0);
      trySnap(s, name, s.value, 50, 50);
      trySnap(s, name, s.value + size, 100, 100 - size);
    }
    if (flags.others) {
      for (const b of others) {
        const [bStart, bSize] = name === 'x' ? [b.x, b.width] : [b.y, b.height];
        trySnap(s, name, s.value, bStart, bStart);
        trySnap(s, name, s.value, bStart + bSize, bStart + bSize);
        trySnap(s, name, s.value + size, bStart, bStart - size);
        trySnap(s, name, s.value + size / 2, bStart + bSize / 2, bStart + bSize / 2 - size / 2);
      }
    }
    return s.value;
  };
  const x = axis('x', start.x, dx, start.width);
  const y = axis('y', start.y, dy, start.height);
  return { x, y, guides };
}

/** A resize from the bottom-right corner by (dx, dy); the same order of tests as a move. */
export function snapResize(
  start: Box,
  dx: number,
  dy: number,
  others: readonly Box[],
  flags: DashboardSnapping,
): { width: number; height: number; guides: Guide[] } {
  const guides: Guide[] = [];
  const axis = (name: 'x' | 'y', origin: number, from: number, d: number) => {
    const s: Snapper = { value: Math.max(MIN_BUTTON_SIZE, from + d), guides };
    if (flags.grid) s.value = roundToGrid(s.value);
    if (flags.borders) {
      trySnap(s, name, origin + s.value, 50, 50 - origin);
      trySnap(s, name, origin + s.value, 100, 100 - origin);
    }
    if (flags.others) {
      for (const b of others) {
        const [bStart, bSize] = name === 'x' ? [b.x, b.width] : [b.y, b.height];
        trySnap(s, name, origin + s.value, bStart, bStart - origin);
        trySnap(s, name, origin + s.value, bStart + bSize, bStart + bSize - origin);
      }
    }
    return s.value;
  };
  const width = axis('x', start.x, start.width, dx);
  const height = axis('y', start.y, start.height, dy);
  return { width, height, guides };
}

/** The button a drawn rectangle makes, or null when it is not more than 2 % in both directions. */
export function rectangleButton(a: Point, b: Point, id: string = newUuid()): Widget | null {
  const width = Math.abs(b.x - a.x);
  const height = Math.abs(b.y - a.y);
  if (!(width > MIN_BUTTON_SIZE && height > MIN_BUTTON_SIZE)) return null;
  return {
    id,
    type: 'button',
    x: canvasPercent(Math.min(a.x, b.x)),
    y: canvasPercent(Math.min(a.y, b.y)),
    width: canvasPercent(width),
    height: canvasPercent(height),
    linkedNodeId: null,
    label: NEW_BUTTON_LABEL,
    color: 'zinc',
  };
}

/** The button a scene dropped on the empty canvas makes: its top-left corner at the pointer. */
export function sceneButton(scene: Pick<Scene, 'id' | 'name'>, at: Point, id: string = newUuid()): Widget {
  return {
    id,
    type: 'button',
    x: canvasPercent(at.x),
    y: canvasPercent(at.y),
    width: canvasPercent(SCENE_BUTTON.width),
    height: canvasPercent(SCENE_BUTTON.height),
    linkedNodeId: scene.id,
    label: scene.name,
    color: 'emerald',
  };
}

/** Canvas aspect (width / height) and the limit on its drawn size, per dashboard size. */
export const CANVAS_SIZES: Readonly<Record<DashboardSize, { aspect: number; maxWidth?: number; maxHeightShare?: number }>> = {
  '16:9': { aspect: 16 / 9, maxWidth: 1024 },
  '4:3': { aspect: 4 / 3, maxWidth: 896 },
  '9:16': { aspect: 9 / 16, maxHeightShare: 0.8 },
};

/**
 * The drawn canvas: as wide as `available` allows up to the size's limit,
 * keeping its aspect. With `fitHeight` (play mode) it also stays within the
 * available height. An unknown size from an old file draws as 16:9.
 */
export function canvasPixels(
  size: string,
  available: { width: number; height: number },
  windowHeight: number,
  fitHeight = false,
): { width: number; height: number } {
  const spec = CANVAS_SIZES[size as DashboardSize] ?? CANVAS_SIZES['16:9'];
  let width = Math.max(0, available.width);
  if (spec.maxWidth !== undefined) width = Math.min(width, spec.maxWidth);
  if (spec.maxHeightShare !== undefined) width = Math.min(width, windowHeight * spec.maxHeightShare * spec.aspect);
  if (fitHeight) width = Math.min(width, Math.max(0, available.height) * spec.aspect);
  return { width, height: width / spec.aspect };
}

