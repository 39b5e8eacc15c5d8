// The timeline: ruler, one track per enabled framework, the cues, the
// playhead and the lines of a drag, in one scroll area. Only what lies near
// the visible part is drawn (found by binary search in each track's cues by
// start), re-chosen when the scroll position crosses a step. Zooming writes
// the boxes' places straight into the DOM and puts the scroll position where
// the zoom's anchor wants it in the same pass as the new drawing.
import { memo, startTransition, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { buildSpanIndex, sceneDuration, spansMeeting, type Cue, type FrameworkId, type MediaItem, type SpanIndex } from '../../model';
import { CueView, ppsBucketOf } from './CueView';
import { assignSlots } from './cuePlacement';
import { displayNames } from './cueDrawing';
import { useEditor } from './editorEnv';
import { setTimelineView, setZoom } from './editorStore';
import { FrameworkIcon } from './icons';
import {
  clampZoom,
  contentWidth,
  drawnWindow,
  gridStep,
  HEADER_WIDTH,
  OSC_MARKER_WIDTH,
  pixelsPerSecond,
  rulerLabels,
  TRACK_NAMES,
  trackHeight,
  trackRows,
  visibleWindow,
  ZOOM_WHEEL_PER_UNIT,
} from './geometry';
import { startScrub } from './interactions';
import { cancelFrameJob, scheduleFrameJob } from '../common/frameQueue';
import { useMedia, useSceneLocation } from './useScene';

export const TIMELINE_TEXT = {
  noFrameworks: 'No Frameworks Enabled',
  noFrameworksHint: 'Activate frameworks in Patch Setup to see tracks here.',
} as const;

/** Seconds [from, to] worth drawing. */
interface Window {
  readonly from: number;
  readonly to: number;
}

/** A track's cues, with their boxes by time (an OSC marker as its start alone). */
interface TrackCues {
  readonly cues: readonly Cue[];
  readonly spans: SpanIndex;
}

const finite = (v: number) => (Number.isFinite(v) ? v : 0);
const boxStart = (c: Cue) => finite(c.startTimeSeconds);
const boxEnd = (c: Cue) => (c.type === 'osc' ? boxStart(c) : boxStart(c) + Math.max(0, finite(c.durationSeconds)));

function trackCues(cues: readonly Cue[]): TrackCues {
  return { cues, spans: buildSpanIndex(cues, boxStart, boxEnd) };
}

const NO_CUES: TrackCues = trackCues([]);
const NO_NAMES: ReadonlyMap<string, string> = new Map();

/**
 * The grid: one line every `step` seconds from time 0 over the whole width,
 * drawn by the element's background, a repeating gradient (exact at any
 * spacing, where background tiles would be rounded to whole pixels and drift).
 * It changes only with the zoom, so scrolling never draws it again.
 */
const GridLines = memo(function GridLines({ pps, step, className }: { pps: number; step: number; className: string }) {
  const spacing = step * pps;
  return <div className={className} style={{ backgroundImage: `repeating-linear-gradient(to right, var(--orb-ed-grid) 0 1px, transparent 1px ${spacing}px)` }} aria-hidden="true" />;
});

const Ruler = memo(function Ruler({ zoom, pps, win }: { zoom: number; pps: number; win: Window | null }) {
  const env = useEditor();
  const labels = useMemo(() => (win ? rulerLabels(zoom, win.from, win.to) : []), [zoom, win]);
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button === 0) startScrub(env, e);
  };
  return (
    <div className="orb-ed-ruler" data-testid="ruler" onPointerDown={onPointerDown}>
      <GridLines pps={pps} step={gridStep(zoom)} className="orb-ed-ruler__lines" />
      {labels.map((l) => (
        <span
          key={l.t}
          className={l.minor ? 'orb-ed-ruler__label is-minor' : 'orb-ed-ruler__label'}
          style={{ transform: `translateX(${HEADER_WIDTH + l.t * pps + (l.minor ? 2 : 4)}px)` }}
        >
          {l.text}
        </span>
      ))}
      <div className="orb-ed-ruler__corner" />
    </div>
  );
});

