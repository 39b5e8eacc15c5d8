// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChooseOptions, OpenDialogOptions, SaveDialogOptions } from '../shell/types';
import { audioItem, cue, list, readFixture, scene } from '../test/model';
import { actions } from './actions';
import { ManualClock } from './clock';
import { createDocumentStore, type DocumentStore } from './documentStore';
import { applyDocumentText, getFullProjectStr } from './documentText';
import { defaultDocument } from './defaults';
import { ProjectLifecycle, RECENT_FILES_KEY, UNSAVED, WARMUP_FAILED, type LifecycleHost } from './lifecycle';
import { installProjectShortcuts } from './shortcuts';
import { seconds } from './units';

const fixtureText = readFixture('every-record.orbld');

/** A window's host: files in memory, scripted dialog answers, alerts and console collected. */
class FakeHost implements LifecycleHost {
  readonly files = new Map<string, string>();
  readonly unwritable = new Set<string>();
  readonly stored = new Map<string, string>();
  readonly alerts: string[] = [];
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly clock = new ManualClock();
  saveAnswers: (string | null)[] = [];
  openAnswers: (string | string[] | null)[] = [];
  chooseAnswers: (string | null)[] = [];
  readonly saveDialogs: SaveDialogOptions[] = [];
  readonly openDialogs: OpenDialogOptions[] = [];
  readonly chooseDialogs: ChooseOptions[] = [];
  analyze: (args: Record<string, unknown>) => Promise<unknown> = async () => ({ waveform: [] });

  invoke = async <T,>(cmd: string, args: Record<string, unknown>): Promise<T> => {
    this.calls.push({ cmd, args });
    const path = args.path as string;
    switch (cmd) {
      case 'load_project_file':
        if (!this.files.has(path)) throw 'Failed to read project: No such file or directory (os error 2)';
        return this.files.get(path) as T;
      case 'save_project_file':
        if (this.unwritable.has(path)) throw 'Failed to save project: Permission denied (os error 13)';
        this.files.set(path, args.contents as string);
        return null as T;
      case 'analyze_audio_file':
        return (await this.analyze(args)) as T;
    }
    throw `unknown command ${cmd}`;
  };

  dialogs = {
    open: async (options: OpenDialogOptions) => {
      this.openDialogs.push(options);
      return this.openAnswers.shift() ?? null;
    },
    save: async (options: SaveDialogOptions) => {
      this.saveDialogs.push(options);
      return this.saveAnswers.shift() ?? null;
    },
    choose: async (options: ChooseOptions) => {
      this.chooseDialogs.push(options);
      return this.chooseAnswers.shift() ?? null;
    },
  };

  alert = (message: string) => {
    this.alerts.push(message);
  };

  uiStore = {
    get: (key: string) => this.stored.get(key) ?? null,
    set: async (key: string, value: string) => {
      this.stored.set(key, value);
    },
  };

  saves(): string[] {
    return this.calls.filter((c) => c.cmd === 'save_project_file').map((c) => c.args.path as string);
  }
}

let host: FakeHost;
let documents: DocumentStore;
let life: ProjectLifecycle;
let consoleError: ReturnType<typeof vi.spyOn>;

const doc = () => documents.getState().doc;
const edit = () => documents.getState().dispatch(actions.updateConfig, { name: `edited ${Math.random()}` });
const settle = async () => {
  await flush();
  host.clock.advance(100);
};
const flush = () => new Promise((r) => setTimeout(r, 0));

function start(stored: Record<string, string> = {}) {
  host = new FakeHost();
  for (const [k, v] of Object.entries(stored)) host.stored.set(k, v);
  documents = createDocumentStore();
  life = new ProjectLifecycle(documents, host);
}

beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  start();
});
afterEach(() => consoleError.mockRestore());

