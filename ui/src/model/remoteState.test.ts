// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { defaultDocument } from './defaults';
import type { Widget } from './records';
import { buildStateMessage, checkCoordinator, checkStateEndpoint, newInstanceId, newSecret, projectName, readSettings, SETTING_ERRORS, BUILT_IN, REMOTE_KEYS } from './remoteState';

const widget = (fields: Partial<Widget> & { id: string }): Widget => ({ type: 'button', linkedNodeId: null, label: 'Go', color: 'emerald', ...fields }) as Widget;

describe('the state message', () => {
  it('has its fields in the fixed order, the label fallback, geometry unchanged or left out, isActive from the runs, then whether it is linked', () => {
    const doc = {
      ...defaultDocument(),
      config: { name: 'FOH', size: '4:3' as const, isInitialized: true },
      widgets: [
        widget({ id: 'a', label: '', x: 10 as never, y: 20 as never, width: 12 as never, height: 16 as never, linkedNodeId: 's1' }),
        widget({ id: 'b', label: undefined as never, color: undefined as never, linkedNodeId: 's2' }),
        widget({ id: 'c', label: 'Intro', x: -5 as never, linkedNodeId: null }),
      ],
    };
    const msg = buildStateMessage({ doc, currentFile: null, activeScenes: new Set(['s1', 'other']), hostName: 'stage-pc', now: 42 });
    expect(JSON.stringify(msg)).toBe(
      JSON.stringify({
        type: 'state_update',
        state: {
          deviceInfo: { name: 'Orbelune Play', os: 'stage-pc' },
          project: { name: 'Untitled Project' },
          dashboard: { size: '4:3' },
          lastUpdated: 42,
          buttons: [
            { id: 'a', label: 'Button', color: 'emerald', x: 10, y: 20, width: 12, height: 16, isActive: true, linked: true },
            { id: 'b', label: 'Button', isActive: false, linked: true },
            { id: 'c', label: 'Intro', color: 'emerald', x: -5, isActive: false, linked: false },
          ],
        },
      }),
    );
  });

  it.each([
    [null, 'Untitled Project'],
    ['/home/me/Gala.orbld', 'Gala'],
    ['C:\\Shows\\Gala.orbld', 'Gala'],
    ['/shows/a.orbld.orbld', 'a.orbld'],
    ['/shows/.orbld', 'Untitled Project'],
    ['/shows/', 'Untitled Project'],
    ['/shows/plain', 'plain'],
  ])('the project name of %s is %s', (path, name) => {
    expect(projectName(path)).toBe(name);
  });
});

describe('ids and secrets', () => {
  it.each([
    [0.5, 'i'],
    [0.123456789, (0.123456789).toString(36).slice(2, 10)],
  ])('the instance id of random %s is %s (at most eight base-36 characters)', (r, id) => {
    expect(newInstanceId(() => r)).toBe(id);
    expect(id.length).toBeLessThanOrEqual(8);
  });

  it('a secret is 32 bytes in base64url without padding', () => {
    const s = newSecret((n) => new Uint8Array(n).fill(0xfb));
    expect(s).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(s).toContain('-');
    expect(s).toContain('_');
  });
});

describe('the address settings', () => {
  it.each([
    [checkCoordinator, 'built-in', { ok: true, value: BUILT_IN }],
    [checkCoordinator, ' ws://127.0.0.1:9100/ ', { ok: true, value: 'ws://127.0.0.1:9100' }],
    [checkCoordinator, 'wss://remote.example.org/orb/', { ok: true, value: 'wss://remote.example.org/orb' }],
    [checkCoordinator, 'http://127.0.0.1:9100', { ok: false, error: SETTING_ERRORS.coordinatorScheme }],
    [checkCoordinator, '127.0.0.1:9100', { ok: false, error: SETTING_ERRORS.coordinatorScheme }],
    [checkCoordinator, 'ws://u:p@host', { ok: false, error: SETTING_ERRORS.extras }],
    [checkCoordinator, 'ws://host/?x=1', { ok: false, error: SETTING_ERRORS.extras }],
    [checkCoordinator, 'ws://host/#x', { ok: false, error: SETTING_ERRORS.extras }],
    [checkCoordinator, '', { ok: false, error: SETTING_ERRORS.empty }],
    [checkCoordinator, 'not an address', { ok: false, error: SETTING_ERRORS.coordinatorScheme }],
    [checkCoordinator, 'ws://bad host:9100', { ok: false, error: SETTING_ERRORS.unreadable }],
    [checkCoordinator, `ws://h/${'a'.repeat(3000)}`, { ok: false, error: SETTING_ERRORS.tooLong }],
    [checkStateEndpoint, 'https://remote.example.org', { ok: true, value: 'https://remote.example.org' }],
    [checkStateEndpoint, 'http://[::1]:9100', { ok: true, value: 'http://[::1]:9100' }],
    [checkStateEndpoint, 'ws://127.0.0.1:9100', { ok: false, error: SETTING_ERRORS.endpointScheme }],
    [checkStateEndpoint, 'javascript:alert(1)', { ok: false, error: SETTING_ERRORS.endpointScheme }],
    [checkStateEndpoint, 'javascript://alert(1)', { ok: false, error: SETTING_ERRORS.endpointScheme }],
  ])('%o accepts or refuses %s', (check, text, result) => {
    expect(check(text)).toEqual(result);
  });

  it('reads missing or broken stored values as the built-in default', () => {
    const data = new Map([
      [REMOTE_KEYS.coordinator, 'ftp://nope'],
      [REMOTE_KEYS.stateEndpoint, 'http://10.0.0.2:9100'],
    ]);
    const store = { get: (k: string) => data.get(k as never) ?? null, set: async () => {} };
    expect(readSettings(store)).toEqual({ coordinator: BUILT_IN, stateEndpoint: 'http://10.0.0.2:9100' });
    data.clear();
    expect(readSettings(store)).toEqual({ coordinator: BUILT_IN, stateEndpoint: BUILT_IN });
  });
});
