import { describe, expect, it, vi } from 'vitest';
import { MALFORMED_ANSWER } from './answer';
import { createDesktopBridge, NO_REPLY, type EventTarget } from './desktop';

describe('desktop bridge', () => {
  it('posts the request as JSON text', async () => {
    const postMessage = vi.fn(async () => '{"ok":null}');
    const bridge = createDesktopBridge({ postMessage }, {});
    await bridge.invoke('send_dmx', { universe: 1 });
    expect(JSON.parse(postMessage.mock.calls[0][0 as never])).toEqual({ cmd: 'send_dmx', args: { universe: 1 } });
  });

  it.each([
    ['a JSON text result', async () => '{"ok":{"a":1}}', { resolves: { a: 1 } }],
    ['a null result', async () => '{"ok":null}', { resolves: null }],
    ['a parsed object', async () => ({ ok: 'x' }), { resolves: 'x' }],
    ['an error answer', async () => '{"err":"Already recording."}', { rejects: 'Already recording.' }],
    ['a rejected reply', async () => Promise.reject(new Error('handler failed')), { rejects: 'handler failed' }],
    ['a reply that is not JSON', async () => 'garbage', { rejects: MALFORMED_ANSWER }],
    ['a reply without ok or err', async () => '{}', { rejects: MALFORMED_ANSWER }],
    ['no reply at all', () => undefined, { rejects: NO_REPLY }],
  ])('settles %s', async (_name, reply, outcome) => {
    const bridge = createDesktopBridge({ postMessage: reply as () => unknown }, {});
    const p = bridge.invoke('cmd');
    if ('resolves' in outcome) await expect(p).resolves.toEqual(outcome.resolves);
    else await expect(p).rejects.toBe(outcome.rejects);
  });

  it('takes events from window.__orbeluneEvent to the listeners', () => {
    const target: EventTarget = {};
    const bridge = createDesktopBridge({ postMessage: async () => '{"ok":null}' }, target);
    const seen = vi.fn();
    const stop = bridge.listen('log_message', seen);
    target.__orbeluneEvent!('log_message', { message: 'hi' });
    target.__orbeluneEvent!('other', 1);
    stop();
    target.__orbeluneEvent!('log_message', { message: 'after' });
    expect(seen.mock.calls).toEqual([[{ message: 'hi' }]]);
  });
});