describe('opening', () => {
  it('opens a project that is then not dirty, although every part changed', async () => {
    host.files.set('/shows/a.orbld', fixtureText);
    expect(await life.loadProject('/shows/a.orbld')).toBe(true);
    expect(doc().config.name).toBe('Front of House');
    await settle();
    expect(life.isDirty).toBe(false);
    expect(life.currentFile).toBe('/shows/a.orbld');
    edit();
    expect(life.isDirty).toBe(true);
  });

  it('asks for the file with one filter for both kinds, and takes the first of an array answer', async () => {
    host.files.set('/b.orblp', fixtureText);
    host.openAnswers = [['/b.orblp', '/c.orbld']];
    expect(await life.loadProject()).toBe(true);
    expect(host.openDialogs).toEqual([{ filters: [{ name: 'Orbelune Roruzuze Project', extensions: ['orbld', 'orblp'] }], multiple: false }]);
    expect(life.currentFile).toBe('/b.orblp');
    host.openAnswers = [null];
    expect(await life.loadProject()).toBe(false);
  });

  it.each([
    ['a path that cannot be read', '/missing.orbld', undefined, 'Failed to open project: Failed to read project: No such file or directory (os error 2)'],
    ['another version', '/v.orbld', JSON.stringify({ version: '2.0.0' }), 'Failed to open project: Error: Unsupported project version'],
    ['text that is not JSON', '/j.orbld', '{"version": ', /^Failed to open project: SyntaxError: /],
    ['a member of the wrong type', '/t.orbld', fixtureText.replace('"trackLayer": 0', '"trackLayer": "top"'), /^Failed to open project: Error: Invalid project document: lists\[0\]\.nodes\[0\]\.cues\[0\]\.trackLayer must be a number$/],
    ['an absurd size', '/s.orbld', fixtureText.replace('"durationSeconds": 12.5', '"durationSeconds": 1e300'), /durationSeconds must lie between/],
  ])('shows an alert for %s and changes nothing', async (_name, path, text, alert) => {
    host.files.set('/ok.orbld', fixtureText);
    await life.loadProject('/ok.orbld');
    await settle();
    const before = doc();
    if (text !== undefined) host.files.set(path, text);
    expect(await life.loadProject(path)).toBe(false);
    expect(host.alerts).toHaveLength(1);
    expect(host.alerts[0]).toMatch(alert);
    expect(consoleError).toHaveBeenCalled();
    expect(doc()).toBe(before);
    expect(life.currentFile).toBe('/ok.orbld');
    expect(life.recentFiles).toEqual(['/ok.orbld']);
    expect(life.isDirty).toBe(false);
  });

  it('warms the audio cache and takes the fresh waveforms; a failure only logs', async () => {
    host.files.set('/a.orbld', fixtureText);
    host.analyze = async () => {
      return { duration_secs: 42.5, waveform: [0.5, 0.5] };
    };
    await life.loadProject('/a.orbld');
    await settle();
    const analyzed = host.calls.filter((c) => c.cmd === 'analyze_audio_file').map((c) => c.args);
    expect(analyzed).toEqual([{ id: 'a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d', path: '/Users/show/Audio/Intro Theme.wav' }]);
    expect(doc().mediaLibrary[0]).toMatchObject({ waveform: [0.5, 0.5] });

    // Arriving after the settling time, a different waveform counts as a change.
    let answer!: (v: unknown) => void;
    host.analyze = () => new Promise((r) => (answer = r));
    await life.loadProject('/a.orbld');
    await settle();
    expect(life.isDirty).toBe(false);
    answer({ waveform: [0.9] });
    await flush();
    expect(life.isDirty).toBe(true);

    host.analyze = async () => {
      throw 'Failed to read audio file: gone';
    };
    host.chooseAnswers = [UNSAVED.discard];
    await life.loadProject('/a.orbld');
    await flush();
    expect(consoleError).toHaveBeenCalledWith(WARMUP_FAILED, '/Users/show/Audio/Intro Theme.wav', 'Failed to read audio file: gone');
    expect(doc().mediaLibrary[0]).toMatchObject({ waveform: [0, 0.125, 0.5, 0.875, 1, 0.625, 0.25, 0.0625] });
    expect(host.alerts).toEqual([]);
    // The library shows it as missing, by its path, until a later open reads it.
    expect(life.media.getState().unreadable).toEqual({ '/Users/show/Audio/Intro Theme.wav': 'Failed to read audio file: gone' });
    host.analyze = async () => ({ waveform: [0.5] });
    host.chooseAnswers = [UNSAVED.discard];
    await life.loadProject('/a.orbld');
    await flush();
    expect(life.media.getState().unreadable).toEqual({});
  });
});

