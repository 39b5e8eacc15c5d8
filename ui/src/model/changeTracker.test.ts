// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue, doc, list, scene } from '../test/model';
import { actions } from './actions';
import { ChangeTracker } from './changeTracker';
import { sameJson } from './sameJson';
import { seconds } from './units';

describe('sameJson', () => {
  it.each([
    [{ a: 1, b: [1, 2] }, { a: 1, b: [1, 2] }],
    [{ a: 1, b: 2 }, { b: 2, a: 1 }],
    [{ a: 1, b: undefined }, { a: 1 }],
    [[1, undefined], [1, null]],
    [[1, 2], [1, 2, 3]],
    [{ a: [] }, { a: {} }],
    [0, -0],
    [NaN, null],
    ['1', 1],
    [null, {}],
    [{ a: { b: { c: [1, { d: 'x' }] } } }, { a: { b: { c: [1, { d: 'y' }] } } }],
    [{ a: 1 }, { a: 1, b: 2 }],
  ])('agrees with comparing JSON texts: %j vs %j', (a, b) => {
    expect(sameJson(a, b)).toBe(JSON.stringify(a) === JSON.stringify(b));
  });
});

describe('change detection', () => {
  const song = audioItem({ waveform: [0.1, 0.2] });
  const s = scene([cue({ mediaId: song.id })]);
  const start = doc({ lists: [list([s])], mediaLibrary: [song] });

  it('takes the first document as the saved state and is dirty exactly while a part differs', () => {
    const changes: boolean[] = [];
    const tracker = new ChangeTracker((d) => changes.push(d));
    tracker.update(start);
    expect(tracker.dirty).toBe(false);

    const moved = actions.updateCue.perform(start, { sceneId: s.id, cueId: s.cues[0].id, fields: { startTimeSeconds: seconds(2) } });
    tracker.update(moved);
    expect(tracker.dirty).toBe(true);

    // Moving it back gives new records with the saved content: clean again.
    tracker.update(actions.updateCue.perform(moved, { sceneId: s.id, cueId: s.cues[0].id, fields: { startTimeSeconds: seconds(0) } }));
    expect(tracker.dirty).toBe(false);
    expect(changes).toEqual([true, false]);
  });

  it('does not count a replacement with equal content, but counts a real one', () => {
    const tracker = new ChangeTracker();
    tracker.update(start);
    tracker.update(actions.updateMediaFile.perform(start, { id: song.id, fields: { waveform: [0.1, 0.2] } }));
    expect(tracker.dirty).toBe(false);
    tracker.update(actions.updateMediaFile.perform(start, { id: song.id, fields: { waveform: [0.1, 0.3] } }));
    expect(tracker.dirty).toBe(true);
  });

  it('stays dirty while another part is edited, and clean after saving', () => {
    const tracker = new ChangeTracker();
    tracker.update(start);
    const a = actions.updateConfig.perform(start, { name: 'X' });
    tracker.update(a);
    const b = actions.setSnappingConfig.perform(a, { time: true });
    tracker.update(b);
    expect(tracker.dirty).toBe(true);
    tracker.markSaved(b);
    expect(tracker.dirty).toBe(false);
    tracker.update(actions.updateConfig.perform(b, { name: 'X' }));
    expect(tracker.dirty).toBe(false);
  });
});
