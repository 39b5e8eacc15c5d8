import { describe, expect, it } from 'vitest';
import { audioItem, cue, doc, list, scene } from '../test/model';
import { actions } from './actions';
import { ManualClock } from './clock';
import { createDocumentStore } from './documentStore';
import { getFullProjectStr } from './documentText';
import { ProjectLifecycle } from './lifecycle';
import { offerRecovery, readRecoveredFile, RECOVERY_COMMANDS, RECOVERY_INTERVAL_MS, RECOVERY_SETTLE_MS, RECOVERY_TEXT, recoveryFileText, RecoveryWriter } from './recovery';
import { defaultDocument, newProjectDocument } from './defaults';

const WHEN = new Date('2026-12-15T20:00:00Z');
const show = doc({ lists: [list([], { id: 'list-1', name: 'Act One' })] });
const goodText = (project: string | null) => recoveryFileText(show, project, WHEN);

/** Half of a character outside the BMP: a request with one cannot be read as UTF-8 by the core. */
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** A window's host: project files and the core's recovery folder in memory, scripted answers to questions. */
function fakeHost() {
  const files = new Map<string, string>();
  const recovery = new Map<string, string>();
  const questions: { message: string; choices: string[] }[] = [];
  const answers: (string | null)[] = [];
  const clock = new ManualClock();
  const sent = new Map<string, string[]>();
  const drafts = new Map<string, string[]>();
  const requests: Record<string, unknown>[] = [];
  let failNext = false;
  const host = {
    clock,
    requests,
    failNextWrite: () => (failNext = true),
    idle: (work: (deadline: { timeRemaining(): number }) => void) => work({ timeRemaining: () => 50 }),
    files,
    recovery,
    questions,
    answers,
    invoke: async <T,>(cmd: string, args: Record<string, unknown>): Promise<T> => {
      const token = args.token as string;
      switch (cmd) {
        case 'load_project_file':
          if (!files.has(args.path as string)) throw 'Failed to read project: No such file or directory (os error 2)';
          return files.get(args.path as string) as T;
        case 'save_project_file':
          files.set(args.path as string, args.contents as string);
          return null as T;
        case RECOVERY_COMMANDS.write: {
          // As the core: pieces of new text and ranges of the last text's pieces, written when the last is in.
          requests.push(args);
          if (failNext) {
            failNext = false;
            throw 'Failed to write the recovery file: No space left on device';
          }
          if (args.start) drafts.set(token, []);
          const draft = drafts.get(token);
          if (!draft) throw 'the recovery text was not started';
          for (const piece of args.pieces as (string | [number, number])[]) {
            if (typeof piece === 'string' && LONE_SURROGATE.test(piece)) throw 'the request is not UTF-8';
            if (typeof piece === 'string') draft.push(piece);
            else {
              const before = sent.get(token) ?? [];
              if (piece[0] + piece[1] > before.length) throw 'a recovery piece out of range';
              draft.push(...before.slice(piece[0], piece[0] + piece[1]));
            }
          }
          if (args.end) {
            sent.set(token, draft);
            drafts.delete(token);
            recovery.set(token, draft.join(''));
          }
          return null as T;
        }
        case RECOVERY_COMMANDS.remove:
          recovery.delete(token);
          sent.delete(token);
          drafts.delete(token);
          return null as T;
        case RECOVERY_COMMANDS.list:
          return [...recovery].map(([t, text]) => (text === '<unreadable>' ? { token: t, error: 'Permission denied' } : { token: t, text })) as T;
      }
      throw `unknown command ${cmd}`;
    },
    dialogs: {
      open: async () => null,
      save: async (): Promise<string | null> => null,
      choose: async (o: { message: string; choices: string[] }) => {
        questions.push(o);
        return answers.shift() ?? null;
      },
    },
    alert: () => {},
    uiStore: { get: () => null, set: async () => {} },
  };
  return host;
}

function window(host = fakeHost()) {
  const documents = createDocumentStore();
  const lifecycle = new ProjectLifecycle(documents, host);
  return { host, documents, lifecycle };
}