describe('a project moved with its media', () => {
  const project = (media: Record<string, unknown>[]) => JSON.stringify({ version: '1.0.0', mediaLibrary: media });
  const song = { id: 's1', name: 'Song', type: 'audio', path: '/old/show/media/song.wav', relativePath: 'media/song.wav' };
  const sting = { id: 's2', name: 'Sting', type: 'audio', path: '/old/common/sting.wav', relativePath: '../common/sting.wav' };
  const kept = { id: 's3', name: 'Kept', type: 'audio', path: '/fixed/kept.wav', relativePath: 'nowhere/kept.wav' };

  function readable(...paths: string[]) {
    host.analyze = async (args) => {
      if (paths.includes(args.path as string)) return { duration_secs: 2, waveform: [0.5] };
      throw 'No such file or directory';
    };
  }
  const paths = () => doc().mediaLibrary.map((i) => i.path);

  it('saves each file relative to the project beside its absolute path', async () => {
    host.files.set('/a.orbld', project([{ ...song, relativePath: undefined }]));
    readable(song.path);
    await life.loadProject('/a.orbld');
    host.saveAnswers = ['/old/show/Show.orbld'];
    await life.saveProjectAs();
    const saved = JSON.parse(host.files.get('/old/show/Show.orbld')!);
    expect(saved.mediaLibrary[0]).toMatchObject({ path: song.path, relativePath: 'media/song.wav' });
  });

  it('tries the absolute path first, then the relative one, and uses it as one announced, undoable step', async () => {
    host.files.set('/new/show/Show.orbld', project([song, sting, kept]));
    // The folder moved; the shared sting beside it moved too; "kept" is where it always was.
    readable('/new/show/media/song.wav', '/new/common/sting.wav', kept.path);
    await life.loadProject('/new/show/Show.orbld');
    await settle();
    await flush();
    host.clock.advance(100);
    const tried = host.calls.filter((c) => c.cmd === 'analyze_audio_file').map((c) => c.args.path);
    expect(tried).toEqual([song.path, sting.path, kept.path, '/new/show/media/song.wav', '/new/common/sting.wav']);
    expect(paths()).toEqual(['/new/show/media/song.wav', '/new/common/sting.wav', kept.path]);
    expect(host.alerts).toHaveLength(1);
    expect(host.alerts[0]).toContain('/new/common/sting.wav');
    expect(life.isDirty).toBe(true);
    expect(documents.getState().history.undo).toBe('Relink Media');
    documents.getState().undo();
    expect(paths()).toEqual([song.path, sting.path, kept.path]);
  });

  it('leaves the absolute path when the relative one does not decode, and says nothing', async () => {
    host.files.set('/new/show/Show.orbld', project([song]));
    readable();
    await life.loadProject('/new/show/Show.orbld');
    await settle();
    await flush();
    host.clock.advance(100);
    expect(paths()).toEqual([song.path]);
    expect(host.alerts).toEqual([]);
    expect(life.isDirty).toBe(false);
    expect(life.media.getState().unreadable).toEqual({ [song.path]: 'No such file or directory' });
  });
});

describe('recent files', () => {
  it('puts the latest first, without repeats, at most five, and stores them', async () => {
    for (const name of ['a', 'b', 'c', 'd', 'e', 'f', 'c']) {
      host.files.set(`/${name}.orbld`, fixtureText);
      expect(await life.loadProject(`/${name}.orbld`)).toBe(true);
      await settle();
    }
    expect(life.recentFiles).toEqual(['/c.orbld', '/f.orbld', '/e.orbld', '/d.orbld', '/b.orbld']);
    expect(JSON.parse(host.stored.get(RECENT_FILES_KEY)!)).toEqual(life.recentFiles);
  });

  it.each([
    ['missing', undefined, []],
    ['not JSON', '[oops', []],
    ['not a list', '{"a": 1}', []],
    ['a list with other things', '["/a.orbld", 5, "/b.orblp"]', ['/a.orbld', '/b.orblp']],
  ])('reads a %s stored value safely', (_name, value, expected) => {
    start(value === undefined ? {} : { [RECENT_FILES_KEY]: value });
    expect(life.recentFiles).toEqual(expected);
  });
});

