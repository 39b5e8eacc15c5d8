// Where things sit on the timeline: pixels per second, the grid, the ruler's
// labels, track and cue heights. Pure numbers, so the rules can be tested
// without a browser.
import type { Cue, CueType, FrameworkId } from '../../model';
import { formatTimeShort } from './format';

export const HEADER_WIDTH = 192;
export const RULER_HEIGHT = 32;
export const TRACK_BASE_HEIGHT = 40;
export const LAYER_HEIGHT = 70;
export const CUE_TOP = 20;
export const CUE_HEIGHT = 60;
export const TRIM_GRIP_WIDTH = 8;
export const OSC_MARKER_WIDTH = 24;
export const MIN_CONTENT_WIDTH = 1000;
export const CONTENT_TAIL = 500;
export const SNAP_THRESHOLD_PX = 10;

export const ZOOM_DEFAULT = 1;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 10;
export const ZOOM_BUTTON_STEP = 0.2;
export const ZOOM_DRAG_PER_PX = 0.01;
export const ZOOM_WHEEL_PER_UNIT = 0.005;

/** Zoom within its limits; rounded so that repeated 0.2 steps land on 2.0 and not 1.9999999999999998. */
export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return ZOOM_DEFAULT;
  return Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom)) * 1e6) / 1e6;
}

export const pixelsPerSecond = (zoom: number) => 100 * zoom;

export function gridStep(zoom: number): number {
  if (zoom >= 3.5) return 0.1;
  if (zoom >= 2) return 0.5;
  return 1;
}

/** Width of the scrolled content: at least 1000 px, else the scene plus 500 px. */
export function contentWidth(sceneDuration: number, pps: number): number {
  return Math.max(MIN_CONTENT_WIDTH, sceneDuration * pps + CONTENT_TAIL);
}

/** Content x of time t. */
export const timeToX = (t: number, pps: number) => HEADER_WIDTH + t * pps;

/** Time at content x (may be negative left of the lanes). */
export const xToTime = (x: number, pps: number) => (x - HEADER_WIDTH) / pps;

/** The timeline draws what lies near its visible part, re-chosen when the scroll position crosses a step of this many pixels. */
export const TIMELINE_STEP = 384;
/** Drawn beyond the visible part on either side, for the compositor to scroll into before the page catches up. */
export const TIMELINE_MARGIN = 128;

/** Taken for the visible width until the timeline has been laid out. */
const UNMEASURED_WIDTH = 1000;

/**
 * Seconds [from, to] worth drawing for a scroll position in steps and the
 * visible width: the lanes between the sticky header column and the right
 * edge for any scroll position within the step, and a margin either side.
 */
export function drawnWindow(left: number, client: number, pps: number): { readonly from: number; readonly to: number } {
  return {
    from: (left - TIMELINE_MARGIN) / pps,
    to: (left + TIMELINE_STEP + (client > 0 ? client : UNMEASURED_WIDTH) - HEADER_WIDTH + TIMELINE_MARGIN) / pps,
  };
}

/** Seconds [from, to] of the lanes in view at an exact scroll position, give or take a few pixels. */
export function visibleWindow(scrollLeft: number, client: number, pps: number): { readonly from: number; readonly to: number } {
  return {
    from: (scrollLeft - VISIBLE_SLACK) / pps,
    to: (scrollLeft + (client > 0 ? client : UNMEASURED_WIDTH) - HEADER_WIDTH + VISIBLE_SLACK) / pps,
  };
}
const VISIBLE_SLACK = 16;

/** Only every n seconds gets a label when zoomed far out. */
function wholeSecondEvery(zoom: number): number {
  if (zoom < 0.1) return 30;
  if (zoom < 0.2) return 10;
  if (zoom < 0.5) return 5;
  return 1;
}

export interface RulerLabel {
  readonly t: number;
  readonly text: string;
  /** Tenths labels (".5") are small and sit 2 px from their line, others 4 px. */
  readonly minor: boolean;
}

/** Labels for the grid steps whose times lie in [from, to] seconds. */
export function rulerLabels(zoom: number, from: number, to: number): RulerLabel[] {
  const step = gridStep(zoom);
  const every = wholeSecondEvery(zoom);
  const labels: RulerLabel[] = [];
  const first = Math.max(0, Math.ceil(from / step - 1e-9));
  const last = Math.floor(to / step + 1e-9);
  for (let k = first; k <= last; k++) {
    // Grid times in tenths, so 0.1 steps do not drift.
    const tenths = Math.round(k * step * 10);
    const t = tenths / 10;
    if (tenths % 10 !== 0) labels.push({ t, text: `.${tenths % 10}`, minor: true });
    else if ((tenths / 10) % every === 0) labels.push({ t, text: formatTimeShort(t), minor: false });
  }
  return labels;
}

/** Rows in a track: the highest layer plus one, 1 for a track without cues. */
export function trackRows(cues: readonly Cue[], type: CueType | string): number {
  let highest = -1;
  for (const cue of cues) if (cue.type === type && Number.isFinite(cue.trackLayer)) highest = Math.max(highest, cue.trackLayer);
  return Math.max(1, Math.min(highest + 1, MAX_DRAWN_ROWS));
}

/** A corrupt layer number must not make a track millions of pixels high. */
export const MAX_DRAWN_ROWS = 1000;

export const trackHeight = (rows: number) => TRACK_BASE_HEIGHT + LAYER_HEIGHT * rows;

/** Top of a cue inside its track. */
export function cueTop(layer: number): number {
  const row = Number.isFinite(layer) ? Math.min(Math.max(0, Math.floor(layer)), MAX_DRAWN_ROWS - 1) : 0;
  return CUE_TOP + LAYER_HEIGHT * row;
}

export const TRACK_NAMES: Record<FrameworkId, string> = {
  dmx: 'DMX',
  audio: 'Audio',
  video: 'Video',
  osc: 'OSC',
  midi: 'MIDI',
};
