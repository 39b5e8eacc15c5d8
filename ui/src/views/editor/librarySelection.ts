// Selecting items in the media library: clicks on audio files with Shift and
// Command/Control, right-clicks, and the context menu's entries.

export interface LibrarySelection {
  /** Selected item ids in the order they were selected. */
  readonly ids: readonly string[];
  /** The item last clicked without Shift. */
  readonly anchor: string | null;
}

export const EMPTY_SELECTION: LibrarySelection = { ids: [], anchor: null };

export interface ClickModifiers {
  readonly shift: boolean;
  /** Command on macOS, Control elsewhere (either counts). */
  readonly command: boolean;
}

/**
 * A click on an audio file. `audioIds` are the library's audio files in
 * library order. Shift with an anchor selects the range from the anchor (when
 * the anchor is an audio file), added to the selection with Command/Control
 * too; Command/Control alone toggles the item; a plain click selects just it.
 */
export function clickAudioItem(sel: LibrarySelection, id: string, mods: ClickModifiers, audioIds: readonly string[]): LibrarySelection {
  if (mods.shift && sel.anchor !== null) {
    const from = audioIds.indexOf(sel.anchor);
    const to = audioIds.indexOf(id);
    if (from < 0 || to < 0) return sel;
    const range = audioIds.slice(Math.min(from, to), Math.max(from, to) + 1);
    if (!mods.command) return { ids: range, anchor: sel.anchor };
    const ids = [...sel.ids];
    for (const r of range) if (!ids.includes(r)) ids.push(r);
    return { ids, anchor: sel.anchor };
  }
  const anchor = mods.shift ? sel.anchor : id;
  if (mods.command) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    return { ids, anchor };
  }
  return { ids: [id], anchor };
}

/** Right-click: an unselected audio file becomes the selection and the anchor; other kinds become the selection. */
export function rightClickItem(sel: LibrarySelection, id: string, isAudioFile: boolean): LibrarySelection {
  if (!isAudioFile) return { ids: [id], anchor: sel.anchor };
  if (sel.ids.includes(id)) return sel;
  return { ids: [id], anchor: id };
}

/** The context menu's delete entry: "Delete File" or "Delete 3 Files". */
export function deleteEntryText(count: number): string {
  return count > 1 ? `Delete ${count} Files` : 'Delete File';
}

/** "Rename" is offered only while at most one item is selected. */
export const canRename = (sel: LibrarySelection) => sel.ids.length <= 1;