describe('reading a recovery file', () => {
  const current = defaultDocument();
  it('gives back the document exactly: snapping flags a new project leaves out stay out, not the window\'s', () => {
    const fresh = newProjectDocument(current);
    const file = readRecoveredFile({ token: 't', text: recoveryFileText(fresh, null, WHEN) }, current);
    expect(file).toMatchObject({ kind: 'document' });
    const restored = (file as { document: typeof fresh }).document;
    expect(restored.snappingConfig).toEqual({ time: true, same: true, others: true, playhead: true });
    expect(getFullProjectStr(restored, WHEN)).toBe(getFullProjectStr(fresh, WHEN));
  });

  it.each([
    ['cut short', goodText('/p.orbld').slice(0, 80), RECOVERY_TEXT.truncated],
    ['not JSON at all', '\u0000\u0001garbage', RECOVERY_TEXT.truncated],
    ['JSON of another shape', '[1, 2, 3]', RECOVERY_TEXT.truncated],
    ['without its document', goodText(null).split('\n')[0], RECOVERY_TEXT.truncated],
    ['a newer file format', goodText(null).replace('"format":1', '"format":2'), RECOVERY_TEXT.newer],
    ['a newer document version', goodText(null).replace('"version": "1.0.0"', '"version": "2.0.0"'), RECOVERY_TEXT.newer],
    ['a document that breaks the rules', `${goodText(null).split('\n')[0]}\n{"version": "1.0.0", "lists": 5}`, RECOVERY_TEXT.truncated],
  ])('says a file %s is damaged, without throwing', (_name, text, reason) => {
    expect(readRecoveredFile({ token: 't', text }, current)).toEqual({ kind: 'damaged', token: 't', reason });
  });

  it('reads a good file, and tells an unreadable one or a malformed entry', () => {
    const read = readRecoveredFile({ token: 't', text: goodText('/p.orbld') }, current);
    expect(read).toMatchObject({ kind: 'document', project: '/p.orbld', writtenAt: WHEN.toISOString() });
    expect(read?.kind === 'document' && getFullProjectStr(read.document, WHEN)).toBe(getFullProjectStr(show, WHEN));
    expect(readRecoveredFile({ token: 't', error: 'Permission denied' }, current)).toEqual({ kind: 'damaged', token: 't', reason: RECOVERY_TEXT.unreadable });
    expect(readRecoveredFile(null, current)).toBeNull();
    expect(readRecoveredFile({ text: 'x' }, current)).toBeNull();
  });
});

