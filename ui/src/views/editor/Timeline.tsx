// The timeline: ruler, one track per enabled framework, the cues, the
// playhead and the lines of a drag, in one scroll area. Only what lies near
// the visible part is drawn, in chunks, so scrolling a long scene re-renders
// only when a chunk boundary is crossed.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { sceneDuration, type Cue, type FrameworkId, type MediaItem } from '../../model';
import { CueView, ppsBucketOf } from './CueView';
import { displayNames } from './cueDrawing';
import { useEditor } from './editorEnv';
import { setZoom } from './editorStore';
import { FrameworkIcon } from './icons';
import {
  contentWidth,
  gridStep,
  HEADER_WIDTH,
  OSC_MARKER_WIDTH,
  pixelsPerSecond,
  rulerLabels,
  TRACK_NAMES,
  trackHeight,
  trackRows,
  ZOOM_WHEEL_PER_UNIT,
} from './geometry';
import { startScrub } from './interactions';
import { useMedia, useSceneLocation } from './useScene';

export const TIMELINE_TEXT = {
  noFrameworks: 'No Frameworks Enabled',
  noFrameworksHint: 'Activate frameworks in Patch Setup to see tracks here.',
} as const;

const NO_CUES: readonly Cue[] = [];

/** The drawn window moves in steps of this many pixels. */
const CHUNK = 256;

/** Seconds [from, to] worth drawing for the chunked scroll position. */
interface Window {
  readonly from: number;
  readonly to: number;
}

/** The grid lines of the drawn window, as one path (a far zoom has hundreds of them). */
const GridLines = memo(function GridLines({ pps, step, win, className }: { pps: number; step: number; win: Window; className: string }) {
  const first = Math.max(0, Math.ceil(win.from / step));
  const last = Math.floor(win.to / step);
  if (last < first) return null;
  const x0 = HEADER_WIDTH + first * step * pps;
  const parts: string[] = [];
  for (let k = first; k <= last; k++) {
    const t = Math.round(k * step * 10) / 10;
    // Half a pixel in, so a one-pixel line covers one column of pixels.
    parts.push(`M${(HEADER_WIDTH + t * pps - x0 + 0.5).toFixed(2)} 0V1`);
  }
  const width = (last - first) * step * pps + 1;
  return (
    <svg className={className} style={{ left: x0, width }} viewBox={`0 0 ${width} 1`} preserveAspectRatio="none" aria-hidden="true">
      <path d={parts.join('')} vectorEffect="non-scaling-stroke" />
    </svg>
  );
});

const Ruler = memo(function Ruler({ zoom, pps, win }: { zoom: number; pps: number; win: Window }) {
  const env = useEditor();
  const labels = useMemo(() => rulerLabels(zoom, win.from, win.to), [zoom, win.from, win.to]);
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button === 0) startScrub(env, e);
  };
  return (
    <div className="orb-ed-ruler" data-testid="ruler" onPointerDown={onPointerDown}>
      <GridLines pps={pps} step={gridStep(zoom)} win={win} className="orb-ed-ruler__lines" />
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
  cues: readonly Cue[];
  rows: number;
  pps: number;
  win: Window;
  names: ReadonlyMap<string, string>;
  media: ReadonlyMap<string, MediaItem>;
  draggedId: string | null;
}

/** Whether a cue reaches into the drawn window (OSC markers by their 24 pixels). */
function inWindow(cue: Cue, win: Window, pps: number): boolean {
  const start = Number.isFinite(cue.startTimeSeconds) ? cue.startTimeSeconds : 0;
  if (cue.type === 'osc') {
    const half = OSC_MARKER_WIDTH / 2 / pps;
    return start + half >= win.from && start - half <= win.to;
  }
  const end = start + Math.max(0, Number.isFinite(cue.durationSeconds) ? cue.durationSeconds : 0);
  return end >= win.from && start <= win.to;
}

const Track = memo(function Track({ framework, cues, rows, pps, win, names, media, draggedId }: TrackProps) {
  const env = useEditor();
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button === 0) startScrub(env, e);
  };
  const shown = cues.filter((c) => c.id === draggedId || inWindow(c, win, pps));
  return (
    <div className="orb-ed-track" style={{ height: trackHeight(rows) }} data-testid={`track-${framework}`}>
      <div className="orb-ed-track__lane" onPointerDown={onPointerDown}>
        {shown.map((cue) => (
          <CueView key={cue.id} cue={cue} item={media.get(cue.mediaId)} name={names.get(cue.id) ?? ''} ppsBucket={ppsBucketOf(pps)} />
        ))}
      </div>
      <div className="orb-ed-track__header">
        <FrameworkIcon framework={framework} size={16} />
        <span>{TRACK_NAMES[framework] ?? framework}</span>
      </div>
    </div>
  );
});

