import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import type { TakeFeed } from './takeFeed';
import { FRAME_MS, type TakeFrame } from './recorderRules';

/** One unit of the strip is 20 ms; the drawing is span units wide and 255 high. */
const UNIT_MS = 20;
const MIN_SPAN = 1000;
const ZOOM = { min: 0.5, max: 10, perWheel: 0.005 } as const;
const HEIGHT = 150;

const takeLength = (frames: readonly TakeFrame[]) => (frames.length ? frames[frames.length - 1].timeMs : 0);

export function timelineSpan(lengthMs: number): number {
  return Math.max(MIN_SPAN, lengthMs / UNIT_MS);
}

/** The strip's width as a share of the visible area. */
export function stripShare(lengthMs: number, review: boolean, zoom: number): number {
  if (review) return (timelineSpan(lengthMs) / 1000) * zoom;
  if (lengthMs <= 10_000) return 2;
  if (lengthMs < 20_000) return 20_000 / lengthMs;
  return lengthMs / 20_000;
}

interface Props {
  /** The take; it grows in place while recording. */
  frames: readonly TakeFrame[];
  channel: number;
  review: boolean;
  position: number;
  zoom: number;
  /** Rung whenever the take grew, so the strip is drawn again. */
  feed: TakeFeed;
  onSeek(timeMs: number): void;
  onZoom(zoom: number): void;
}

/**
 * The focus channel's curve over the take, with a ruler and, in review, the
 * playhead. The strip may be many screens wide (a long take while recording),
 * so the canvas is only as wide as the view and stays in it while the strip
 * scrolls under it; each drawing covers just the frames in view.
 */
export function ChannelTimeline({ frames, channel, review, position, zoom, feed, onSeek, onZoom }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const strip = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const now = useRef({ frames, channel, review, position, zoom });
  now.current = { frames, channel, review, position, zoom };
  const length = takeLength(frames);
  const span = timelineSpan(length);

  const draw = useCallback(() => {
    const { frames, channel, review, position, zoom } = now.current;
    const length = takeLength(frames);
    const span = timelineSpan(length);
    const share = stripShare(length, review, zoom);
    const el = canvas.current;
    const box = scroller.current;
    const inner = strip.current;
    if (!el || !box || !inner) return;
    const view = Math.max(1, box.clientWidth);
    const width = Math.max(view, Math.round(view * share));
    inner.style.width = `${width}px`;
    // While recording, a short take stays at its start and a long one follows its end.
    if (!review) box.scrollLeft = length <= 20_000 ? 0 : width - view;
    const left = box.scrollLeft;
    if (el.width !== view) el.width = view;
    if (el.height !== HEIGHT) el.height = HEIGHT;
    const g = el.getContext('2d');
    if (!g) return;
    const x = (units: number) => (units / span) * width - left;
    const y = (v: number) => 18 + ((255 - v) / 255) * (HEIGHT - 24);
    g.clearRect(0, 0, view, HEIGHT);
    g.fillStyle = '#7b8494';
    g.strokeStyle = '#2a303b';
    g.lineWidth = 1;
    g.font = '10px monospace';
    const seconds = Math.ceil(Math.max(20_000, length) / 1000);
    const perSecond = (50 / span) * width;
    for (let s = Math.max(0, Math.floor(left / perSecond)); s <= seconds; s++) {
      const at = s * perSecond;
      if (at > width || at - left > view) break;
      g.beginPath();
      g.moveTo(at - left + 0.5, 0);
      g.lineTo(at - left + 0.5, HEIGHT);
      g.stroke();
      g.fillText(`${s}s`, at - left + 3, 11);
    }
    if (frames.length >= 2) {
      // Only the frames in view, and one on either side so the line reaches the edges.
      const msAt = (px: number) => ((px + left) / width) * span * UNIT_MS;
      const first = Math.max(0, Math.floor(msAt(0) / FRAME_MS) - 1);
      const last = Math.min(frames.length - 1, Math.ceil(msAt(view) / FRAME_MS) + 1);
      g.strokeStyle = '#fbbf24';
      g.lineWidth = 1.5;
      g.beginPath();
      for (let i = first; i <= last; i++) {
        const f = frames[i];
        if (i === first) g.moveTo(x(f.timeMs / UNIT_MS), y(f.data[channel]));
        else g.lineTo(x(f.timeMs / UNIT_MS), y(f.data[channel]));
      }
      g.stroke();
    }
    const newest = frames[frames.length - 1];
    if (!review && newest) {
      g.fillStyle = '#fbbf24';
      g.beginPath();
      g.arc(x(newest.timeMs / UNIT_MS), y(newest.data[channel]), 3, 0, Math.PI * 2);
      g.fill();
    }
    if (review) {
      g.strokeStyle = '#f87171';
      g.lineWidth = 1;
      const at = Math.round(x(position / UNIT_MS)) + 0.5;
      g.beginPath();
      g.moveTo(at, 0);
      g.lineTo(at, HEIGHT);
      g.stroke();
    }
  }, []);

  useLayoutEffect(draw);
  useEffect(() => feed.subscribe(draw), [feed, draw]);

  // Ctrl+wheel zooms the review; the page does not scroll.
  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const onWheel = (e: WheelEvent) => {
      if (!review || !e.ctrlKey) return;
      e.preventDefault();
      onZoom(Math.min(ZOOM.max, Math.max(ZOOM.min, zoom - ZOOM.perWheel * e.deltaY)));
    };
    box.addEventListener('wheel', onWheel, { passive: false });
    return () => box.removeEventListener('wheel', onWheel);
  }, [review, zoom, onZoom]);

  const seekAt = (clientX: number) => {
    const inner = strip.current;
    if (!inner) return;
    const r = inner.getBoundingClientRect();
    onSeek(((clientX - r.left) / r.width) * span * UNIT_MS);
  };

  return (
    <div ref={scroller} className="orb-rec__strip" data-testid="channel-timeline" onScroll={draw}>
      <div ref={strip} className="orb-rec__strip-inner">
        <canvas
          ref={canvas}
          onPointerDown={(e) => {
            if (!review || e.button !== 0) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            seekAt(e.clientX);
          }}
          onPointerMove={(e) => {
            if (review && e.buttons & 1) seekAt(e.clientX);
          }}
        />
      </div>
    </div>
  );
}
