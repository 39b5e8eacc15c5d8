import { describe, expect, it } from 'vitest';
import { isApplePlatform, keyHint, SHORTCUTS } from './keyHints';

describe('shortcut hints', () => {
  it.each([
    [{ platform: 'MacIntel' }, true],
    [{ platform: 'iPad' }, true],
    [{ platform: '', userAgentData: { platform: 'macOS' } }, true],
    [{ platform: 'Linux x86_64' }, false],
    [{ platform: 'Win32', userAgentData: { platform: 'Windows' } }, false],
    [{}, false],
  ])('%j is Apple: %s', (nav, apple) => {
    expect(isApplePlatform(nav)).toBe(apple);
  });

  it.each([
    ['open', '\u2318O', 'Ctrl+O'],
    ['save', '\u2318S', 'Ctrl+S'],
    ['saveAs', '\u21e7\u2318S', 'Ctrl+Shift+S'],
    ['undo', '\u2318Z', 'Ctrl+Z'],
    ['redo', '\u21e7\u2318Z', 'Ctrl+Shift+Z'],
  ] as const)('%s: %s on macOS, %s elsewhere', (name, mac, other) => {
    expect(keyHint(SHORTCUTS[name], true)).toBe(mac);
    expect(keyHint(SHORTCUTS[name], false)).toBe(other);
  });
});