/** The playhead line, moved straight in the DOM on every playhead change. */
function Playhead({ pps }: { pps: number }) {
  const { player } = useEditor();
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const place = (t: number) => {
      if (ref.current) ref.current.style.transform = `translateX(${Math.max(HEADER_WIDTH, HEADER_WIDTH + t * pps)}px)`;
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
  const { store, documents, elements } = env;
  const where = useSceneLocation();
  const scene = where?.scene ?? null;
  const caps = useStore(documents, (s) => s.doc.enabledCapabilities);
  const { byId: media } = useMedia();
  const zoom = useStore(store, (s) => s.zoom);
  const draggedId = useStore(store, (s) => s.ghost?.cueId ?? null);
  const pps = pixelsPerSecond(zoom);
  const duration = scene ? sceneDuration(scene) : 1;
  const width = contentWidth(duration, pps);
  const cues = scene?.cues;

  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [view, setView] = useState({ left: 0, width: 2 * CHUNK, client: 0 });

  const measure = useCallback(() => {
    const el = scrollRef.current;
    if (!el) return;
    const left = Math.floor(el.scrollLeft / CHUNK) * CHUNK;
    const client = el.clientWidth;
    const w = Math.ceil(Math.max(1, client) / CHUNK) * CHUNK;
    setView((v) => (v.left === left && v.width === w && v.client === client ? v : { left, width: w, client }));
  }, []);

  const win: Window = useMemo(
    () => ({ from: (view.left - CHUNK - HEADER_WIDTH) / pps, to: (view.left + view.width + 2 * CHUNK - HEADER_WIDTH) / pps }),
    [view, pps],
  );

  // Zooming keeps a time in place: the one under the pointer for the wheel, else the one at the lanes' left edge.
  const anchor = useRef<{ t: number; viewX: number } | null>(null);
  const shownZoom = useRef(zoom);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const before = shownZoom.current;
    shownZoom.current = zoom;
    if (!el || before === zoom) return;
    const a = anchor.current ?? { t: el.scrollLeft / pixelsPerSecond(before), viewX: HEADER_WIDTH };
    anchor.current = null;
    el.scrollLeft = Math.max(0, HEADER_WIDTH + a.t * pps - a.viewX);
    measure();
  }, [zoom, pps, measure]);

  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    elements.timeline = el;
    const onWheel = (e: WheelEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      const z = store.getState().zoom;
      const viewX = e.clientX - el.getBoundingClientRect().left;
      anchor.current = { t: (el.scrollLeft + viewX - HEADER_WIDTH) / pixelsPerSecond(z), viewX };
      setZoom(store, z - ZOOM_WHEEL_PER_UNIT * e.deltaY);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    const resize = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(measure) : null;
    resize?.observe(el);
    measure();
    return () => {
      el.removeEventListener('wheel', onWheel);
      resize?.disconnect();
      if (elements.timeline === el) elements.timeline = null;
    };
  }, [elements, store, measure]);

  const byType = useMemo(() => {
    const groups = new Map<string, Cue[]>();
    for (const cue of cues ?? []) {
      let g = groups.get(cue.type);
      if (!g) groups.set(cue.type, (g = []));
      g.push(cue);
    }
    return groups;
  }, [cues]);
  const names = useMemo(() => displayNames(cues ?? [], media), [cues, media]);

  return (
    <div className="orb-ed-timeline" ref={scrollRef} onScroll={measure} data-testid="timeline">
      <div className="orb-ed-content" style={{ width, '--pps': pps } as CSSProperties}>
        <Ruler zoom={zoom} pps={pps} win={win} />
        <div className="orb-ed-tracks">
          <GridLines pps={pps} step={gridStep(zoom)} win={win} className="orb-ed-grid" />
          <div className="orb-ed-after-end" style={{ left: HEADER_WIDTH + duration * pps }} />
          {caps.length === 0 ? (
            <div className="orb-ed-empty" style={{ width: view.client || undefined }}>
              <strong>{TIMELINE_TEXT.noFrameworks}</strong>
              <span>{TIMELINE_TEXT.noFrameworksHint}</span>
            </div>
          ) : (
            caps.map((f) => {
              const own = byType.get(f) ?? NO_CUES;
              return (
                <Track
                  key={f}
                  framework={f}
                  cues={own}
                  rows={trackRows(own, f)}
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
