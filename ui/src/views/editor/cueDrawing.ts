// What a cue box draws: display names for a whole scene at once, badges, the
// waveform outline and the DMX preview line. Paths are built once per media
// value and reused while zooming (the SVG stretches them).
import { MISSING_LINK_NAME, type Cue, type MediaItem } from '../../model';

/** Every cue's display name in one pass ("Intro", "Intro (2)" by start time; missing items read as missing links). */
export function displayNames(cues: readonly Cue[], media: ReadonlyMap<string, MediaItem>): Map<string, string> {
  const names = new Map<string, string>();
  const uses = new Map<string, Cue[]>();
  for (const cue of cues) {
    if (!media.has(cue.mediaId)) {
      names.set(cue.id, MISSING_LINK_NAME);
      continue;
    }
    let group = uses.get(cue.mediaId);
    if (!group) uses.set(cue.mediaId, (group = []));
    group.push(cue);
  }
  for (const [mediaId, group] of uses) {
    const name = media.get(mediaId)!.name;
    // A stable sort: equal starts keep their order in the array.
    group.sort((a, b) => a.startTimeSeconds - b.startTimeSeconds);
    group.forEach((cue, n) => {
      if (!names.has(cue.id)) names.set(cue.id, n === 0 ? name : `${name} (${n + 1})`);
    });
  }
  return names;
}

/** The DMX channel a cue shows (0-based): its view_channel, else the item's first active channel. */
export function shownChannel(cue: Cue, item: MediaItem | undefined): number | null {
  const own = cue.settings?.view_channel;
  if (typeof own === 'number' && Number.isInteger(own) && own >= 0 && own < 512) return own;
  if (item && (item.type === 'dmx_static' || item.type === 'dmx_sequence')) {
    const first = item.dmxActiveChannels?.[0];
    if (typeof first === 'number' && Number.isFinite(first)) return first;
  }
  return null;
}

export function cueBadges(cue: Cue, item: MediaItem | undefined): string[] {
  const s = cue.settings;
  const badges: string[] = [];
  if (s?.eq_enabled === true) badges.push('EQ');
  if (s?.gate_enabled === true) badges.push('GATE');
  if (s?.comp_enabled === true) badges.push('COMP');
  if (cue.type === 'dmx') {
    const c = shownChannel(cue, item);
    if (c !== null) badges.push(`CH ${c + 1}`);
  }
  return badges;
}

/** The volume factor the waveform is drawn with. */
export function cueGain(cue: Cue): number {
  const v = cue.settings?.volume;
  return typeof v === 'number' && Number.isFinite(v) ? v / 100 : 1;
}

/** The length the media drawing is stretched to: the item's duration, or the cue's when that is absent or 0. */
export function mediaDrawLength(cue: Cue, item: MediaItem | undefined): number {
  const own = item && 'duration' in item ? item.duration : undefined;
  if (own && Number.isFinite(own) && own > 0) return own;
  return Number.isFinite(cue.durationSeconds) && cue.durationSeconds > 0 ? cue.durationSeconds : 0;
}

const fmt = (n: number) => (Math.round(n * 100) / 100).toString();
const tenth = (n: number) => Math.round(n * 10) / 10;

const waveformPaths = new WeakMap<readonly number[], Map<string, string>>();

/**
 * The waveform's filled outline in a box x 0..n, y -10..110: the top edge at
 * 50 - min(1.2, v·g)·50, mirrored below. Only the bins [from, to) are drawn
 * (the part of the media the cue shows), reduced to at most `maxPoints`
 * columns, each the highest value it covers, so peaks survive.
 */
