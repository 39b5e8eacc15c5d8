// Pointer gestures of the timeline: library drags, moving and trimming cues,
// scrubbing. Each follows the pointer on the window until the button is
// released; while it runs, only the small parts that draw the ghost, the
// drop line and the snap line re-render.
import { gridStep, HEADER_WIDTH, pixelsPerSecond, xToTime } from './geometry';
import { currentCues, editScene, type EditorEnv } from './editorEnv';
import type { LibraryDragItem } from './libraryItems';
import { snapTime, type SnapContext } from './snapping';
import { actions, cueFades, isTextField, mediaIndex, movedStart, seconds, trimCue, trimPress, type Cue, type CueType, type TrimEdge } from '../../model';

/**
 * Presses on the timeline keep the browser from moving the focus (they would
 * start text selections), so a field being edited is left here by hand: its
 * change is stored, and Space plays again.
 */
export function leaveTextField(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && isTextField(active)) active.blur();
}

/** Follows the pointer until release; cancel ends without `up`. */
export function followPointer(onMove: (e: PointerEvent) => void, onUp: (e: PointerEvent) => void, onCancel?: () => void): () => void {
  const move = (e: PointerEvent) => onMove(e);
  const up = (e: PointerEvent) => {
    stop();
    onUp(e);
  };
  const cancel = () => {
    stop();
    onCancel?.();
  };
  function stop() {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    window.removeEventListener('pointercancel', cancel);
  }
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', cancel);
  return stop;
}

function snapContext(env: EditorEnv): SnapContext {
  const zoom = env.store.getState().zoom;
  return {
    cues: currentCues(env),
    snapping: env.documents.getState().doc.snappingConfig,
    pixelsPerSecond: pixelsPerSecond(zoom),
    gridStep: gridStep(zoom),
    playhead: env.player.playhead,
  };
}

/** Content x under the pointer in the timeline, or null when the pointer is outside its area. */
export function timelineX(env: EditorEnv, clientX: number, clientY: number): number | null {
  const el = env.elements.timeline;
  if (!el) return null;
  const r = el.getBoundingClientRect();
  if (clientX < r.left || clientX >= r.right || clientY < r.top || clientY >= r.bottom) return null;
  return clientX - r.left + el.scrollLeft;
}

// --- library drags --------------------------------------------------------------

function placeLabel(env: EditorEnv, e: { clientX: number; clientY: number }) {
  const label = env.elements.dragLabel;
  if (label) label.style.transform = `translate(${e.clientX + 15}px, ${e.clientY + 15}px)`;
}

/** Where a library drag would land: the snapped time, or null outside the lanes. */
function dropTarget(env: EditorEnv, item: LibraryDragItem, e: PointerEvent): { time: number; snap: number | null } | null {
  const x = timelineX(env, e.clientX, e.clientY);
  if (x === null || x < HEADER_WIDTH) return null;
  const ctx = snapContext(env);
  const r = snapTime(xToTime(x, ctx.pixelsPerSecond), item.cueType, ctx);
  return { time: Math.max(0, r.time), snap: r.matched ? r.time : null };
}

export function startLibraryDrag(env: EditorEnv, item: LibraryDragItem, e: { clientX: number; clientY: number }): void {
  env.store.set({ libraryDrag: { ...item, x: e.clientX, y: e.clientY }, dropLine: null, snapLine: null });
  const end = () => env.store.set({ libraryDrag: null, dropLine: null, snapLine: null });
  followPointer(
    (ev) => {
      placeLabel(env, ev);
      const target = dropTarget(env, item, ev);
      env.store.set({ dropLine: target?.time ?? null, snapLine: target?.snap ?? null });
    },
    (ev) => {
      const target = dropTarget(env, item, ev);
      end();
      if (!target) return;
      const cue = { id: env.services.newId(), mediaId: item.itemId, type: item.cueType, duration: item.defaultDuration };
      editScene(env, actions.placeCue, { cue, start: target.time });
    },
    end,
  );
}

// --- moving and trimming ---------------------------------------------------------