interface TrackProps {
  framework: FrameworkId;
  own: readonly Cue[];
  rows: number;
  pps: number;
  win: Window | null;
  names: ReadonlyMap<string, string>;
  media: ReadonlyMap<string, MediaItem>;
  draggedId: string | null;
}

/** Positions (in the track's array) of the cues reaching into the drawn window (OSC markers by their 24 pixels), and of the one being dragged. */
function shownCues({ cues, spans }: TrackCues, win: Window | null, pps: number, draggedId: string | null): number[] {
  if (!win) return [];
  const half = OSC_MARKER_WIDTH / 2 / pps;
  // Markers meet the widened window exactly when they reach into the window; boxes are checked by their span.
  const at = spansMeeting(spans, win.from - half, win.to + half).filter((i) => {
    const c = cues[i];
    return c.type === 'osc' || (boxStart(c) <= win.to && boxEnd(c) >= win.from);
  });
  if (draggedId !== null && !at.some((i) => cues[i].id === draggedId)) {
    const i = cues.findIndex((c) => c.id === draggedId);
    if (i >= 0) at.push(i);
  }
  return at;
}

/** New boxes a track draws per frame; more than that (a jump, zooming far out) are drawn over the next frames. */
export const MAX_ENTERING = 6;

/**
 * The cues to draw now: every one already drawn, and of those coming into
 * the window the MAX_ENTERING nearest its middle (the dragged cue always).
 * `held` tells whether some were left for a later frame.
 */
function limitEntering(
  at: number[],
  own: readonly Cue[],
  drawn: ReadonlyMap<string, number>,
  win: Window | null,
  draggedId: string | null,
): { shown: number[]; held: boolean } {
  const entering = at.filter((i) => !drawn.has(own[i].id) && own[i].id !== draggedId);
  if (entering.length <= MAX_ENTERING || !win) return { shown: at, held: false };
  const middle = (win.from + win.to) / 2;
  const distance = (i: number) => Math.max(0, boxStart(own[i]) - middle, middle - boxEnd(own[i]));
  const admitted = new Set(entering.sort((a, b) => distance(a) - distance(b)).slice(0, MAX_ENTERING));
  return { shown: at.filter((i) => admitted.has(i) || drawn.has(own[i].id) || own[i].id === draggedId), held: true };
}

const Track = memo(function Track({ framework, own, rows, pps, win, names, media, draggedId }: TrackProps) {
  const env = useEditor();
  // Built when the lanes are first drawn, each track on its own, so no single step of the first render is long.
  const drawing = win !== null;
  const index = useMemo(() => (drawing ? trackCues(own) : NO_CUES), [own, drawing]);
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button === 0) startScrub(env, e);
  };
  const bucket = ppsBucketOf(pps);
  const slots = useRef<ReadonlyMap<string, number>>(new Map());
  const [, fillIn] = useState(0);
  const { shown, held } = limitEntering(shownCues(index, win, pps, draggedId), own, slots.current, win, draggedId);
  const assigned = assignSlots(slots.current, shown.map((i) => own[i].id));
  slots.current = assigned;
  // Cues held back are drawn in the next frames, a few at a time.
  const fillKey = `timeline-${framework}`;
  useEffect(() => {
    if (held) scheduleFrameJob(fillKey, () => fillIn((n) => n + 1));
  });
  useEffect(() => () => cancelFrameJob(fillKey), [fillKey]);
  const bySlot = shown.map((i) => ({ i, slot: assigned.get(own[i].id)! })).sort((a, b) => a.slot - b.slot);
  return (
    <div className="orb-ed-track" style={{ height: trackHeight(rows) }} data-testid={`track-${framework}`}>
      <div className="orb-ed-track__lane" onPointerDown={onPointerDown}>
        {bySlot.map(({ i, slot }) => (
          <CueView key={slot} cue={own[i]} order={i} item={media.get(own[i].mediaId)} name={names.get(own[i].id) ?? ''} ppsBucket={bucket} />
        ))}
      </div>
      <TrackHeader framework={framework} />
    </div>
  );
});

