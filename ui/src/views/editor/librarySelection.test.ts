import { describe, expect, it } from 'vitest';
import { canRename, clickAudioItem, deleteEntryText, EMPTY_SELECTION, rightClickItem, type LibrarySelection } from './librarySelection';

const files = ['f1', 'f2', 'f3', 'f4', 'f5'];
const plain = { shift: false, command: false };
const shift = { shift: true, command: false };
const command = { shift: false, command: true };
const both = { shift: true, command: true };

describe('clicking audio files', () => {
  it('selects a range with Shift and adds one with Command+Shift', () => {
    let sel = clickAudioItem(EMPTY_SELECTION, 'f1', plain, files);
    sel = clickAudioItem(sel, 'f3', shift, files);
    expect(sel).toEqual({ ids: ['f1', 'f2', 'f3'], anchor: 'f1' });
    sel = clickAudioItem({ ids: ['f4'], anchor: 'f1' }, 'f5', both, files);
    expect(sel).toEqual({ ids: ['f4', 'f1', 'f2', 'f3', 'f5'], anchor: 'f1' });
  });

  it('selects the range backwards from the anchor', () => {
    expect(clickAudioItem({ ids: ['f4'], anchor: 'f4' }, 'f2', shift, files).ids).toEqual(['f2', 'f3', 'f4']);
  });

  it('leaves the selection when the anchor is not an audio file', () => {
    const sel: LibrarySelection = { ids: ['x'], anchor: 'live-1' };
    expect(clickAudioItem(sel, 'f2', shift, files)).toBe(sel);
  });

  it('toggles with Command and moves the anchor', () => {
    let sel = clickAudioItem(EMPTY_SELECTION, 'f1', command, files);
    sel = clickAudioItem(sel, 'f3', command, files);
    expect(sel).toEqual({ ids: ['f1', 'f3'], anchor: 'f3' });
    expect(clickAudioItem(sel, 'f1', command, files)).toEqual({ ids: ['f3'], anchor: 'f1' });
  });

  it('treats Shift without an anchor like a click that keeps the anchor empty', () => {
    expect(clickAudioItem(EMPTY_SELECTION, 'f2', shift, files)).toEqual({ ids: ['f2'], anchor: null });
    expect(clickAudioItem(EMPTY_SELECTION, 'f2', both, files)).toEqual({ ids: ['f2'], anchor: null });
  });

  it('selects just the item on a plain click', () => {
    expect(clickAudioItem({ ids: ['f1', 'f2'], anchor: 'f1' }, 'f4', plain, files)).toEqual({ ids: ['f4'], anchor: 'f4' });
  });
});

describe('right-clicking and the menu', () => {
  it('keeps a selection that holds the audio file, else selects just it', () => {
    const sel: LibrarySelection = { ids: ['f1', 'f2', 'f3'], anchor: 'f1' };
    expect(rightClickItem(sel, 'f2', true)).toBe(sel);
    expect(rightClickItem(sel, 'f5', true)).toEqual({ ids: ['f5'], anchor: 'f5' });
    expect(rightClickItem(sel, 'osc', false)).toEqual({ ids: ['osc'], anchor: 'f1' });
  });

  it('offers Rename only for one item and counts the files to delete', () => {
    expect(deleteEntryText(1)).toBe('Delete File');
    expect(deleteEntryText(3)).toBe('Delete 3 Files');
    expect(canRename({ ids: ['a'], anchor: null })).toBe(true);
    expect(canRename({ ids: ['a', 'b', 'c'], anchor: null })).toBe(false);
  });
});
