import { describe, expect, it, vi } from 'vitest';
import type { AudioMedia, MediaItem } from '../../model';
import { audioItem } from '../../test/model';
import {
  ENABLE_AUDIO_QUESTION,
  extensionOf,
  importChosenFiles,
  importDroppedFiles,
  isAudioPath,
  nameFromPath,
  type DropHost,
  type DropState,
  type PendingImport,
} from './audioImport';

/** A library and a fake core: analysing a path answers unless the path is in `broken`. */
function fakeHost(fields: { library?: MediaItem[]; audio?: boolean; answers?: boolean[]; broken?: string[] } = {}) {
  const library = [...(fields.library ?? [])];
  const pending: PendingImport[] = [];
  const seenPending: string[] = [];
  const answers = [...(fields.answers ?? [])];
  let audio = fields.audio ?? true;
  let next = 0;
  const host: DropHost & { questions: string[]; alerts: string[]; logged: unknown[][] } = {
    questions: [],
    alerts: [],
    logged: [],
    analyze: async (_id, path) => {
      if (fields.broken?.includes(path)) throw 'Format not recognised.';
      return { duration_secs: 2.5, waveform: [0.1, 0.9] };
    },
    newId: () => `id-${++next}`,
    addPending: (p) => {
      pending.push(p);
      seenPending.push(p.name);
    },
    removePending: (id) => pending.splice(pending.findIndex((p) => p.id === id), 1),
    addItem: (item: AudioMedia) => library.push(item),
    alert: (m) => host.alerts.push(m),
    logError: (...args) => host.logged.push(args),
    library: () => library,
    pendingPaths: () => pending.map((p) => p.path),
    audioEnabled: () => audio,
    enableAudio: () => (audio = true),
    confirm: async (m) => {
      host.questions.push(m);
      return answers.shift() ?? false;
    },
  };
  return { host, library, pending, seenPending };
}

describe('paths', () => {
  it.each([
    ['/music/Intro.wav', 'Intro.wav'],
    ['C:\\Music\\Outro.mp3', 'Outro.mp3'],
    ['/music/', 'Unknown Audio'],
    ['', 'Unknown Audio'],
  ])('%j is named %j', (path, name) => {
    expect(nameFromPath(path)).toBe(name);
  });

  it('filters by the extension in any case', () => {
    expect(extensionOf('/a/B.WAV')).toBe('wav');
    expect(isAudioPath('/a/B.WAV')).toBe(true);
    expect(isAudioPath('/a/song.m4a')).toBe(true);
    expect(isAudioPath('/a/notes.txt')).toBe(false);
    expect(isAudioPath('/a.wav/README')).toBe(false);
    expect(isAudioPath('/a/wav')).toBe(false);
  });
});

describe('Add Audio File', () => {
  it('adds every chosen file, the same file twice as two items', async () => {
    const { host, library, pending, seenPending } = fakeHost();
    await importChosenFiles(['/m/a.wav', '/m/a.wav'], host);
    expect(library).toEqual([
      { id: 'id-1', name: 'a.wav', type: 'audio', path: '/m/a.wav', duration: 2.5, waveform: [0.1, 0.9] },
      { id: 'id-2', name: 'a.wav', type: 'audio', path: '/m/a.wav', duration: 2.5, waveform: [0.1, 0.9] },
    ]);
    expect(seenPending).toEqual(['a.wav', 'a.wav']);
    expect(pending).toEqual([]);
  });

  it('shows a failure and adds nothing for that file', async () => {
    const { host, library } = fakeHost({ broken: ['/m/bad.wav'] });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await importChosenFiles(['/m/bad.wav', '/m/good.wav'], host);
    expect(library.map((i) => i.name)).toEqual(['good.wav']);
    expect(host.alerts).toEqual(['Failed to read audio file: Format not recognised.']);
    expect(host.logged).toEqual([['Failed to analyze audio:', 'Format not recognised.']]);
  });

  it('takes a broken answer as an empty analysis', async () => {
    const { host, library } = fakeHost();
    host.analyze = async () => ({ duration_secs: 'long', waveform: [1, null, Number.NaN] });
    await importChosenFiles(['/m/x.wav'], host);
    expect(library[0]).toMatchObject({ duration: 0, waveform: [1, 0, 0] });
  });
});

describe('dropping files', () => {
  const state = (): DropState => ({ questionOpen: false });

  it('adds a file dropped twice once', async () => {
    const { host, library } = fakeHost();
    await importDroppedFiles(['/m/a.wav'], host, state());
    await importDroppedFiles(['/m/a.wav'], host, state());
    expect(library).toHaveLength(1);
  });

  it('does not import a file twice while its first import is still running', async () => {
    const { host, library } = fakeHost();
    let release!: () => void;
    host.analyze = () => new Promise((resolve) => (release = () => resolve({ duration_secs: 1, waveform: [] })));
    const s = state();
    const first = importDroppedFiles(['/m/a.wav'], host, s);
    await importDroppedFiles(['/m/a.wav'], host, s);
    release();
    await first;
    expect(library).toHaveLength(1);
  });

  it('imports only the audio files, whatever the case of their extension', async () => {
    const { host, library } = fakeHost({ library: [audioItem({ path: '/m/other.wav' })] });
    await importDroppedFiles(['/m/notes.txt', '/m/LOUD.WAV'], host, state());
    expect(library.map((i) => i.path)).toEqual(['/m/other.wav', '/m/LOUD.WAV']);
  });

  it('asks once per file while the audio framework is off, until the user agrees', async () => {
    const { host, library } = fakeHost({ audio: false, answers: [false, true] });
    await importDroppedFiles(['/m/1.wav', '/m/2.wav', '/m/3.wav', '/m/4.wav'], host, state());
    expect(host.questions).toEqual([ENABLE_AUDIO_QUESTION('1.wav'), ENABLE_AUDIO_QUESTION('2.wav')]);
    expect(host.questions[0]).toBe('Audio framework is not enabled. Would you like to enable it and import 1.wav?');
    expect(library.map((i) => i.name)).toEqual(['2.wav', '3.wav', '4.wav']);
  });

  it('skips files of a second drop while the first drop still asks', async () => {
    const { host, library } = fakeHost({ audio: false });
    let answer!: (yes: boolean) => void;
    host.confirm = (m) => {
      host.questions.push(m);
      return new Promise((resolve) => (answer = resolve));
    };
    const s = state();
    const first = importDroppedFiles(['/m/1.wav'], host, s);
    await importDroppedFiles(['/m/2.wav'], host, s);
    answer(true);
    await first;
    expect(host.questions).toHaveLength(1);
    expect(library.map((i) => i.name)).toEqual(['1.wav']);
  });

  it('drops a failing file silently', async () => {
    const { host, library, pending } = fakeHost({ broken: ['/m/bad.wav'] });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await importDroppedFiles(['/m/bad.wav'], host, state());
    expect(library).toEqual([]);
    expect(pending).toEqual([]);
    expect(host.alerts).toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });
});
