// One cue on its track: a box (audio, DMX) with name, waveform or DMX line,
// duration and badges, or an OSC marker. It re-renders only when its own
// cue, its item, its selection, its own ghost or the waveform's level of
// detail change; its place for the current zoom is written by the placer.
import { memo, useLayoutEffect, useRef, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { cueFades, oscAddressProblem, type Cue, type MediaItem, type TrimEdge } from '../../model';
import { cueBadges, cueGain, dmxPreviewPath, DMX_PREVIEW_WIDTH, mediaDrawLength, shownChannel, waveformPath, waveformResolution } from './cueDrawing';
import { useEditor, type EditorEnv } from './editorEnv';
import { EMPTY_SELECTION } from './librarySelection';
import { formatCueDuration } from './format';
import { cueTop, OSC_MARKER_WIDTH } from './geometry';
import { startFadeDrag, startMove, startTrim, type FadeEdge } from './interactions';

export const WAVE_FILL_ID = 'orb-ed-wavefill';

/** Pressing a cue selects it for the inspector and clears the library's selection. */
function selectCue(env: EditorEnv, cueId: string) {
  env.store.set((s) => ({ selectedCueId: cueId, selection: { ...EMPTY_SELECTION, anchor: s.selection.anchor }, contextMenu: null }));
}

/** Scrolling compares every drawn cue's props on every step: without allocating. */
const sameProps = (a: Props, b: Props) =>
  a.cue === b.cue && a.order === b.order && a.item === b.item && a.name === b.name && a.ppsBucket === b.ppsBucket;

/** Above every other cue of the lane: the selected cue, and above it the one being dragged. */
const LIFTED = 1_000_000;

interface Props {
  cue: Cue;
  /** The cue's place in its track's cues: later cues lie over earlier ones. */
  order: number;
  item: MediaItem | undefined;
  name: string;
  /**
   * The zoom's pixels per second rounded up to a power of two: it only picks
   * how finely the waveform is drawn, so zooming re-renders a cue only when
   * it crosses a power of two.
   */
  ppsBucket: number;
}

/**
 * The trim grip under the pointer: the 8 pixels at either end of a box (the
 * right one wins where a narrow box's grips overlap). They are drawn only
 * while the pointer is over the box.
 */
function gripAt(box: HTMLElement, clientX: number): TrimEdge | null {
  const r = box.getBoundingClientRect();
  if (!(r.width > 0)) return null; // not laid out
  if (clientX >= r.right - GRIP_WIDTH) return 'right';
  if (clientX < r.left + GRIP_WIDTH) return 'left';
  return null;
}
const GRIP_WIDTH = 8;

export const ppsBucketOf = (pps: number) => 2 ** Math.ceil(Math.log2(Math.max(1, pps)));

const hasWaveform = (item: MediaItem | undefined) => item?.type === 'audio' && Array.isArray(item.waveform) && item.waveform.length > 0;

/**
 * The waveform or DMX line over the box. The drawing's coordinates cover the
 * whole media; its view box is the part the box shows (from the media offset,
 * as long as the cue), stretched to the box, so it follows the box's width at
 * every zoom without being drawn again. Only that part's path is built.
 */
function MediaDrawing({ cue, item, ppsBucket, offset, duration }: { cue: Cue; item: MediaItem; ppsBucket: number; offset: number; duration: number }) {
  const length = mediaDrawLength(cue, item);
  const shown = Math.max(0, duration);
  if (!(length > 0) || !(shown > 0)) return null;
  const shownFrom = Math.max(0, offset);
  const shownTo = Math.max(shownFrom, offset + shown);
  if (item.type === 'audio' && hasWaveform(item)) {
    const wave = item.waveform!;
    const n = wave.length;
    const from = Math.floor((shownFrom / length) * n);
    const to = Math.ceil((shownTo / length) * n) + 1;
    const d = waveformPath(wave, cueGain(cue), waveformResolution(shown * ppsBucket), from, to);
    const perSecond = n / length;
    return (
      <svg className="orb-ed-cue__drawing" viewBox={`${offset * perSecond} -10 ${shown * perSecond} 120`} preserveAspectRatio="none" aria-hidden="true">
        <path d={d} fill={`url(#${WAVE_FILL_ID})`} />
      </svg>
    );
  }
  if (cue.type === 'dmx' && (item.type === 'dmx_static' || item.type === 'dmx_sequence')) {
    const channel = shownChannel(cue, item);
    if (channel === null) return null;
    const perSecond = DMX_PREVIEW_WIDTH / length;
    return (
      <svg
        className="orb-ed-cue__drawing"
        viewBox={`${offset * perSecond} -12 ${shown * perSecond} 279`}
        preserveAspectRatio="none"
        aria-hidden="true"
        data-testid="dmx-preview"
      >
        <path d={dmxPreviewPath(item, channel, length, shownFrom * 1000, shownTo * 1000)} className="orb-ed-cue__dmxline" vectorEffect="non-scaling-stroke" />
      </svg>
    );
  }
  return null;
}

export const FADE_HANDLE_TEXT: Record<FadeEdge, string> = { in: 'Drag to set the fade-in', out: 'Drag to set the fade-out' };

/** Places a handle's left edge at `percent` of the box while keeping the whole handle inside it. */
const handleLeft = (percent: number) => `calc(${percent}% - ${(percent / 100) * FADE_HANDLE_SIZE}px)`;
const FADE_HANDLE_SIZE = 10;

/**
 * An audio cue's fades: the part they silence shaded above a slope from the
 * box's corner, and a handle at each top corner (at the end of its fade) that
 * is dragged to set it.
 */
function FadeOverlay({ env, cue, duration }: { env: EditorEnv; cue: Cue; duration: number }) {
  const { fadeIn, fadeOut } = cueFades(cue);
  const inPercent = duration > 0 ? Math.min(100, (fadeIn / duration) * 100) : 0;
  const outPercent = duration > 0 ? Math.min(100, (fadeOut / duration) * 100) : 0;
  const press = (edge: FadeEdge) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    selectCue(env, cue.id);
    startFadeDrag(env, cue, edge, e);
  };
  return (
    <>
      {(inPercent > 0 || outPercent > 0) && (
        <svg className="orb-ed-cue__fades" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true" data-testid="fade-shading">
          {inPercent > 0 && <polygon points={`0,0 ${inPercent},0 0,100`} />}
          {outPercent > 0 && <polygon points={`${100 - outPercent},0 100,0 100,100`} />}
        </svg>
      )}
      {(['in', 'out'] as const).map((edge) => (
        <span
          key={edge}
          className="orb-ed-cue__fade-handle"
          style={{ left: handleLeft(edge === 'in' ? inPercent : 100 - outPercent) }}
          title={FADE_HANDLE_TEXT[edge]}
          data-testid={`fade-handle-${edge}`}
          onPointerDown={press(edge)}
        />
      ))}
    </>
  );
}