describe('saving', () => {
  it('saves a new project through Save As and then straight to its file', async () => {
    edit();
    host.saveAnswers = ['/shows/new.orbld'];
    await life.saveProject();
    expect(host.saveDialogs).toEqual([{ filters: [{ name: 'Orbelune Roruzuze Project', extensions: ['orbld'] }], defaultPath: 'MyShow.orbld' }]);
    expect(life).toMatchObject({ currentFile: '/shows/new.orbld', isDirty: false, recentFiles: ['/shows/new.orbld'] });
    expect(applyDocumentText(defaultDocument(), host.files.get('/shows/new.orbld')!)).toEqual(doc());

    edit();
    await life.saveProject();
    expect(host.saveDialogs).toHaveLength(1);
    expect(host.saves()).toEqual(['/shows/new.orbld', '/shows/new.orbld']);
  });

  it('asks for a designer project path after a play-show file was opened', async () => {
    host.files.set('/show.orblp', fixtureText);
    await life.loadProject('/show.orblp');
    host.saveAnswers = ['/show.orbld'];
    await life.saveProject();
    expect(host.saveDialogs).toHaveLength(1);
    expect(host.saves()).toEqual(['/show.orbld']);
    expect(life.currentFile).toBe('/show.orbld');
  });

  it('returns false when the Save As dialog is cancelled', async () => {
    edit();
    host.saveAnswers = [null];
    expect(await life.saveProjectAs()).toBe(false);
    expect(life).toMatchObject({ currentFile: null, isDirty: true });
  });

  it('tells the user when the file cannot be written and keeps the state', async () => {
    host.files.set('/ro.orbld', fixtureText);
    await life.loadProject('/ro.orbld');
    await settle();
    edit();
    host.unwritable.add('/ro.orbld');
    await life.saveProject();
    expect(host.alerts).toEqual(['Failed to save project: Permission denied (os error 13)']);
    expect(life).toMatchObject({ currentFile: '/ro.orbld', isDirty: true, recentFiles: ['/ro.orbld'] });
  });

  it('keeps edits made while the file was written unsaved', async () => {
    edit();
    host.saveAnswers = ['/x.orbld'];
    const saving = life.saveProjectAs();
    await Promise.resolve();
    await Promise.resolve();
    edit();
    await saving;
    expect(life.isDirty).toBe(true);
  });

  it('ignores a second operation while one is waiting for its dialog', async () => {
    let answer!: (v: string | null) => void;
    host.dialogs.save = (o) => {
      host.saveDialogs.push(o);
      return new Promise((r) => (answer = r));
    };
    const first = life.saveProjectAs();
    expect(await life.saveProjectAs()).toBe(false);
    expect(await life.loadProject('/x.orbld')).toBe(false);
    answer('/y.orbld');
    expect(await first).toBe(true);
    expect(host.saveDialogs).toHaveLength(1);
  });
});

describe('export play show', () => {
  it('writes a copy and leaves the file, the recent files and the dirty state alone', async () => {
    host.files.set('/a.orbld', fixtureText);
    await life.loadProject('/a.orbld');
    await settle();
    edit();
    host.saveAnswers = ['/out/show.orblp'];
    expect(await life.exportPlayShow()).toBe(true);
    expect(host.saveDialogs).toEqual([{ filters: [{ name: 'Orbelune Play Show', extensions: ['orblp'] }], defaultPath: 'MyShow.orblp' }]);
    expect(life).toMatchObject({ currentFile: '/a.orbld', recentFiles: ['/a.orbld'], isDirty: true });

    // Opening the export in a fresh window gives the same document.
    const exported = doc();
    const other = new FakeHost();
    other.files.set('/out/show.orblp', host.files.get('/out/show.orblp')!);
    const otherDocs = createDocumentStore();
    expect(await new ProjectLifecycle(otherDocs, other).loadProject('/out/show.orblp')).toBe(true);
    expect(otherDocs.getState().doc).toEqual(exported);
  });

  it('returns false when cancelled and alerts when the write fails', async () => {
    host.saveAnswers = [null];
    expect(await life.exportPlayShow()).toBe(false);
    host.saveAnswers = ['/ro/x.orblp'];
    host.unwritable.add('/ro/x.orblp');
    expect(await life.exportPlayShow()).toBe(false);
    expect(host.alerts).toEqual(['Failed to export play show: Permission denied (os error 13)']);
  });
});

