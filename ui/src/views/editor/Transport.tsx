// The transport bar: time display, Stop, Play/Pause, zoom, loop and the
// scene duration. The time text is written straight into its element on
// every playhead change, so playing re-renders nothing here.
import { AlertTriangle, Minus, Pause, Play, Plus, Repeat, Square } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import { actions, OUTPUT_GAP_PAGE, OUTPUT_GAP_TEXT, outputGaps, sceneDuration, seconds } from '../../model';
import { frameworkInfo } from '../common/frameworks';
import { openPatchSetupAt } from '../common/overlays';
import { useEditor } from './editorEnv';
import { setZoom } from './editorStore';
import { formatTime, formatZoomPercent, parseDuration, parseZoomPercent } from './format';
import { pixelsPerSecond, ZOOM_BUTTON_STEP, ZOOM_DRAG_PER_PX } from './geometry';
import { followPointer } from './interactions';
import { lockPointer, PointerTravel, unlockPointer } from './pointerLock';
import { useSceneLocation } from './useScene';

export const TRANSPORT_TEXT = {
  stop: 'Stop',
  play: 'Play',
  pause: 'Pause',
  zoomIn: 'Zoom In',
  zoomOut: 'Zoom Out',
  zoom: 'Zoom',
  loop: 'Loop Scene',
  duration: 'Scene duration',
  auto: 'Auto',
  manual: 'Manual',
  patchSetup: 'Patch Setup',
} as const;

/** Buttons of the bar never take the focus, so Space keeps meaning play/pause. */
const keepFocus = (e: React.MouseEvent) => e.preventDefault();

export function usePlaying(): boolean {
  const { player } = useEditor();
  return useSyncExternalStore(
    (cb) => player.subscribe(cb),
    () => player.playing,
  );
}

function TimeDisplay() {
  const { player } = useEditor();
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    // One text node whose data changes: cheaper per frame than replacing the element's text.
    const el = ref.current;
    const text = document.createTextNode('');
    el?.replaceChildren(text);
    const show = (t: number) => {
      const next = formatTime(t);
      if (text.data !== next) text.data = next;
    };
    show(player.playhead);
    return player.onPlayhead(show);
  }, [player]);
  return <span ref={ref} className="orb-ed-time" data-testid="time-display" />;
}

// Made once: the zoom control re-renders at every zoom step.
const MINUS = <Minus size={16} />;
const PLUS = <Plus size={16} />;

