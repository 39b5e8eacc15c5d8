// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { nativeMenuState } from './EditMenu';

describe('the native Edit menu', () => {
  it.each([
    [{ undo: 'Move Cue', redo: null }, false, { undo: 'Undo Move Cue', redo: 'Redo', canUndo: true, canRedo: false, textField: false }],
    [{ undo: null, redo: 'Trim Cue' }, false, { undo: 'Undo', redo: 'Redo Trim Cue', canUndo: false, canRedo: true, textField: false }],
    [{ undo: null, redo: null }, false, { undo: 'Undo', redo: 'Redo', canUndo: false, canRedo: false, textField: false }],
    // A focused text field: the items run its own text undo, unnamed and always on.
    [{ undo: 'Move Cue', redo: null }, true, { undo: 'Undo', redo: 'Redo', canUndo: true, canRedo: true, textField: true }],
  ])('shows %o (text field %s) as %o', (history, textField, expected) => {
    expect(nativeMenuState(history, textField)).toEqual(expected);
  });
});