describe('new project and the unsaved-changes question', () => {
  const setUp = async () => {
    host.files.set('/a.orbld', fixtureText);
    await life.loadProject('/a.orbld');
    await settle();
    documents.getState().dispatch(actions.updateLightingConfig, { blackoutFadeTime: seconds(4) });
  };

  it('asks first; Cancel keeps everything', async () => {
    await setUp();
    const before = doc();
    host.chooseAnswers = [UNSAVED.cancel];
    expect(await life.newProject()).toBe(false);
    expect(host.chooseDialogs).toEqual([
      { title: 'Unsaved Changes', message: UNSAVED.message, kind: 'warning', choices: ['Save', 'Discard', 'Cancel'] },
    ]);
    expect(doc()).toBe(before);
    expect(life).toMatchObject({ currentFile: '/a.orbld', isDirty: true });
  });

  it('Discard resets the project but keeps the lighting and OSC settings', async () => {
    await setUp();
    const { lightingConfig, oscConfig } = doc();
    host.chooseAnswers = [UNSAVED.discard];
    expect(await life.newProject()).toBe(true);
    expect(doc()).toEqual({
      ...defaultDocument(),
      lightingConfig,
      oscConfig,
      snappingConfig: { time: true, same: true, others: true, playhead: true },
    });
    expect(oscConfig.host).toBe('192.168.1.40');
    expect(life.currentFile).toBeNull();
    await settle();
    expect(life.isDirty).toBe(false);
    expect(host.saves()).toEqual([]);
  });

  it('Save writes back to an open play-show file before going on', async () => {
    host.files.set('/show.orblp', fixtureText);
    host.files.set('/next.orbld', fixtureText.replace('Front of House', 'Next'));
    await life.loadProject('/show.orblp');
    await settle();
    edit();
    const edited = doc();
    host.chooseAnswers = [UNSAVED.save];
    expect(await life.loadProject('/next.orbld')).toBe(true);
    expect(host.saveDialogs).toEqual([]);
    expect(applyDocumentText(defaultDocument(), host.files.get('/show.orblp')!).config).toEqual(edited.config);
    expect(doc().config.name).toBe('Next');
  });

  it('Save for a new project runs Save As; cancelling that cancels the New', async () => {
    edit();
    host.chooseAnswers = [UNSAVED.save];
    host.saveAnswers = [null];
    const before = doc();
    expect(await life.newProject()).toBe(false);
    expect(doc()).toBe(before);
  });

  it('a failed save after the Save answer ends the New with nothing changed', async () => {
    host.files.set('/ro.orbld', fixtureText);
    await life.loadProject('/ro.orbld');
    await settle();
    edit();
    const before = doc();
    host.unwritable.add('/ro.orbld');
    host.chooseAnswers = [UNSAVED.save];
    expect(await life.newProject()).toBe(false);
    expect(doc()).toBe(before);
    expect(life).toMatchObject({ currentFile: '/ro.orbld', isDirty: true });
    expect(host.alerts).toHaveLength(1);
  });

  it('does not ask when nothing changed', async () => {
    expect(await life.newProject()).toBe(true);
    expect(host.chooseDialogs).toEqual([]);
  });

  it('never shows the changes New makes as unsaved, and takes what follows within 100 ms as part of them', async () => {
    const s = scene([cue()]);
    documents.getState().dispatch(actions.addList, list([s]));
    documents.getState().dispatch(actions.addMediaFile, audioItem());
    host.chooseAnswers = [UNSAVED.discard];
    const seen: boolean[] = [];
    const stop = life.state.subscribe((st) => seen.push(st.isDirty));
    await life.newProject();
    expect(life.isDirty).toBe(false);
    // Something the new document sets off, arriving within the settling time.
    documents.getState().dispatch(actions.addMediaFile, audioItem());
    expect(life.isDirty).toBe(true);
    host.clock.advance(100);
    expect(life.isDirty).toBe(false);
    stop();
    // New went from unsaved straight to clean; only the later change showed, until it settled.
    expect(seen.filter((v, i) => i === 0 || v !== seen[i - 1])).toEqual([false, true, false]);
  });
});

describe('project keys', () => {
  it.each([
    [{ key: 's', ctrlKey: true }, 'saveProject'],
    [{ key: 'S', metaKey: true }, 'saveProject'],
    [{ key: 'S', ctrlKey: true, shiftKey: true }, 'saveProjectAs'],
    [{ key: 'o', metaKey: true }, 'loadProject'],
    [{ key: 'O', ctrlKey: true, shiftKey: true }, 'loadProject'],
    [{ key: 's' }, null],
    [{ key: 'x', ctrlKey: true }, null],
  ])('%j runs %s', (init, op) => {
    const target = new EventTarget() as unknown as Window;
    const ops = { saveProject: vi.fn(async () => {}), saveProjectAs: vi.fn(async () => true), loadProject: vi.fn(async () => true) };
    const remove = installProjectShortcuts(target, ops);
    const ev = new KeyboardEvent('keydown', { ...init, cancelable: true });
    target.dispatchEvent(ev);
    for (const [name, fn] of Object.entries(ops)) expect(fn, name).toHaveBeenCalledTimes(name === op ? 1 : 0);
    expect(ev.defaultPrevented).toBe(op !== null);
    if (op === 'loadProject') expect(ops.loadProject).toHaveBeenCalledWith();
    remove();
  });
});

describe('document text round trip through the lifecycle', () => {
  it('saves exactly what getFullProjectStr writes', async () => {
    host.saveAnswers = ['/z.orbld'];
    await life.saveProjectAs();
    const written = host.files.get('/z.orbld')!;
    expect(written.replace(/"timestamp": "[^"]+"/, '')).toBe(getFullProjectStr(doc()).replace(/"timestamp": "[^"]+"/, ''));
  });
});
