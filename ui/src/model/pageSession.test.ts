// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { PAGE_SESSION_KEY, PAGE_SESSION_MAX_TEXT, restorePageSession, takePageSession, writePageSession, type PageSession } from './pageSession';
import type { ShowDocument } from './records';
import { seconds, type Seconds } from './units';

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
}

const run = (sceneId: string, playhead: number) => ({ sceneId, playhead: seconds(playhead), runId: `run-${sceneId}` }) as never;

describe('the page session across a reload', () => {
  it('keeps the runs, the file and the text only while there are unsaved changes, and is read once', () => {
    const cases = [
      { isDirty: true, text: 'TEXT', expected: { file: '/p.orbld', text: 'TEXT' } },
      { isDirty: false, text: 'TEXT', expected: { file: '/p.orbld', text: null } },
      { isDirty: true, text: 'x'.repeat(PAGE_SESSION_MAX_TEXT + 1), expected: { file: '/p.orbld', text: null } },
    ];
    for (const c of cases) {
      const storage = memoryStorage();
      writePageSession(
        storage,
        { showEngine: { activeRuns: [run('s1', 1.5)] }, lifecycle: { currentFile: '/p.orbld', isDirty: c.isDirty }, documentText: () => c.text },
        'dashboards',
        1000,
      );
      expect(takePageSession(storage)).toEqual({ at: 1000, runs: [{ sceneId: 's1', playhead: 1.5, runId: 'run-s1' }], project: c.expected, view: 'dashboards' });
      expect(takePageSession(storage)).toBeNull();
    }
  });

  it('takes nothing it cannot use from the storage', () => {
    for (const text of ['not json', 'null', '[]', '{"at":"x","runs":[]}', '{"at":1}']) expect(takePageSession(memoryStorage({ [PAGE_SESSION_KEY]: text }))).toBeNull();
    const odd = JSON.stringify({
      at: 5,
      runs: [{ sceneId: 's', playhead: -1 }, { sceneId: 7, playhead: 1 }, null, { sceneId: 'ok', playhead: 2, runId: 3 }, { sceneId: 'ok', playhead: 3, runId: 'r' }],
      project: { file: 3, text: 4 },
      view: 9,
    });
    expect(takePageSession(memoryStorage({ [PAGE_SESSION_KEY]: odd }))).toEqual({
      at: 5,
      runs: [
        { sceneId: 'ok', playhead: 2 },
        { sceneId: 'ok', playhead: 3, runId: 'r' },
      ],
      project: { file: null, text: null },
      view: undefined,
    });
  });

  it('brings back the unsaved text against its file, else the file, and resumes the runs where they are by now', async () => {
    const resumed: [string, Seconds, string | undefined][] = [];
    const calls: string[] = [];
    const target = {
      documents: { getState: () => ({ doc: {} as ShowDocument }) },
      lifecycle: {
        loadProject: vi.fn(async (path?: string) => (calls.push(`load ${path}`), true)),
        readProject: vi.fn(async (path: string) => (calls.push(`read ${path}`), null)),
        restoreRecovered: vi.fn(async () => (calls.push('restore'), true)),
      },
      showEngine: { resumeScene: (id: string, at: Seconds, previous?: string) => (resumed.push([id, at, previous]), 'r') },
    };
    const session: PageSession = { at: 10_000, runs: [{ sceneId: 's1', playhead: 1, runId: 'run-old' }], project: { file: '/p.orbld', text: null } };
    expect(await restorePageSession(target as never, session, 12_500)).toBe(true);
    expect(calls).toEqual(['load /p.orbld']);
    expect(resumed).toEqual([['s1', 3.5, 'run-old']]);
    // Text that is no document: the file is opened instead.
    calls.length = 0;
    expect(await restorePageSession(target as never, { ...session, project: { file: '/p.orbld', text: '{broken' } }, 12_500)).toBe(true);
    expect(calls).toEqual(['load /p.orbld']);
    // A new project's unsaved text has no file to read.
    calls.length = 0;
    expect(await restorePageSession(target as never, { ...session, project: { file: null, text: null } }, 12_500)).toBe(false);
    expect(calls).toEqual([]);
  });
});
