// Values derived from the document: scene durations, cue names, lookups.
import type { Cue, CueType, MediaItem, MediaType, Scene, SceneList, ShowDocument } from './records';
import { buildSpanIndex, spansMeeting, type SpanIndex } from './spanIndex';
import { seconds, type Seconds } from './units';

export const MIN_SCENE_DURATION = seconds(1);
export const MISSING_LINK_NAME = 'Missing link. Replace or Delete Cue';

/** Fallback length of a new cue when its item has no duration (or 0), and of a live input. */
export const DEFAULT_CUE_DURATION = seconds(10);
export const OSC_CUE_DURATION = seconds(1);

export const isCueEnabled = (cue: Cue) => cue.isEnabled !== false;

const cueStart = (cue: Cue) => cue.startTimeSeconds;
const cueEnd = (cue: Cue) => cue.startTimeSeconds + cue.durationSeconds;

/** Each cue array's spans by time, built once: arrays are replaced, never changed. */
const cueSpans = new WeakMap<readonly Cue[], SpanIndex>();

/**
 * Positions (in array order) of the cues whose span may contain t, for the
 * players' frames: a binary search instead of every cue. The caller checks
 * each exactly (cues with a span that is not two finite numbers are included).
 */
export function cuesAround(cues: readonly Cue[], t: number): number[] {
  let index = cueSpans.get(cues);
  if (!index) cueSpans.set(cues, (index = buildSpanIndex(cues, cueStart, cueEnd)));
  return spansMeeting(index, t, t);
}

function manualDuration(scene: Scene): Seconds | null {
  if (scene.durationMode !== 'manual' || scene.manualDurationSeconds === undefined) return null;
  return seconds(Math.max(MIN_SCENE_DURATION, scene.manualDurationSeconds));
}

/** The scene duration as the editor and both players use it: every cue counts, missing media and disabled ones too. */
export function sceneDuration(scene: Scene): Seconds {
  const manual = manualDuration(scene);
  if (manual !== null) return manual;
  let end: number = MIN_SCENE_DURATION;
  for (const cue of scene.cues) end = Math.max(end, cueEnd(cue));
  return seconds(end);
}

/** The scene canvas's duration: audio cues count only when their media item exists. */
export function canvasSceneDuration(scene: Scene, media: ReadonlyMap<string, MediaItem>): Seconds {
  const manual = manualDuration(scene);
  if (manual !== null) return manual;
  let end: number = MIN_SCENE_DURATION;
  for (const cue of scene.cues) {
    const needsMedia = (cue.type as string) === 'audio' || (cue.type as string) === 'video';
    if (needsMedia && !media.has(cue.mediaId)) continue;
    end = Math.max(end, cueEnd(cue));
  }
  return seconds(end);
}

export function cueTypeForMedia(type: MediaType): CueType {
  switch (type) {
    case 'audio':
    case 'live_input':
      return 'audio';
    case 'dmx_static':
    case 'dmx_sequence':
      return 'dmx';
    case 'osc_message':
      return 'osc';
  }
}

/** "Intro", "Intro (2)", ... by start time among the scene's cues of the same item. */
export function cueDisplayName(cue: Cue, scene: Scene, media: ReadonlyMap<string, MediaItem>): string {
  const item = media.get(cue.mediaId);
  if (!item) return MISSING_LINK_NAME;
  // Array.prototype.sort is stable, so equal starts keep their order in the array.
  const uses = scene.cues.filter((c) => c.mediaId === cue.mediaId).sort((a, b) => a.startTimeSeconds - b.startTimeSeconds);
  const n = uses.findIndex((c) => c.id === cue.id);
  return n <= 0 ? item.name : `${item.name} (${n + 1})`;
}

const mediaIndexes = new WeakMap<readonly MediaItem[], ReadonlyMap<string, MediaItem>>();

/** The media library by id; built once per library value (the library is replaced, never changed). */
export function mediaIndex(library: readonly MediaItem[]): ReadonlyMap<string, MediaItem> {
  let index = mediaIndexes.get(library);
  if (!index) {
    const map = new Map<string, MediaItem>();
    for (const item of library) if (!map.has(item.id)) map.set(item.id, item);
    index = map;
    mediaIndexes.set(library, index);
  }
  return index;
}

export interface SceneLocation {
  readonly list: SceneList;
  readonly scene: Scene;
}

export function findScene(doc: Pick<ShowDocument, 'lists'>, sceneId: string | null | undefined): SceneLocation | null {
  if (sceneId == null) return null;
  for (const list of doc.lists) {
    for (const scene of list.nodes) if (scene.id === sceneId) return { list, scene };
  }
  return null;
}

export function allScenes(doc: Pick<ShowDocument, 'lists'>): Scene[] {
  return doc.lists.flatMap((list) => list.nodes);
}

/** The length a cue gets when the item is dropped on a timeline. */
export function defaultCueDuration(item: MediaItem): Seconds {
  switch (item.type) {
    case 'live_input':
      return DEFAULT_CUE_DURATION;
    case 'osc_message':
      return OSC_CUE_DURATION;
    default:
      return item.duration ? item.duration : DEFAULT_CUE_DURATION;
  }
}

const overlaps = (cue: Cue, start: number, end: number) => !(end <= cue.startTimeSeconds || start >= cueEnd(cue));

/** The lowest row of `type` on which [start, start + duration) overlaps no other cue (`exceptId` not counted). */
export function lowestFreeLayer(cues: readonly Cue[], type: CueType, start: Seconds, duration: Seconds, exceptId?: string): number {
  const end = start + duration;
  const taken = new Set<number>();
  for (const cue of cues) {
    if (cue.type === type && cue.id !== exceptId && overlaps(cue, start, end)) taken.add(cue.trackLayer);
  }
  let layer = 0;
  while (taken.has(layer)) layer++;
  return layer;
}

/** A new cue for `item` dropped at `start` on `scene`: it takes the lowest free row of its track. */
export function cueFromMedia(item: MediaItem, scene: Scene, start: Seconds, id: string): Cue {
  const type = cueTypeForMedia(item.type);
  const duration = defaultCueDuration(item);
  return {
    id,
    mediaId: item.id,
    type,
    startTimeSeconds: start,
    durationSeconds: duration,
    trackLayer: lowestFreeLayer(scene.cues, type, start, duration),
  };
}