export function waveformPath(waveform: readonly number[], gain: number, maxPoints: number, from = 0, to = waveform.length): string {
  const n = waveform.length;
  const lo = Math.max(0, Math.min(n, Math.floor(from)));
  const hi = Math.max(lo, Math.min(n, Math.ceil(to)));
  const span = hi - lo;
  if (span === 0) return '';
  const m = Math.max(1, Math.min(span, Math.floor(maxPoints)));
  const key = `${lo}|${hi}|${m}|${gain}`;
  let cache = waveformPaths.get(waveform);
  if (!cache) waveformPaths.set(waveform, (cache = new Map()));
  const hit = cache.get(key);
  if (hit !== undefined) return hit;

  const xs = new Array<number>(m);
  const hs = new Array<number>(m);
  for (let j = 0; j < m; j++) {
    const a = lo + Math.floor((j * span) / m);
    const b = Math.max(a + 1, lo + Math.floor(((j + 1) * span) / m));
    let peak = 0;
    for (let i = a; i < b; i++) {
      const v = waveform[i];
      if (typeof v === 'number' && v > peak) peak = v;
    }
    xs[j] = a;
    hs[j] = Math.min(1.2, Math.max(0, peak * gain)) * 50;
  }
  // Columns sit on whole bins; heights to a tenth of the box's 100 units (well under a pixel).
  let path = `M${xs[0]} ${tenth(50 - hs[0])}`;
  for (let j = 1; j < m; j++) path += `L${xs[j]} ${tenth(50 - hs[j])}`;
  for (let j = m - 1; j >= 0; j--) path += `L${xs[j]} ${tenth(50 + hs[j])}`;
  path += 'Z';
  // Keep a handful of paths per waveform; zooming and trimming visit a few at a time.
  if (cache.size > 16) cache.clear();
  cache.set(key, path);
  return path;
}

/** Columns worth drawing for a waveform stretched to `widthPx`: the next power of two, so zooming rarely rebuilds. */
export function waveformResolution(widthPx: number, cap = 4096): number {
  if (!(widthPx > 1)) return 2;
  return Math.min(cap, 2 ** Math.ceil(Math.log2(widthPx)));
}

/** The DMX preview's coordinate width; the drawing is stretched to the media length on screen. */
export const DMX_PREVIEW_WIDTH = 1000;
const MAX_PREVIEW_POINTS = 20000;

const dmxPaths = new WeakMap<MediaItem, Map<string, string>>();

function level(vals: unknown, channel: number): number {
  if (!vals || typeof vals !== 'object') return 0;
  const v = (vals as Record<string, unknown>)[String(channel)];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/**
 * The DMX preview line of one channel in a box x 0..1000, y -12..267: a static
 * record is a level line at 255 - level; a sequence runs from (0, 255) through
 * every frame at its time within `length` seconds. Only the frames between
 * `fromMs` and `toMs` of the media (and one on either side) are drawn.
 */
export function dmxPreviewPath(item: MediaItem, channel: number, length: number, fromMs = -Infinity, toMs = Infinity): string {
  const key = `${channel}|${length}|${fromMs}|${toMs}`;
  let cache = dmxPaths.get(item);
  if (!cache) dmxPaths.set(item, (cache = new Map()));
  const hit = cache.get(key);
  if (hit !== undefined) return hit;

  let path = '';
  if (item.type === 'dmx_static') {
    path = `M0 ${fmt(255 - level(item.dmxStaticValues, channel))}H${DMX_PREVIEW_WIDTH}`;
  } else if (item.type === 'dmx_sequence' && Array.isArray(item.dmxSequenceData)) {
    const frames = item.dmxSequenceData;
    const span = length > 0 && Number.isFinite(length) ? length * 1000 : 1000;
    const timeOf = (i: number) => {
      const t = frames[i]?.timeMs;
      return typeof t === 'number' && Number.isFinite(t) ? t : 0;
    };
    // Frames are in time order: the visible ones are found by binary search.
    const first = Math.max(0, lowerBound(frames.length, (i) => timeOf(i) < fromMs) - 1);
    const last = Math.min(frames.length, lowerBound(frames.length, (i) => timeOf(i) <= toMs) + 1);
    const stride = Math.max(1, Math.ceil((last - first) / MAX_PREVIEW_POINTS));
    const parts = first === 0 ? ['M0 255'] : [];
    for (let i = first; i < last; i += stride) {
      parts.push(`${parts.length ? 'L' : 'M'}${fmt((timeOf(i) / span) * DMX_PREVIEW_WIDTH)} ${fmt(255 - level(frames[i]?.vals, channel))}`);
    }
    path = parts.join('');
  }
  if (cache.size > 16) cache.clear();
  cache.set(key, path);
  return path;
}

/** The first index in [0, n) for which `before` is false (`before` must be true, then false). */
function lowerBound(n: number, before: (i: number) => boolean): number {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