/** Drawn once: the track itself re-renders at every scroll step. */
const TrackHeader = memo(function TrackHeader({ framework }: { framework: FrameworkId }) {
  return (
    <div className="orb-ed-track__header">
      <FrameworkIcon framework={framework} size={16} />
      <span>{TRACK_NAMES[framework] ?? framework}</span>
    </div>
  );
});

/** The playhead line, moved straight in the DOM on every playhead change. */
function Playhead({ pps }: { pps: number }) {
  const { player } = useEditor();
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    let shown = '';
    const place = (t: number) => {
      const next = `translateX(${Math.max(HEADER_WIDTH, HEADER_WIDTH + t * pps)}px)`;
      if (ref.current && next !== shown) ref.current.style.transform = shown = next;
    };
    place(player.playhead);
    return player.onPlayhead(place);
  }, [player, pps]);
  return (
    <div ref={ref} className="orb-ed-playhead" data-testid="playhead">
      <span className="orb-ed-playhead__head" />
    </div>
  );
}

function DragLines({ pps }: { pps: number }) {
  const { store } = useEditor();
  const drop = useStore(store, (s) => s.dropLine);
  const snap = useStore(store, (s) => s.snapLine);
  return (
    <>
      {drop !== null && <div className="orb-ed-dropline" data-testid="drop-line" style={{ transform: `translateX(${HEADER_WIDTH + drop * pps}px)` }} />}
      {snap !== null && <div className="orb-ed-snapline" data-testid="snap-line" style={{ transform: `translateX(${HEADER_WIDTH + snap * pps}px)` }} />}
    </>
  );
}

