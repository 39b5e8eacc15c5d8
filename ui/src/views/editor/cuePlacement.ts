// Where the drawn cue boxes sit on the timeline. Their left edges and widths
// are written straight into their elements for the current zoom, so zooming
// re-renders no cue and restyles only the boxes themselves (a zoom value
// inherited through the content would restyle every element inside it). And
// which element draws which cue: elements are handed on as cues come and go.
import { OSC_MARKER_WIDTH } from './geometry';

/** A cue box in seconds; an OSC marker has no length and is centred on its start. */
export interface CuePlace {
  readonly start: number;
  readonly length: number | null;
}

/**
 * Boxes narrower than this show their name alone: the duration and badges
 * would not fit, and leaving them out keeps far zoom cheap to draw.
 */
export const NARROW_BOX = 48;

function apply(el: HTMLElement, place: CuePlace, pps: number): void {
  if (place.length === null) {
    el.style.left = `${place.start * pps - OSC_MARKER_WIDTH / 2}px`;
  } else {
    const width = place.length * pps;
    el.style.left = `${place.start * pps}px`;
    el.style.width = `${width}px`;
    // An attribute React does not manage, so a render of the cue keeps it.
    el.toggleAttribute('data-narrow', width < NARROW_BOX);
  }
}

export class CuePlacer {
  private pps = 100;
  private readonly boxes = new Map<HTMLElement, CuePlace>();

  /** A box appears or moves: placed at once at the current zoom. */
  set(el: HTMLElement, place: CuePlace): void {
    this.boxes.set(el, place);
    apply(el, place, this.pps);
  }

  delete(el: HTMLElement): void {
    this.boxes.delete(el);
  }

  /** The zoom changed: every drawn box follows. */
  zoomTo(pps: number): void {
    if (pps === this.pps) return;
    this.pps = pps;
    for (const [el, place] of this.boxes) apply(el, place, pps);
  }
}

/**
 * Element slots for the drawn cues. A cue keeps its slot while it is drawn;
 * one that leaves the drawn part hands its slot to one that enters, and the
 * slots stay in order in the lane, so scrolling updates existing elements
 * in place instead of making, moving and dropping them. (Which cue lies over
 * which follows the array order through z-index, not the order of elements.)
 */
export function assignSlots(previous: ReadonlyMap<string, number>, ids: readonly string[]): Map<string, number> {
  const next = new Map<string, number>();
  for (const id of ids) {
    const slot = previous.get(id);
    if (slot !== undefined) next.set(id, slot);
  }
  if (next.size === ids.length) return next;
  // Slots handed on, lowest first; then new ones after the highest.
  const taken = new Set(next.values());
  const free: number[] = [];
  let fresh = 0;
  for (const slot of previous.values()) {
    if (!taken.has(slot)) free.push(slot);
    if (slot >= fresh) fresh = slot + 1;
  }
  free.sort((a, b) => a - b);
  let f = 0;
  for (const id of ids) if (!next.has(id)) next.set(id, f < free.length ? free[f++] : fresh++);
  return next;
}
