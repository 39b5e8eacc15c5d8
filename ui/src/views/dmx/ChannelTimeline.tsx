import { useEffect, useLayoutEffect, useRef } from 'react';
import type { TakeFrame } from './recorderRules';

/** One unit of the strip is 20 ms; the drawing is span units wide and 255 high. */
const UNIT_MS = 20;
const MIN_SPAN = 1000;
const ZOOM = { min: 0.5, max: 10, perWheel: 0.005 } as const;
const HEIGHT = 150;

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
  frames: readonly TakeFrame[];
  channel: number;
  review: boolean;
  position: number;
  zoom: number;
  /** Changes whenever the take grew, so the strip is drawn again. */
  version: number;
  onSeek(timeMs: number): void;
  onZoom(zoom: number): void;
}

/** The focus channel's curve over the take, with a ruler and, in review, the playhead. */
export function ChannelTimeline({ frames, channel, review, position, zoom, version, onSeek, onZoom }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const length = frames.length ? frames[frames.length - 1].timeMs : 0;
  const span = timelineSpan(length);
  const share = stripShare(length, review, zoom);

  useLayoutEffect(() => {
    const el = canvas.current;
    const box = scroller.current;
    if (!el || !box) return;
    const width = Math.max(1, Math.round(box.clientWidth * share));
    if (el.width !== width) el.width = width;
    if (el.height !== HEIGHT) el.height = HEIGHT;
    const g = el.getContext('2d');
    if (!g) return;
    const x = (units: number) => (units / span) * width;
    const y = (v: number) => 18 + ((255 - v) / 255) * (HEIGHT - 24);
    g.clearRect(0, 0, width, HEIGHT);
    g.fillStyle = '#7b8494';
    g.strokeStyle = '#2a303b';
    g.font = '10px monospace';
    const seconds = Math.ceil(Math.max(20_000, length) / 1000);
    for (let s = 0; s <= seconds; s++) {
      const at = ((s * 50) / span) * width;
      if (at > width) break;
      g.beginPath();
      g.moveTo(at + 0.5, 0);
      g.lineTo(at + 0.5, HEIGHT);
      g.stroke();
      g.fillText(`${s}s`, at + 3, 11);
    }
    if (frames.length >= 2) {
      g.strokeStyle = '#fbbf24';
      g.lineWidth = 1.5;
      g.beginPath();
      frames.forEach((f, i) => (i === 0 ? g.moveTo(x(f.timeMs / UNIT_MS), y(f.data[channel])) : g.lineTo(x(f.timeMs / UNIT_MS), y(f.data[channel]))));
      g.stroke();
    }
    const last = frames[frames.length - 1];
    if (!review && last) {
      g.fillStyle = '#fbbf24';
      g.beginPath();
      g.arc(x(last.timeMs / UNIT_MS), y(last.data[channel]), 3, 0, Math.PI * 2);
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
    // While recording, a short take stays at its start and a long one follows its end.
    if (!review) box.scrollLeft = length <= 20_000 ? 0 : box.scrollWidth;
  }, [frames, channel, review, position, share, span, length, version]);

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
    const el = canvas.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    onSeek(((clientX - r.left) / r.width) * span * UNIT_MS);
  };

  return (
    <div ref={scroller} className="orb-rec__strip" data-testid="channel-timeline">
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
  );
}