/** Pressing a cue's body: it becomes the inspector's cue and starts a move. */
export function startMove(env: EditorEnv, cue: Cue, e: { clientX: number }): void {
  leaveTextField();
  const pressX = e.clientX;
  const start = Number.isFinite(cue.startTimeSeconds) ? cue.startTimeSeconds : 0;
  const type: CueType = cue.type;
  const offset = cue.mediaOffsetSeconds ?? 0;
  const at = (clientX: number) => {
    const ctx = snapContext(env);
    return movedStart(start, (clientX - pressX) / ctx.pixelsPerSecond, (t) => snapTime(t, type, ctx, cue.id));
  };
  env.store.set({
    cueDrag: { kind: 'move', cueId: cue.id, type, pressX, start },
    ghost: { cueId: cue.id, start, duration: cue.durationSeconds, offset },
    snapLine: null,
  });
  const end = () => env.store.set({ cueDrag: null, ghost: null, snapLine: null });
  followPointer(
    (ev) => {
      const r = at(ev.clientX);
      env.store.set({ ghost: { cueId: cue.id, start: r.start, duration: cue.durationSeconds, offset }, snapLine: r.snapLine });
    },
    (ev) => {
      const r = at(ev.clientX);
      end();
      editScene(env, actions.moveCue, { cueId: cue.id, start: r.start });
    },
    end,
  );
}

export function startTrim(env: EditorEnv, cue: Cue, edge: TrimEdge, e: { clientX: number }): void {
  leaveTextField();
  const pressX = e.clientX;
  const item = mediaIndex(env.documents.getState().doc.mediaLibrary).get(cue.mediaId);
  const press = trimPress(cue, item, edge);
  const at = (clientX: number) => {
    const ctx = snapContext(env);
    return trimCue(press, (clientX - pressX) / ctx.pixelsPerSecond, (t) => snapTime(t, cue.type, ctx, cue.id));
  };
  env.store.set({
    cueDrag: { kind: 'trim', cueId: cue.id, type: cue.type, edge, pressX, press },
    ghost: { cueId: cue.id, start: press.start, duration: press.duration, offset: press.offset },
    snapLine: null,
  });
  const end = () => env.store.set({ cueDrag: null, ghost: null, snapLine: null });
  followPointer(
    (ev) => {
      const r = at(ev.clientX);
      env.store.set({ ghost: { cueId: cue.id, start: r.start, duration: r.duration, offset: r.offset }, snapLine: r.snapLine });
    },
    (ev) => {
      const r = at(ev.clientX);
      end();
      if (r.start === press.start && r.duration === press.duration && r.offset === press.offset) return;
      editScene(env, actions.trimCue, { cueId: cue.id, edge, span: { start: r.start, duration: r.duration, offset: r.offset } });
    },
    end,
  );
}

// --- fades -------------------------------------------------------------------------

export type FadeEdge = 'in' | 'out';

/** Fade times a handle sets are rounded to hundredths of a second. */
const FADE_DRAG_STEPS_PER_SECOND = 100;

/**
 * Drags a fade handle: the fade follows the pointer (rightwards lengthens a
 * fade-in, leftwards a fade-out) within what the other fade leaves of the
 * cue. It is stored as it moves; the whole drag is one undo step.
 */
export function startFadeDrag(env: EditorEnv, cue: Cue, edge: FadeEdge, e: { clientX: number }): void {
  leaveTextField();
  const pressX = e.clientX;
  const fades = cueFades(cue);
  const length = Number.isFinite(cue.durationSeconds) && cue.durationSeconds > 0 ? cue.durationSeconds : 0;
  const [key, from, other, direction] = edge === 'in' ? (['fade_in', fades.fadeIn, fades.fadeOut, 1] as const) : (['fade_out', fades.fadeOut, fades.fadeIn, -1] as const);
  const room = Math.max(0, length - other);
  let last = cue.settings?.[key];
  const endGesture = env.documents.getState().beginGesture();
  followPointer(
    (ev) => {
      const moved = (direction * (ev.clientX - pressX)) / pixelsPerSecond(env.store.getState().zoom);
      const t = Math.min(room, Math.max(0, Math.round((from + moved) * FADE_DRAG_STEPS_PER_SECOND) / FADE_DRAG_STEPS_PER_SECOND));
      if (t === last) return;
      last = t;
      editScene(env, actions.changeCueSettings, { cueId: cue.id, settings: { [key]: t } });
    },
    endGesture,
    endGesture,
  );
}

// --- scrubbing ---------------------------------------------------------------------

/** Pressing the ruler or an empty part of a lane: the playhead follows the pointer (no snapping, never below 0). */
export function startScrub(env: EditorEnv, e: { clientX: number }): void {
  leaveTextField();
  const seekTo = (clientX: number) => {
    const el = env.elements.timeline;
    if (!el) return;
    const x = clientX - el.getBoundingClientRect().left + el.scrollLeft;
    const t = xToTime(x, pixelsPerSecond(env.store.getState().zoom));
    env.player.seek(seconds(Math.max(0, Number.isFinite(t) ? t : 0)));
  };
  seekTo(e.clientX);
  followPointer(
    (ev) => seekTo(ev.clientX),
    () => {},
  );
}