export const CueView = memo(function CueView({ cue, order, item, name, ppsBucket }: Props) {
  const env = useEditor();
  const selected = useStore(env.store, (s) => s.selectedCueId === cue.id);
  const ghost = useStore(env.store, (s) => (s.ghost?.cueId === cue.id ? s.ghost : null));

  const start = ghost?.start ?? (Number.isFinite(cue.startTimeSeconds) ? cue.startTimeSeconds : 0);
  const duration = ghost?.duration ?? (Number.isFinite(cue.durationSeconds) ? cue.durationSeconds : 0);
  const offset = ghost?.offset ?? (Number.isFinite(cue.mediaOffsetSeconds) ? (cue.mediaOffsetSeconds ?? 0) : 0);
  const marker = cue.type === 'osc';
  const length = marker ? null : Math.max(0, duration);
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    env.placer.set(el, { start, length });
    return () => env.placer.delete(el);
  }, [env.placer, start, length]);

  const classes = ['orb-ed-cue'];
  if (cue.type === 'dmx') classes.push('is-dmx');
  else if (marker) classes.push('is-osc');
  else classes.push('is-audio');
  if (!marker && hasWaveform(item)) classes.push('has-wave');
  // A message receivers would refuse is drawn in the warning colour the message dialog uses, and says why;
  // a cue whose media is gone is grey and dashed.
  const addressProblem = marker && item?.type === 'osc_message' && item.oscMessageData ? oscAddressProblem(item.oscMessageData.address) : null;
  if (!item) classes.push('is-missing');
  else if (addressProblem !== null) classes.push('is-bad-address');
  if (cue.isEnabled === false) classes.push('is-disabled');
  if (selected) classes.push('is-selected');
  if (ghost) classes.push('is-ghost');

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    selectCue(env, cue.id);
    const grip = marker ? null : gripAt(e.currentTarget, e.clientX);
    if (grip) startTrim(env, cue, grip, e);
    else startMove(env, cue, e);
  };
  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    selectCue(env, cue.id);
    env.store.set({ contextMenu: { kind: 'cue', id: cue.id, x: e.clientX, y: e.clientY } });
  };

  const top = cueTop(cue.trackLayer);
  const zIndex = ghost ? LIFTED + 1 : selected ? LIFTED : order + 1;
  if (marker) {
    return (
      <div
        ref={ref}
        className={classes.join(' ')}
        style={{ top, width: OSC_MARKER_WIDTH, zIndex }}
        title={addressProblem === null ? name : `${name}: ${addressProblem}`}
        data-address-problem={addressProblem ?? undefined}
        data-testid="cue"
        data-cue-id={cue.id}
        onPointerDown={onPointerDown}
        onContextMenu={onContextMenu}
      >
        <span className="orb-ed-osc__line" />
        <span className="orb-ed-osc__diamond" />
      </div>
    );
  }

  const badges = cueBadges(cue, item);
  return (
    <div
      ref={ref}
      className={classes.join(' ')}
      style={{ top, zIndex }}
      title={name}
      data-testid="cue"
      data-cue-id={cue.id}
      onPointerDown={onPointerDown}
      onContextMenu={onContextMenu}
    >
      {item && <MediaDrawing cue={cue} item={item} ppsBucket={ppsBucket} offset={offset} duration={duration} />}
      {cue.type === 'audio' && <FadeOverlay env={env} cue={cue} duration={duration} />}
      <span className="orb-ed-cue__name">{name}</span>
      <span className="orb-ed-cue__foot">
        {formatCueDuration(duration)}
        {badges.map((b) => (
          <span key={b} className="orb-ed-badge">
            {b}
          </span>
        ))}
      </span>
    </div>
  );
}, sameProps);

/** The waveform's fill, shared by every cue: green between y 2 and 98 of the box, red above and below. */
export function WaveFillDefs() {
  return (
    <svg width="0" height="0" style={{ position: 'absolute' }} aria-hidden="true">
      <defs>
        <linearGradient id={WAVE_FILL_ID} gradientUnits="userSpaceOnUse" x1="0" y1="-10" x2="0" y2="110">
          <stop offset="0.1" style={{ stopColor: 'var(--orb-ed-peak)' }} />
          <stop offset="0.1" style={{ stopColor: 'var(--orb-ed-wave)' }} />
          <stop offset="0.9" style={{ stopColor: 'var(--orb-ed-wave)' }} />
          <stop offset="0.9" style={{ stopColor: 'var(--orb-ed-peak)' }} />
        </linearGradient>
      </defs>
    </svg>
  );
}
