import { useCallback, useEffect, useLayoutEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { DMX_CHANNELS } from '../../model';
import type { TakeFeed } from './takeFeed';

export const cellTip = (channel: number, value: number) => `CH ${channel + 1}: ${value}`;
export const MONITOR_LABEL = 'DMX channel levels';

/** 32 channels to a row, 16 rows; cells 26 px high with 1 px between them. */
export const MONITOR_COLUMNS = 32;
export const MONITOR_ROWS = DMX_CHANNELS / MONITOR_COLUMNS;
const CELL_HEIGHT = 26;
const GAP = 1;
const HEIGHT = MONITOR_ROWS * CELL_HEIGHT + (MONITOR_ROWS - 1) * GAP;

const LOOK = {
  level: [91, 140, 255],
  included: [251, 191, 36],
  text: '#c9d1df',
  brightText: '#0b1020',
  selected: '#e6e9ef',
  focus: '#f87171',
} as const;

const MARK = { focus: 1, selected: 2, included: 4 } as const;

/** The channel under a point of the grid, given in pixels from its top left corner. */
export function channelAt(x: number, y: number, width: number): number {
  const col = Math.min(MONITOR_COLUMNS - 1, Math.max(0, Math.floor((x / Math.max(1, width)) * MONITOR_COLUMNS)));
  const row = Math.min(MONITOR_ROWS - 1, Math.max(0, Math.floor((y / HEIGHT) * MONITOR_ROWS)));
  return row * MONITOR_COLUMNS + col;
}

interface Props {
  /** The levels to show now (the live values, or the review frame). */
  values: () => Uint8Array;
  /** Rung at every accepted event; the grid then draws the cells whose level changed. */
  feed: TakeFeed;
  focus: number;
  selected: ReadonlySet<number>;
  included: ReadonlySet<number>;
  onPress(channel: number, keys: { shift: boolean; toggle: boolean }): void;
  onMenu(channel: number, x: number, y: number): void;
}

/**
 * The 512 channels, 32 to a row, drawn on one canvas. At 44 events a second
 * only the cells whose level or mark changed are painted again; React renders
 * the canvas once and never per event.
 */
export function MonitorGrid({ values, feed, focus, selected, included, onPress, onMenu }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  // What each cell shows now: its level and marks (-1: not drawn yet).
  const shown = useRef({ levels: new Int16Array(DMX_CHANNELS).fill(-1), marks: new Int8Array(DMX_CHANNELS), width: 0, texts: null as Texts | null });
  const hovered = useRef<number | null>(null);
  const now = useRef({ values, focus, selected, included });
  now.current = { values, focus, selected, included };

  const draw = useCallback(() => {
    const el = canvas.current;
    if (!el) return;
    const g = el.getContext('2d');
    const state = shown.current;
    const { values: read, focus: f, selected: sel, included: inc } = now.current;
    const levels = read();
    const hover = hovered.current;
    if (hover !== null) el.title = cellTip(hover, levels[hover]);
    if (!g) return;
    const scale = window.devicePixelRatio || 1;
    const width = Math.max(1, el.clientWidth);
    const cellWidth = (width - (MONITOR_COLUMNS - 1) * GAP) / MONITOR_COLUMNS;
    if (state.width !== width || el.width !== Math.round(width * scale) || !state.texts) {
      el.width = Math.round(width * scale);
      el.height = Math.round(HEIGHT * scale);
      state.width = width;
      state.levels.fill(-1);
      state.texts = textSprites(cellWidth, scale, `9px ${getComputedStyle(el).fontFamily || 'monospace'}`);
    }
    const texts = state.texts;
    if (!texts) return;
    g.setTransform(scale, 0, 0, scale, 0, 0);
    for (let ch = 0; ch < DMX_CHANNELS; ch++) {
      const v = levels[ch];
      const marks = (ch === f ? MARK.focus : 0) | (sel.has(ch) ? MARK.selected : 0) | (inc.has(ch) ? MARK.included : 0);
      if (state.levels[ch] === v && state.marks[ch] === marks) continue;
      state.levels[ch] = v;
      state.marks[ch] = marks;
      // Whole pixels: a cell painted again covers all it painted before, and the gaps stay clear.
      const col = ch % MONITOR_COLUMNS;
      const x = Math.round(col * (cellWidth + GAP));
      const w = Math.round((col + 1) * (cellWidth + GAP) - GAP) - x;
      const y = Math.floor(ch / MONITOR_COLUMNS) * (CELL_HEIGHT + GAP);
      paintCell(g, texts, x, y, w, ch, v, marks);
    }
  }, []);

  // Marks, the review frame or the size changed: draw what differs.
  useLayoutEffect(draw);
  useEffect(() => feed.subscribe(draw), [feed, draw]);
  useEffect(() => {
    const el = canvas.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(draw);
    watch.observe(el);
    return () => watch.disconnect();
  }, [draw]);

  const channelOf = (e: { clientX: number; clientY: number; currentTarget: HTMLCanvasElement }) => {
    const r = e.currentTarget.getBoundingClientRect();
    return channelAt(e.clientX - r.left, ((e.clientY - r.top) / Math.max(1, r.height)) * HEIGHT, r.width);
  };

  return (
    <canvas
      ref={canvas}
      className="orb-rec__grid"
      style={{ height: HEIGHT }}
      data-testid="monitor-grid"
      role="img"
      aria-label={MONITOR_LABEL}
      onClick={(e: ReactMouseEvent<HTMLCanvasElement>) => onPress(channelOf(e), { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey })}
      onContextMenu={(e: ReactMouseEvent<HTMLCanvasElement>) => {
        e.preventDefault();
        onMenu(channelOf(e), e.clientX, e.clientY);
      }}
      onPointerMove={(e: ReactPointerEvent<HTMLCanvasElement>) => {
        const ch = channelOf(e);
        if (hovered.current === ch) return;
        hovered.current = ch;
        e.currentTarget.title = cellTip(ch, now.current.values()[ch]);
      }}
      onPointerLeave={() => (hovered.current = null)}
    />
  );
}

/**
 * Every text a cell can show, drawn once: the levels 0–255 and the channel
 * numbers 1–512, each in the light and the dark ink. A cell then copies its
 * two texts instead of laying out glyphs 44 times a second.
 */
interface Texts {
  readonly atlas: HTMLCanvasElement;
  /** One slot's size in canvas pixels. */
  readonly w: number;
  readonly h: number;
  readonly scale: number;
}

const TEXT_HEIGHT = 12;
const ATLAS_COLUMNS = 32;
/** Slots: levels in light ink, levels in dark ink, channels in light ink, channels in dark ink. */
const SLOT = { level: 0, darkLevel: 256, channel: 512, darkChannel: 512 + DMX_CHANNELS } as const;
const SLOTS = 512 + 2 * DMX_CHANNELS;

function textSprites(cellWidth: number, scale: number, font: string): Texts | null {
  const w = Math.max(1, Math.ceil(cellWidth * scale));
  const h = Math.ceil(TEXT_HEIGHT * scale);
  const atlas = document.createElement('canvas');
  atlas.width = ATLAS_COLUMNS * w;
  atlas.height = Math.ceil(SLOTS / ATLAS_COLUMNS) * h;
  const g = atlas.getContext('2d');
  if (!g) return null;
  g.scale(scale, scale);
  g.font = font;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  const put = (slot: number, text: string, ink: string, alpha: number) => {
    g.globalAlpha = alpha;
    g.fillStyle = ink;
    g.fillText(text, ((slot % ATLAS_COLUMNS) * w + w / 2) / scale, (Math.floor(slot / ATLAS_COLUMNS) * h + h / 2) / scale);
  };
  for (let v = 0; v < 256; v++) {
    put(SLOT.level + v, String(v), LOOK.text, 1);
    put(SLOT.darkLevel + v, String(v), LOOK.brightText, 1);
  }
  for (let ch = 0; ch < DMX_CHANNELS; ch++) {
    put(SLOT.channel + ch, String(ch + 1), LOOK.text, 0.6);
    put(SLOT.darkChannel + ch, String(ch + 1), LOOK.brightText, 0.6);
  }
  return { atlas, w, h, scale };
}

function paintCell(g: CanvasRenderingContext2D, texts: Texts, x: number, y: number, w: number, ch: number, v: number, marks: number) {
  const level = v / 255;
  const [r, gr, b] = marks & MARK.included ? LOOK.included : LOOK.level;
  const alpha = marks & MARK.included ? 0.1 + 0.9 * level : 0.06 + 0.94 * level;
  g.clearRect(x, y, w, CELL_HEIGHT);
  g.fillStyle = `rgba(${r}, ${gr}, ${b}, ${alpha})`;
  g.fillRect(x, y, w, CELL_HEIGHT);
  if (marks & MARK.selected) {
    g.strokeStyle = LOOK.selected;
    g.lineWidth = 1;
    g.strokeRect(x + 0.5, y + 0.5, w - 1, CELL_HEIGHT - 1);
  }
  if (marks & MARK.focus) {
    g.strokeStyle = LOOK.focus;
    g.lineWidth = 2;
    g.strokeRect(x + 1, y + 1, w - 2, CELL_HEIGHT - 2);
  }
  const dark = v > 128;
  const copy = (slot: number, top: number) =>
    g.drawImage(texts.atlas, (slot % ATLAS_COLUMNS) * texts.w, Math.floor(slot / ATLAS_COLUMNS) * texts.h, texts.w, texts.h, x, top, texts.w / texts.scale, texts.h / texts.scale);
  copy((dark ? SLOT.darkChannel : SLOT.channel) + ch, y + 1);
  copy((dark ? SLOT.darkLevel : SLOT.level) + v, y + 13);
}
