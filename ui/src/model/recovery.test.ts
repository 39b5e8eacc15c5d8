import { describe, expect, it } from 'vitest';
import { doc, list } from '../test/model';
import { actions } from './actions';
import { ManualClock } from './clock';
import { createDocumentStore } from './documentStore';
import { getFullProjectStr } from './documentText';
import { ProjectLifecycle } from './lifecycle';
import { offerRecovery, readRecoveredFile, RECOVERY_COMMANDS, RECOVERY_INTERVAL_MS, RECOVERY_SETTLE_MS, RECOVERY_TEXT, recoveryFileText, RecoveryWriter } from './recovery';
import { defaultDocument } from './defaults';

const WHEN = new Date('2026-12-15T20:00:00Z');
const show = doc({ lists: [list([], { id: 'list-1', name: 'Act One' })] });
const goodText = (project: string | null) => recoveryFileText(show, project, WHEN);

/** A window's host: project files and the core's recovery folder in memory, scripted answers to questions. */
function fakeHost() {
  const files = new Map<string, string>();
  const recovery = new Map<string, string>();
  const questions: { message: string; choices: string[] }[] = [];
  const answers: (string | null)[] = [];
  const clock = new ManualClock();
  const host = {
    clock,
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
        case RECOVERY_COMMANDS.write:
          recovery.set(token, args.contents as string);
          return null as T;
        case RECOVERY_COMMANDS.remove:
          recovery.delete(token);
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
  it.each([
    ['cut short', goodText('/p.orbld').slice(0, 80), RECOVERY_TEXT.truncated],
    ['not JSON at all', '\u0000\u0001garbage', RECOVERY_TEXT.truncated],
    ['JSON of another shape', '[1, 2, 3]', RECOVERY_TEXT.truncated],
    ['without its document', goodText(null).split('\n')[0], RECOVERY_TEXT.truncated],
    ['a newer file format', goodText(null).replace('"format":1', '"format":2'), RECOVERY_TEXT.newer],
    ['a newer document version', goodText(null).replace('"version":"1.0.0"', '"version":"2.0.0"'), RECOVERY_TEXT.newer],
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
    expect(host.recovery.size).toBe(0);
    host.clock.advance(20);
    await Promise.resolve();
    expect(JSON.parse(host.recovery.get('win-1')!.split('\n')[0])).toMatchObject({ format: 1, project: null });

    // Edits that never pause are still written within the interval.
    host.recovery.clear();
    for (let t = 0; t < RECOVERY_INTERVAL_MS + 1000; t += 500) {
      documents.getState().dispatch(actions.updateConfig, { name: `n${t}` });
      host.clock.advance(500);
    }
    await Promise.resolve();
    expect(host.recovery.has('win-1')).toBe(true);

    // Saving makes it clean: the file goes.
    host.dialogs.save = async () => '/show.orbld';
    await lifecycle.saveProject();
    await Promise.resolve();
    expect(host.recovery.has('win-1')).toBe(false);
    // Clean: nothing more is written.
    host.clock.advance(RECOVERY_INTERVAL_MS * 2);
    expect(host.recovery.size).toBe(0);
    writer.dispose();
  });

  it('writes nothing for a clean document', () => {
    const { host, documents, lifecycle } = window();
    new RecoveryWriter(documents, lifecycle, host, 'win-1');
    documents.getState().dispatch(actions.updateConfig, { name: 'a' });
    documents.getState().undo();
    host.clock.advance(RECOVERY_INTERVAL_MS * 2);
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
