// The large project of the model's benchmarks (about 20 MB of document
// text): 20 audio files with long waveforms, DMX looks and chases, OSC
// messages, and 4 lists of 50 scenes with 50 cues each.
import { defaultDocument } from '../src/model/defaults';
import type { Cue, MediaItem, Scene, SceneList, ShowDocument } from '../src/model/records';
import { ms, seconds } from '../src/model/units';

let seed = 42;
const random = () => {
  seed = (seed * 1664525 + 1013904223) >>> 0;
  return seed / 2 ** 32;
};
const uuid = (n: number, kind: number) => `${kind.toString(16).padStart(8, '0')}-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;

export function media(audioItems: number, waveformLength: number): MediaItem[] {
  const items: MediaItem[] = [];
  for (let i = 0; i < audioItems; i++) {
    // Analysis yields 32-bit floats, which print with many digits.
    const waveform = Array.from({ length: waveformLength }, () => Math.fround(random()));
    items.push({ id: uuid(i, 1), name: `Track ${i}.wav`, type: 'audio', path: `/shows/audio/Track ${i}.wav`, duration: seconds(180 + i), waveform });
  }
  for (let i = 0; i < 10; i++) {
    const vals: Record<string, number> = {};
    for (let c = 0; c < 24; c++) vals[String(c)] = Math.floor(random() * 256);
    items.push({ id: `dmx-stat-${1715974923000 + i}`, name: `Look ${i} (Static)`, type: 'dmx_static', path: `dmx-stat-${1715974923000 + i}`, duration: seconds(10), dmxActiveChannels: Object.keys(vals).map(Number), dmxStaticValues: vals });
  }
  for (let i = 0; i < 5; i++) {
    const frames = Array.from({ length: 440 }, (_, f) => {
      const vals: Record<string, number> = {};
      for (let c = 0; c < 12; c++) vals[String(c)] = Math.floor(random() * 256);
      return { timeMs: ms(f * (1000 / 44)), vals };
    });
    items.push({ id: `dmx-seq-${1715975000000 + i}`, name: `Chase ${i}`, type: 'dmx_sequence', path: `dmx-seq-${1715975000000 + i}`, duration: seconds(frames[frames.length - 1].timeMs / 1000), dmxActiveChannels: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], dmxSequenceData: frames });
  }
  for (let i = 0; i < 5; i++)
    items.push({ id: `media_${1715976000000 + i}`, name: `Go ${i}`, type: 'osc_message', path: 'internal://osc_message', duration: seconds(0.1), oscMessageData: { address: `/cue/${i}/go`, args: [{ type: 'int', value: i }, { type: 'string', value: 'go' }] } });
  return items;
}

export function cues(count: number, library: MediaItem[], scene: number, length = 600): Cue[] {
  return Array.from({ length: count }, (_, i) => {
    const item = library[(i * 7 + scene) % library.length];
    const type = item.type === 'audio' ? 'audio' : item.type === 'osc_message' ? 'osc' : 'dmx';
    const start = (i / count) * length;
    const c: Cue = { id: uuid(scene * 1000 + i, 3), mediaId: item.id, type, startTimeSeconds: seconds(start), durationSeconds: seconds(type === 'osc' ? 1 : 5 + (i % 20)), trackLayer: i % 3 };
    return i % 4 === 0 ? { ...c, settings: { volume: 80 + (i % 40), pan: (i % 21) - 10, eq_enabled: false } } : c;
  });
}

export function largeDocument(): ShowDocument {
  const library = media(20, 60000);
  const lists: SceneList[] = Array.from({ length: 4 }, (_, l) => ({
    id: uuid(l, 4),
    name: `Act ${l + 1}`,
    type: 'ordered',
    nodes: Array.from({ length: 50 }, (_, s): Scene => ({ id: uuid(l * 100 + s, 5), type: 'audio', name: `Scene ${l}.${s}`, cues: cues(50, library, l * 50 + s) })),
  }));
  return { ...defaultDocument(), lists, mediaLibrary: library, enabledCapabilities: ['audio', 'dmx', 'osc'] };
}