describe('writing the recovery file', () => {
  it('writes once edits settle, at the latest after the interval, and removes the file when the work is saved', async () => {
    const { host, documents, lifecycle } = window();
    const writer = new RecoveryWriter(documents, lifecycle, host, 'win-1');
    documents.getState().dispatch(actions.updateConfig, { name: 'a' });
    expect(lifecycle.isDirty).toBe(true);
    host.clock.advance(RECOVERY_SETTLE_MS - 10);
    await writer.settled();
    expect(host.recovery.size).toBe(0);
    host.clock.advance(20);
    await writer.settled();
    expect(JSON.parse(host.recovery.get('win-1')!.split('\n')[0])).toMatchObject({ format: 1, project: null });

    // Edits that never pause are still written within the interval.
    host.recovery.clear();
    for (let t = 0; t < RECOVERY_INTERVAL_MS + 1000; t += 500) {
      documents.getState().dispatch(actions.updateConfig, { name: `n${t}` });
      host.clock.advance(500);
    }
    await writer.settled();
    expect(host.recovery.has('win-1')).toBe(true);

    // Saving makes it clean: the file goes.
    host.dialogs.save = async () => '/show.orbld';
    await lifecycle.saveProject();
    await writer.settled();
    expect(host.recovery.has('win-1')).toBe(false);
    // Clean: nothing more is written.
    host.clock.advance(RECOVERY_INTERVAL_MS * 2);
    await writer.settled();
    expect(host.recovery.size).toBe(0);
    writer.dispose();
  });

  it('writes nothing for a clean document', async () => {
    const { host, documents, lifecycle } = window();
    const writer = new RecoveryWriter(documents, lifecycle, host, 'win-1');
    documents.getState().dispatch(actions.updateConfig, { name: 'a' });
    documents.getState().undo();
    host.clock.advance(RECOVERY_INTERVAL_MS * 2);
    await writer.settled();
    expect(host.recovery.size).toBe(0);
  });

  it('writes what a save writes, sending only the text of records edits replaced', async () => {
    const { host, documents, lifecycle } = window();
    const waveform = Array.from({ length: 20_000 }, (_, i) => Math.fround(Math.sin(i)));
    const start = doc({
      lists: [list([scene([cue({ id: 'c1', start: 1 }), cue({ id: 'c2', start: 9 })], { id: 's1' })], { id: 'l1' })],
      mediaLibrary: [audioItem({ id: 'a1', waveform }), audioItem({ id: 'a2', waveform })],
    });
    await lifecycle.restoreRecovered(start, null);
    const writer = new RecoveryWriter(documents, lifecycle, host, 'win-1');
    const dispatch = documents.getState().dispatch;
    const newText = () => host.requests.splice(0).flatMap((r) => (r.pieces as unknown[]).filter((p) => typeof p === 'string')).join('').length;
    const check = async () => {
      await writer.flush();
      const file = host.recovery.get('win-1')!;
      const { writtenAt } = JSON.parse(file.slice(0, file.indexOf('\n'))) as { writtenAt: string };
      expect(file.slice(file.indexOf('\n') + 1)).toBe(getFullProjectStr(documents.getState().doc, new Date(writtenAt)));
      return newText();
    };
    const whole = await check();
    expect(whole).toBeGreaterThan(2 * waveform.length * 10);
    // Edits at several depths of the document: each write is the saved text, and sends a small part of it.
    const edits: [string, () => void][] = [
      ['the dashboard name', () => dispatch(actions.updateConfig, { name: 'Renamed' })],
      ['a cue deep in a scene', () => dispatch(actions.moveCue, { sceneId: 's1', cueId: 'c2', start: 20 })],
      ['a cue setting', () => dispatch(actions.changeCueSettings, { sceneId: 's1', cueId: 'c1', settings: { volume: 50 } })],
      ['a media item', () => dispatch(actions.renameMediaFile, { id: 'a2', name: 'Other.wav' })],
      ['the first media item gone', () => dispatch(actions.removeMediaFile, { id: 'a1' })],
      ['a list added', () => dispatch(actions.addList, list([], { id: 'l2' }))],
    ];
    for (const [name, edit] of edits) {
      edit();
      const sentChars = await check();
      expect(sentChars, name).toBeLessThan(name === 'a media item' ? whole * 0.6 : whole * 0.05);
    }

    // A failed write leaves the core with nothing to build on: the next one sends the whole text again.
    host.failNextWrite();
    dispatch(actions.updateConfig, { name: 'Failed' });
    await writer.flush();
    newText();
    expect(await check()).toBeGreaterThan(whole * 0.4);
    writer.dispose();
  });

  it('never cuts a character in two between requests', async () => {
    const { host, documents, lifecycle } = window();
    const writer = new RecoveryWriter(documents, lifecycle, host, 'win-1');
    // Long names of characters outside the BMP, one shifted by a letter: some request boundary falls inside one.
    documents.getState().dispatch(actions.addMediaFile, audioItem({ id: 'a1', name: '😀'.repeat(70_000) }));
    documents.getState().dispatch(actions.addMediaFile, audioItem({ id: 'a2', name: `x${'🎵'.repeat(70_000)}` }));
    await writer.flush();
    const file = host.recovery.get('win-1')!;
    expect(host.requests.length).toBeGreaterThan(2);
    expect(file.slice(file.indexOf('\n') + 1)).toContain(`"name": "x${'🎵'.repeat(70_000)}"`);
  });

  it('a save during a write leaves no file behind', async () => {
    const { host, documents, lifecycle } = window();
    const writer = new RecoveryWriter(documents, lifecycle, host, 'win-1');
    documents.getState().dispatch(actions.addMediaFile, audioItem({ id: 'a1', waveform: Array.from({ length: 40_000 }, (_, i) => i / 3) }));
    // Each share of the work waits for the test.
    const shares: (() => void)[] = [];
    host.idle = (work) => shares.push(() => work({ timeRemaining: () => 1 }));
    const writing = writer.flush();
    for (let i = 0; i < 3 && shares.length; i++) shares.shift()!();
    await Promise.resolve();
    host.dialogs.save = async () => '/show.orbld';
    await lifecycle.saveProject();
    while (shares.length) shares.shift()!();
    await writing;
    await writer.settled();
    expect(host.recovery.size).toBe(0);
  });
});

