import { describe, expect, it } from 'vitest';
import { COMMAND, call } from './commands';

describe('the command table', () => {
  it('names each command once', () => {
    const names = Object.values(COMMAND);
    expect(new Set(names).size).toBe(names.length);
  });

  it('calls through the given invoke with the name and arguments as given', async () => {
    const seen: unknown[] = [];
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      seen.push([cmd, args]);
      return 'v' as T;
    };
    await expect(call(invoke, COMMAND.windowExists, { label: 'main' })).resolves.toBe('v');
    expect(seen).toEqual([['shell:window_exists', { label: 'main' }]]);
  });
});
