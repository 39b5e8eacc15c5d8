import { describe, expect, it, vi } from 'vitest';
import { UiStore } from './uiStore';

function fakeCore(stored: Record<string, unknown>) {
  const calls: [string, unknown][] = [];
  let release: () => void = () => {};
  const gate = { hold: false };
  const invoke = vi.fn(async (cmd: string, args?: unknown) => {
    calls.push([cmd, args]);
    if (cmd === 'shell:store_load') {
      if (gate.hold) await new Promise<void>((r) => (release = r));
      return { ...stored };
    }
    if (cmd === 'shell:store_set') return null;
    throw `unknown ${cmd}`;
  }) as unknown as ConstructorParameters<typeof UiStore>[0];
  return { invoke, calls, gate, release: () => release() };
}

describe('UI store', () => {
  it('loads the whole store and reads from memory', async () => {
    const core = fakeCore({ orbelune_recent_files: '["/a.orbld"]', odd: 5 });
    const store = new UiStore(core.invoke);
    expect(store.get('orbelune_recent_files')).toBeNull();
    await store.load();
    expect(store.loaded).toBe(true);
    expect(store.get('orbelune_recent_files')).toBe('["/a.orbld"]');
    expect(store.get('odd')).toBeNull(); // only strings are stored values
    expect(store.get('missing')).toBeNull();
  });

  it('writes through: set sends the value, remove sends null', async () => {
    const core = fakeCore({ k: 'old' });
    const store = new UiStore(core.invoke);
    await store.load();
    const writing = store.set('k', 'new');
    expect(store.get('k')).toBe('new'); // at once, before the core answers
    await writing;
    await store.remove('k');
    expect(store.get('k')).toBeNull();
    expect(core.calls.slice(1)).toEqual([
      ['shell:store_set', { key: 'k', value: 'new' }],
      ['shell:store_set', { key: 'k', value: null }],
    ]);
  });

  it('keeps values written while the load was under way', async () => {
    const core = fakeCore({ a: 'stored', b: 'stored', c: 'stored' });
    core.gate.hold = true;
    const store = new UiStore(core.invoke);
    const loading = store.load();
    await store.set('a', 'mine');
    await store.remove('b');
    core.release();
    await loading;
    expect([store.get('a'), store.get('b'), store.get('c')]).toEqual(['mine', null, 'stored']);
  });

  it('rejects with the text when the core refuses a write', async () => {
    const store = new UiStore((async () => Promise.reject('disk full')) as never);
    await expect(store.set('k', 'v')).rejects.toBe('disk full');
  });

  it('refuses a load answer that is not an object and keeps what it had', async () => {
    const store = new UiStore((async () => ['x']) as never);
    await expect(store.load()).rejects.toMatch(/not an object/);
    expect(store.loaded).toBe(false);
  });
});