describe('offering recovered work at start', () => {
  it('restores over the project file that still exists: unsaved, the file current, a fresh history', async () => {
    const { host, documents, lifecycle } = window();
    host.files.set('/show.orbld', getFullProjectStr(defaultDocument()));
    host.recovery.set('old', goodText('/show.orbld'));
    host.answers.push(RECOVERY_TEXT.restore);
    expect(await offerRecovery(lifecycle, host, () => documents.getState().doc)).toBe(true);
    expect(host.questions[0].message).toContain('/show.orbld');
    expect(host.questions[0].choices).toEqual([RECOVERY_TEXT.restore, RECOVERY_TEXT.keep, RECOVERY_TEXT.discard]);
    expect(getFullProjectStr(documents.getState().doc, WHEN)).toBe(getFullProjectStr(show, WHEN));
    expect(lifecycle.state.getState()).toMatchObject({ currentFile: '/show.orbld', isDirty: true });
    expect(documents.getState().history.undo).toBeNull();
    expect(host.recovery.has('old')).toBe(false);
  });

  it('restored work loads its audio into the cache and stays unsaved, where an open would count as saved', async () => {
    const host = fakeHost();
    const analysed: string[] = [];
    const invoke = host.invoke;
    host.invoke = async <T,>(cmd: string, args: Record<string, unknown>): Promise<T> => {
      if (cmd !== 'analyze_audio_file') return invoke<T>(cmd, args);
      analysed.push(args.path as string);
      return { waveform: [0.5, 0.25] } as T;
    };
    const { documents, lifecycle } = window(host);
    const withAudio = doc({ lists: show.lists, mediaLibrary: [audioItem({ id: 'a1', path: '/media/intro.wav' })] });
    host.files.set('/show.orbld', getFullProjectStr(defaultDocument()));
    host.recovery.set('old', recoveryFileText(withAudio, '/show.orbld', WHEN));
    host.answers.push(RECOVERY_TEXT.restore);
    expect(await offerRecovery(lifecycle, host, () => documents.getState().doc)).toBe(true);
    await Promise.resolve();
    expect(analysed).toEqual(['/media/intro.wav']);
    host.clock.advance(10_000);
    expect(lifecycle.state.getState()).toMatchObject({ currentFile: '/show.orbld', isDirty: true });
  });

  it('offers a file whose project is gone as a new project', async () => {
    const { host, documents, lifecycle } = window();
    host.recovery.set('old', goodText('/gone.orbld'));
    host.answers.push(RECOVERY_TEXT.restore);
    await offerRecovery(lifecycle, host, () => documents.getState().doc);
    expect(host.questions[0].message).toBe(RECOVERY_TEXT.projectGone('/gone.orbld', new Date(WHEN).toLocaleString()));
    expect(lifecycle.state.getState()).toMatchObject({ currentFile: null, isDirty: true });
  });

  it.each([
    [RECOVERY_TEXT.keep, true],
    [null, true],
    [RECOVERY_TEXT.discard, false],
  ])('answered %s, a damaged file is %s kept; nothing changes in the window', async (answer, kept) => {
    const { host, documents, lifecycle } = window();
    const before = documents.getState().doc;
    host.recovery.set('cut', goodText(null).slice(0, 40));
    host.recovery.set('locked', '<unreadable>');
    host.answers.push(answer, answer);
    expect(await offerRecovery(lifecycle, host, () => documents.getState().doc)).toBe(false);
    expect(host.questions.map((q) => q.choices)).toEqual([
      [RECOVERY_TEXT.keep, RECOVERY_TEXT.discard],
      [RECOVERY_TEXT.keep, RECOVERY_TEXT.discard],
    ]);
    expect(host.questions[0].message).toBe(RECOVERY_TEXT.damaged(RECOVERY_TEXT.truncated));
    expect(host.recovery.has('cut')).toBe(kept);
    expect(documents.getState().doc).toBe(before);
    expect(lifecycle.isDirty).toBe(false);
  });

  it('a core that cannot list gives nothing to offer', async () => {
    const { host, documents, lifecycle } = window();
    host.invoke = async () => {
      throw 'no such request';
    };
    expect(await offerRecovery(lifecycle, host, () => documents.getState().doc)).toBe(false);
  });
});
