import { describe, expect, it } from 'vitest';
import { mediaIndex, MISSING_LINK_NAME } from '../../model';
import { audioItem, cue, dmxSequence, dmxStatic } from '../../test/model';
import { cueBadges, displayNames, dmxPreviewPath, mediaDrawLength, waveformPath, waveformResolution } from './cueDrawing';

describe('display names', () => {
  it('numbers uses of one item by start time, whatever the array order, and names missing links', () => {
    const intro = audioItem({ id: 'intro', name: 'Intro' });
    const cues = [
      cue({ id: 'c3', mediaId: 'intro', start: 20 }),
      cue({ id: 'c1', mediaId: 'intro', start: 0 }),
      cue({ id: 'gone', mediaId: 'deleted', start: 5 }),
      cue({ id: 'c2', mediaId: 'intro', start: 10 }),
    ];
    const names = displayNames(cues, mediaIndex([intro]));
    expect([names.get('c1'), names.get('c2'), names.get('c3'), names.get('gone')]).toEqual(['Intro', 'Intro (2)', 'Intro (3)', MISSING_LINK_NAME]);
  });
});

describe('badges', () => {
  it('shows the enabled effects and the DMX channel, 1-based', () => {
    const look = dmxStatic({ '4': 200 }, { dmxActiveChannels: [4, 9] });
    expect(cueBadges(cue({ settings: { eq_enabled: true, gate_enabled: false, comp_enabled: true } }), undefined)).toEqual(['EQ', 'COMP']);
    expect(cueBadges(cue({ type: 'dmx' }), look)).toEqual(['CH 5']);
    expect(cueBadges(cue({ type: 'dmx', settings: { view_channel: 9 } }), look)).toEqual(['CH 10']);
    expect(cueBadges(cue({ type: 'dmx' }), undefined)).toEqual([]);
  });
});

describe('the waveform', () => {
  it('draws the outline at 50 ∓ min(1.2, v·g)·50, top edge forward and bottom edge back', () => {
    expect(waveformPath([0, 0.5, 1], 1, 100)).toBe('M0 50L1 25L2 0L2 100L1 75L0 50Z');
    // Twice the volume pushes the loud bin past full scale, into the red, but no further than 1.2.
    expect(waveformPath([0, 0.5, 1], 2, 100)).toBe('M0 50L1 0L2 -10L2 110L1 100L0 50Z');
  });

  it('reduces long waveforms to the peak of each column', () => {
    const wave = Array.from({ length: 60000 }, (_, i) => (i === 31234 ? 1 : 0.1));
    const path = waveformPath(wave, 1, 4);
    expect(path.split('L')).toHaveLength(8);
    expect(path).toContain(' 0L'); // the column holding the single peak reaches the top
    expect(waveformResolution(900)).toBe(1024);
    expect(waveformResolution(0)).toBe(2);
    expect(waveformResolution(1e7)).toBe(4096);
  });

  it('draws only the bins the cue shows', () => {
    const wave = [0, 0.2, 0.4, 0.6, 0.8, 1];
    expect(waveformPath(wave, 1, 100, 2, 4)).toBe('M2 30L3 20L3 80L2 70Z');
    expect(waveformPath(wave, 1, 100, 5, 99)).toBe('M5 0L5 100Z');
    expect(waveformPath(wave, 1, 100, 7, 9)).toBe('');
  });

  it('draws nothing for an empty waveform and survives junk values', () => {
    expect(waveformPath([], 1, 10)).toBe('');
    expect(() => waveformPath([Number.NaN, -1, 5] as number[], 1, 10)).not.toThrow();
  });

  it('stretches to the item duration, or the cue duration when the item has none', () => {
    expect(mediaDrawLength(cue({ duration: 4 }), audioItem({ duration: 12 }))).toBe(12);
    expect(mediaDrawLength(cue({ duration: 4 }), audioItem({ duration: 0 }))).toBe(4);
    expect(mediaDrawLength(cue({ duration: -1 }), undefined)).toBe(0);
  });
});

describe('the DMX preview', () => {
  it('draws a static look as a level line', () => {
    expect(dmxPreviewPath(dmxStatic({ '2': 55 }), 2, 10)).toBe('M0 200H1000');
    expect(dmxPreviewPath(dmxStatic({}), 2, 10)).toBe('M0 255H1000');
  });

  it('draws a sequence from (0, 255) through every frame at its time', () => {
    const seq = dmxSequence([
      [0, { '0': 0 }],
      [500, { '0': 255 }],
      [1000, {}],
    ]);
    expect(dmxPreviewPath(seq, 0, 1)).toBe('M0 255L0 255L500 0L1000 255');
    // Only the frames around the shown part: from 600 ms on, the line starts at the frame before (500 ms).
    expect(dmxPreviewPath(seq, 0, 1, 600, 900)).toBe('M500 0L1000 255');
    // A zero length from an old file draws over one second instead of dividing by zero.
    expect(dmxPreviewPath(seq, 0, 0)).toBe('M0 255L0 255L500 0L1000 255');
  });
});
