// Small factories and fakes for the model's tests.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defaultDocument } from '../model/defaults';
import type { CommandSink } from '../model/playback';
import type {
  AudioMedia,
  Cue,
  DmxLevels,
  DmxSequenceMedia,
  DmxStaticMedia,
  OscArg,
  OscMessageMedia,
  Scene,
  SceneList,
  ShowDocument,
} from '../model/records';
import { ms, seconds } from '../model/units';

let counter = 0;
const nextId = (prefix: string) => `${prefix}-${++counter}`;

export function cue(fields: Partial<Omit<Cue, 'startTimeSeconds' | 'durationSeconds'>> & { start?: number; duration?: number } = {}): Cue {
  const { start = 0, duration = 10, ...rest } = fields;
  return {
    id: nextId('cue'),
    mediaId: 'missing',
    type: 'audio',
    startTimeSeconds: seconds(start),
    durationSeconds: seconds(duration),
    trackLayer: 0,
    ...rest,
  };
}

export function scene(cues: readonly Cue[] = [], fields: Partial<Scene> = {}): Scene {
  return { id: nextId('scene'), type: 'audio', name: 'Scene', cues, ...fields };
}

export function list(nodes: readonly Scene[] = [], fields: Partial<SceneList> = {}): SceneList {
  return { id: nextId('list'), name: 'List', type: 'ordered', nodes, ...fields };
}

export function audioItem(fields: Partial<Omit<AudioMedia, 'duration'>> & { duration?: number } = {}): AudioMedia {
  const { duration = 10, ...rest } = fields;
  return { id: nextId('audio'), name: 'Song.wav', type: 'audio', path: '/music/song.wav', duration: seconds(duration), ...rest };
}

export function dmxStatic(values: DmxLevels, fields: Partial<DmxStaticMedia> = {}): DmxStaticMedia {
  const id = fields.id ?? nextId('dmx-stat');
  return { id, name: 'Look (Static)', type: 'dmx_static', path: id, duration: seconds(10), dmxStaticValues: values, ...fields };
}

export function dmxSequence(frames: [number, DmxLevels][], fields: Partial<DmxSequenceMedia> = {}): DmxSequenceMedia {
  const id = fields.id ?? nextId('dmx-seq');
  const data = frames.map(([t, vals]) => ({ timeMs: ms(t), vals }));
  return {
    id,
    name: 'Chase',
    type: 'dmx_sequence',
    path: id,
    duration: seconds(frames.length ? frames[frames.length - 1][0] / 1000 : 0),
    dmxSequenceData: data,
    ...fields,
  };
}

export function oscItem(address = '/go', args: OscArg[] = [], fields: Partial<OscMessageMedia> = {}): OscMessageMedia {
  return {
    id: nextId('media'),
    name: 'Message',
    type: 'osc_message',
    path: 'internal://osc_message',
    duration: seconds(0.1),
    oscMessageData: { address, args },
    ...fields,
  };
}

/** The default document with some parts replaced. */
export function doc(parts: Partial<ShowDocument> = {}): ShowDocument {
  return { ...defaultDocument(), ...parts };
}

/** A document holding one scene in one list, with output devices set. */
export function playableDoc(s: Scene, media: ShowDocument['mediaLibrary'] = [], parts: Partial<ShowDocument> = {}): ShowDocument {
  const base = defaultDocument();
  return {
    ...base,
    lists: [list([s])],
    mediaLibrary: media,
    patches: { ...base.patches, audio: 'audio-out-0', dmx: 'dmx-sim-1' },
    ...parts,
  };
}

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A command sink that records every call; `answer` decides the result (default null). */
export class RecordingSink {
  readonly calls: Call[] = [];
  answer: (call: Call) => Promise<unknown> = async () => null;
  readonly sink: CommandSink = (cmd, args) => {
    const call = { cmd, args };
    this.calls.push(call);
    return this.answer(call);
  };

  of(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  clear(): void {
    this.calls.length = 0;
  }
}

/** Deep-freezes a value, so that an in-place change throws. */
export function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value as object)) deepFreeze(v);
  }
  return value;
}

/** A file of ui/fixtures as text. */
export function readFixture(name: string): string {
  return readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../fixtures', name), 'utf8');
}