function ZoomControl() {
  const { store } = useEditor();
  const zoom = useStore(store, (s) => s.zoom);
  const [text, setText] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);

  const commit = () => {
    if (text === null) return;
    const z = parseZoomPercent(text);
    if (z !== null) setZoom(store, z);
    setText(null);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLInputElement>) => {
    if (e.button !== 0 || text !== null) return; // while typing, the field behaves as a field
    e.preventDefault();
    const el = e.currentTarget;
    lockPointer(el);
    const travel = new PointerTravel(e);
    let moved = false;
    followPointer(
      (ev) => {
        const { dy } = travel.next(ev);
        if (dy === 0) return;
        moved = true;
        setZoom(store, store.getState().zoom - ZOOM_DRAG_PER_PX * dy);
      },
      () => {
        unlockPointer();
        if (!moved) {
          setText(formatZoomPercent(store.getState().zoom));
          requestAnimationFrame(() => {
            field.current?.focus();
            field.current?.select();
          });
        }
      },
      unlockPointer,
    );
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') e.currentTarget.blur();
    else if (e.key === 'Escape') {
      setText(null);
      e.currentTarget.blur();
    }
  };

  return (
    <div className="orb-ed-zoom">
      <button type="button" className="orb-ed-iconbtn" title={TRANSPORT_TEXT.zoomOut} aria-label={TRANSPORT_TEXT.zoomOut} onMouseDown={keepFocus} onClick={() => setZoom(store, store.getState().zoom - ZOOM_BUTTON_STEP)}>
        {MINUS}
      </button>
      <input
        ref={field}
        className="orb-ed-zoom__field"
        data-testid="zoom-field"
        aria-label={TRANSPORT_TEXT.zoom}
        value={text ?? formatZoomPercent(zoom)}
        readOnly={text === null}
        onPointerDown={onPointerDown}
        onChange={(e) => setText(e.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
      <button type="button" className="orb-ed-iconbtn" title={TRANSPORT_TEXT.zoomIn} aria-label={TRANSPORT_TEXT.zoomIn} onMouseDown={keepFocus} onClick={() => setZoom(store, store.getState().zoom + ZOOM_BUTTON_STEP)}>
        {PLUS}
      </button>
    </div>
  );
}

function DurationControl() {
  const { documents, sceneId } = useEditor();
  const where = useSceneLocation();
  const scene = where?.scene;
  const duration = scene ? sceneDuration(scene) : 1;
  const manual = scene?.durationMode === 'manual';
  const [text, setText] = useState<string | null>(null);

  const update = (fields: Parameters<typeof actions.updateSceneNode.perform>[1]['fields']) =>
    documents.getState().dispatch(actions.updateSceneNode, { sceneId, fields });

  const commit = () => {
    if (text === null) return;
    update({ manualDurationSeconds: seconds(parseDuration(text, duration)) });
    setText(null);
  };

  return (
    <div className="orb-ed-duration">
      <span className="orb-ed-duration__label">{TRANSPORT_TEXT.duration}</span>
      <div className="orb-ed-switch" role="group" aria-label={TRANSPORT_TEXT.duration}>
        <button type="button" className={manual ? '' : 'is-on'} aria-pressed={!manual} onMouseDown={keepFocus} onClick={() => update({ durationMode: 'auto' })}>
          {TRANSPORT_TEXT.auto}
        </button>
        <button
          type="button"
          className={manual ? 'is-on' : ''}
          aria-pressed={manual}
          onMouseDown={keepFocus}
          onClick={() => update({ durationMode: 'manual', manualDurationSeconds: seconds(duration) })}
        >
          {TRANSPORT_TEXT.manual}
        </button>
      </div>
      {manual ? (
        <input
          className="orb-ed-duration__field"
          data-testid="duration-field"
          aria-label={TRANSPORT_TEXT.duration}
          value={text ?? formatTime(duration)}
          onFocus={() => setText(formatTime(duration))}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
      ) : (
        <span className="orb-ed-duration__value" data-testid="duration-value">
          {formatTime(duration)}
        </span>
      )}
    </div>
  );
}

/** The zoom reaches the player, so that a zoom change while paused re-sends the DMX frame; alone, so that zooming re-renders no more than this. */
function ZoomToPlayer() {
  const { player, store } = useEditor();
  const zoom = useStore(store, (s) => s.zoom);
  useEffect(() => player.setView({ pixelsPerSecond: pixelsPerSecond(zoom) }), [player, zoom]);
  return null;
}

/**
 * Why the scene would play in silence: each kind of cue with no output in the
 * patch, said once in a line over the transport, with the way to the page that mends it.
 */
function OutputGaps() {
  const { documents } = useEditor();
  const where = useSceneLocation();
  const cues = where?.scene.cues;
  const gaps = useStore(documents, useShallow((s) => (cues ? outputGaps(s.doc, cues) : [])));
  if (gaps.length === 0) return null;
  return (
    <div className="orb-ed-gaps" data-testid="output-gaps">
      {gaps.map((gap) => (
        <div key={gap} className="orb-ed-gap" role="status" data-testid="output-gap" data-gap={gap}>
          <AlertTriangle size={14} />
          <span className="orb-ed-gap__text">{OUTPUT_GAP_TEXT[gap]}</span>
          <button type="button" className="orb-ed-gap__link" onMouseDown={keepFocus} onClick={() => openPatchSetupAt(OUTPUT_GAP_PAGE[gap])}>
            {`${TRANSPORT_TEXT.patchSetup} \u25b8 ${frameworkInfo(OUTPUT_GAP_PAGE[gap])?.label ?? ''}`}
          </button>
        </div>
      ))}
    </div>
  );
}

export function Transport() {
  const { player, documents, sceneId } = useEditor();
  const playing = usePlaying();
  const where = useSceneLocation();
  const looping = where?.scene.isLooping === true;

  return (
    <>
      <OutputGaps />
      <footer className="orb-ed-transport" data-testid="transport">
        <ZoomToPlayer />
        <div className="orb-ed-transport__main">
          <TimeDisplay />
          <button type="button" className="orb-ed-iconbtn orb-ed-transport__btn" title={TRANSPORT_TEXT.stop} aria-label={TRANSPORT_TEXT.stop} onMouseDown={keepFocus} onClick={() => player.stop()}>
            <Square size={16} />
          </button>
          <button
            type="button"
            className={`orb-ed-iconbtn orb-ed-transport__btn orb-ed-transport__play${playing ? ' is-on' : ''}`}
            title={playing ? TRANSPORT_TEXT.pause : TRANSPORT_TEXT.play}
            aria-label={playing ? TRANSPORT_TEXT.pause : TRANSPORT_TEXT.play}
            aria-pressed={playing}
            data-testid="play-pause"
            onMouseDown={keepFocus}
            onClick={() => player.toggle()}
          >
            {playing ? <Pause size={18} /> : <Play size={18} />}
          </button>
          <ZoomControl />
        </div>
        <div className="orb-ed-transport__right">
          <button
            type="button"
            className={`orb-ed-iconbtn orb-ed-loop${looping ? ' is-on' : ''}`}
            title={TRANSPORT_TEXT.loop}
            aria-label={TRANSPORT_TEXT.loop}
            aria-pressed={looping}
            onMouseDown={keepFocus}
            onClick={() => documents.getState().dispatch(actions.updateSceneNode, { sceneId, fields: { isLooping: !looping } })}
          >
            <Repeat size={16} />
            <span>{TRANSPORT_TEXT.loop}</span>
          </button>
          <span className="orb-ed-divider" />
          <DurationControl />
        </div>
      </footer>
    </>
  );
}
