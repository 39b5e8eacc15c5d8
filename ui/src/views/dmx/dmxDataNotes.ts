// What a DMX item from an old or foreign file holds that cannot be used as
// stored. The views show the rest and list these under it.
import { channelOfKey, DMX_CHANNELS, type MediaItem } from '../../model';

export const DMX_DATA_NOTES = {
  noFrames: 'This sequence has no frames.',
  noLevels: 'This look has no levels.',
  badFrames: (bad: number, all: number) => `${bad} of ${all} frames could not be read and are left out.`,
  unsorted: 'The frames are not in time order; they play in time order.',
  badChannels: 'Some channel numbers are not 1 to 512 and are left out.',
  badLevels: 'Some levels are not whole numbers 0 to 255: they are clamped, or left out when they are not numbers.',
} as const;

const notesCache = new WeakMap<MediaItem, string[]>();

interface Findings {
  badChannels: boolean;
  badLevels: boolean;
}

function scanLevels(vals: unknown, found: Findings): boolean {
  if (vals === null || typeof vals !== 'object' || Array.isArray(vals)) return false;
  for (const key in vals) {
    if (!Object.hasOwn(vals, key)) continue;
    if (channelOfKey(key) === null) found.badChannels = true;
    const v = (vals as Record<string, unknown>)[key];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) found.badLevels = true;
  }
  return true;
}

/** The notes for a DMX item, in a fixed order; none for a sound one (or an item of another kind). */
export function dmxDataNotes(item: MediaItem | undefined): readonly string[] {
  if (!item || (item.type !== 'dmx_static' && item.type !== 'dmx_sequence')) return [];
  const cached = notesCache.get(item);
  if (cached) return cached;
  const notes: string[] = [];
  const found: Findings = { badChannels: false, badLevels: false };
  const active: unknown = item.dmxActiveChannels;
  if (active !== undefined && (!Array.isArray(active) || active.some((c) => !Number.isInteger(c) || c < 0 || c >= DMX_CHANNELS))) found.badChannels = true;
  if (item.type === 'dmx_static') {
    if (!scanLevels(item.dmxStaticValues, found)) notes.push(DMX_DATA_NOTES.noLevels);
  } else {
    const frames: unknown = item.dmxSequenceData;
    if (!Array.isArray(frames) || frames.length === 0) notes.push(DMX_DATA_NOTES.noFrames);
    else {
      let bad = 0;
      let unsorted = false;
      let last = -Infinity;
      for (const f of frames as unknown[]) {
        const t = f !== null && typeof f === 'object' ? (f as { timeMs?: unknown }).timeMs : undefined;
        if (typeof t !== 'number' || !Number.isFinite(t) || !scanLevels((f as { vals?: unknown }).vals, found)) {
          bad++;
          continue;
        }
        if (t < last) unsorted = true;
        last = t;
      }
      if (bad > 0) notes.push(DMX_DATA_NOTES.badFrames(bad, frames.length));
      if (unsorted) notes.push(DMX_DATA_NOTES.unsorted);
    }
  }
  if (found.badChannels) notes.push(DMX_DATA_NOTES.badChannels);
  if (found.badLevels) notes.push(DMX_DATA_NOTES.badLevels);
  notesCache.set(item, notes);
  return notes;
}