export function Timeline() {
  const env = useEditor();
  const { store, documents, elements, placer } = env;
  const where = useSceneLocation();
  const scene = where?.scene ?? null;
  const caps = useStore(documents, (s) => s.doc.enabledCapabilities);
  const { byId: media } = useMedia();
  const zoom = useStore(store, (s) => s.zoom);
  const view = useStore(store, (s) => s.timelineView);
  const draggedId = useStore(store, (s) => s.ghost?.cueId ?? null);
  const pps = pixelsPerSecond(zoom);
  const duration = scene ? sceneDuration(scene) : 1;
  const width = contentWidth(duration, pps);
  const cues = scene?.cues;

  const scrollRef = useRef<HTMLDivElement | null>(null);
  // Nothing is drawn on the lanes before the first measurement, so opening lays out the editor's frame first and the cues a frame later.
  // The lanes are first drawn in a transition after the first measurement, so that React may spread that over frames.
  const [measured, setMeasured] = useState(false);
  const wide: Window | null = useMemo(() => (measured ? drawnWindow(view.left, view.client, pps) : null), [measured, view, pps]);
  // A zoom step draws at once only what is in view (zooming out far brings many cues in); the margins
  // either side follow in a deferred render, which a further step of the same gesture simply replaces.
  const scrollNow = useRef(0);
  const settledPps = useDeferredValue(pps);
  const zooming = settledPps !== pps;
  const win: Window | null = useMemo(
    () => (wide && zooming ? visibleWindow(scrollNow.current, view.client, pps) : wide),
    [wide, zooming, view.client, pps],
  );

  const measure = () => {
    const el = scrollRef.current;
    if (!el) return;
    scrollNow.current = el.scrollLeft;
    setTimelineView(store, el.scrollLeft, el.clientWidth);
    startTransition(() => setMeasured(true));
  };

  // Zooming keeps a time in place: the one under the pointer for the wheel, else the one at the lanes' left edge.
  // The new scroll position is worked out when the zoom changes, so that the same render draws what will be seen there.
  const anchor = useRef<{ t: number; viewX: number } | null>(null);
  const pendingScroll = useRef<number | null>(null);
  const durationNow = useRef(duration);
  durationNow.current = duration;
  useLayoutEffect(
    () =>
      store.subscribe((s, prev) => {
        if (s.zoom === prev.zoom) return;
        const el = scrollRef.current;
        const a = anchor.current;
        anchor.current = null;
        if (!el) return;
        const before = pixelsPerSecond(prev.zoom);
        const after = pixelsPerSecond(s.zoom);
        const { t, viewX } = a ?? { t: el.scrollLeft / before, viewX: HEADER_WIDTH };
        const client = s.timelineView.client;
        const most = Math.max(0, contentWidth(durationNow.current, after) - client);
        const left = Math.min(most, Math.max(0, HEADER_WIDTH + t * after - viewX));
        pendingScroll.current = left;
        scrollNow.current = left;
        setTimelineView(store, left, client);
      }),
    [store],
  );
  useLayoutEffect(() => {
    placer.zoomTo(pps);
    const el = scrollRef.current;
    if (el && pendingScroll.current !== null) el.scrollLeft = pendingScroll.current;
    pendingScroll.current = null;
  }, [placer, pps]);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    elements.timeline = el;
    // Wheel zooming is applied once per frame, however many wheel events arrive in it (each step still within the limits).
    let target: number | null = null;
    let viewX = 0;
    let frame = 0;
    const apply = () => {
      frame = 0;
      const z = store.getState().zoom;
      const next = target;
      target = null;
      if (next === null || next === z) return;
      anchor.current = { t: (el.scrollLeft + viewX - HEADER_WIDTH) / pixelsPerSecond(z), viewX };
      setZoom(store, next);
    };
    const onWheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      target = clampZoom((target ?? store.getState().zoom) - ZOOM_WHEEL_PER_UNIT * e.deltaY);
      viewX = e.clientX - el.getBoundingClientRect().left;
      if (!frame) frame = requestAnimationFrame(apply);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    // A new size is read at the start of the next frame, when the layout that changed it is done: reading it
    // at once would force the whole editor's layout in the middle of its first render.
    let sizeFrame = 0;
    const resized = () => {
      if (!sizeFrame)
        sizeFrame = requestAnimationFrame(() => {
          sizeFrame = 0;
          measure();
        });
    };
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(resized) : null;
    if (resize) resize.observe(el);
    else measure();
    return () => {
      el.removeEventListener('wheel', onWheel);
      if (frame) cancelAnimationFrame(frame);
      if (sizeFrame) cancelAnimationFrame(sizeFrame);
      resize?.disconnect();
      if (elements.timeline === el) elements.timeline = null;
    };
    // measure reads only refs and the store.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [elements, store]);

  const tracks = useMemo(() => {
    const groups = new Map<string, Cue[]>();
    for (const cue of cues ?? []) {
      let g = groups.get(cue.type);
      if (!g) groups.set(cue.type, (g = []));
      g.push(cue);
    }
    const out = new Map<string, { own: readonly Cue[]; rows: number }>();
    for (const [type, own] of groups) out.set(type, { own, rows: trackRows(own, type) });
    return out;
  }, [cues]);
  const names = useMemo(() => (measured ? displayNames(cues ?? [], media) : NO_NAMES), [measured, cues, media]);

  return (
    <div className="orb-ed-timeline" ref={scrollRef} onScroll={measure} data-testid="timeline">
      <div className="orb-ed-content" style={{ width }}>
        <Ruler zoom={zoom} pps={pps} win={win} />
        <div className="orb-ed-tracks">
          <GridLines pps={pps} step={gridStep(zoom)} className="orb-ed-grid" />
          <div className="orb-ed-after-end" style={{ left: HEADER_WIDTH + duration * pps }} />
          {caps.length === 0 ? (
            <div className="orb-ed-empty" style={{ width: view.client || undefined }}>
              <strong>{TIMELINE_TEXT.noFrameworks}</strong>
              <span>{TIMELINE_TEXT.noFrameworksHint}</span>
            </div>
          ) : (
            caps.map((f) => {
              const track = tracks.get(f);
              return (
                <Track
                  key={f}
                  framework={f}
                  own={track?.own ?? NO_CUES.cues}
                  rows={track?.rows ?? 1}
                  pps={pps}
                  win={win}
                  names={names}
                  media={media}
                  draggedId={draggedId}
                />
              );
            })
          )}
          <div className="orb-ed-track-filler">
            <div className="orb-ed-track__header" />
          </div>
        </div>
        <Playhead pps={pps} />
        <DragLines pps={pps} />
      </div>
    </div>
  );
}
