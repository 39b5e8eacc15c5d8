// The shortcut hints the page's menus show: the key symbols of macOS there,
// "Ctrl+" and "Shift+" elsewhere. Either modifier works on every system; the
// hint shows the one the keyboard in front of the user has.

export interface KeyChord {
  /** The key's letter, upper case: "S". */
  readonly key: string;
  readonly shift?: boolean;
}

/** Whether the page runs on macOS (or another Apple system). */
export function isApplePlatform(nav: { platform?: string; userAgentData?: { platform?: string } } = navigator): boolean {
  const platform = nav.userAgentData?.platform || nav.platform || '';
  return /^(mac|iphone|ipad|ipod)/i.test(platform);
}

/** "⇧⌘S" on macOS, "Ctrl+Shift+S" elsewhere. */
export function keyHint(chord: KeyChord, apple: boolean = isApplePlatform()): string {
  if (apple) return `${chord.shift ? '\u21e7' : ''}\u2318${chord.key}`;
  return `Ctrl+${chord.shift ? 'Shift+' : ''}${chord.key}`;
}

export const SHORTCUTS = {
  open: { key: 'O' },
  save: { key: 'S' },
  saveAs: { key: 'S', shift: true },
  undo: { key: 'Z' },
  redo: { key: 'Z', shift: true },
} as const satisfies Record<string, KeyChord>;
