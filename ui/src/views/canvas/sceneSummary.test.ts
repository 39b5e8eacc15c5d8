import { describe, expect, it } from 'vitest';
import { mediaIndex } from '../../model';
import { audioItem, cue, dmxStatic, oscItem, scene } from '../../test/model';
import { sceneSummary } from './sceneSummary';

const song = audioItem({ id: 'song', duration: 30 });
const look = dmxStatic({ '0': 255 }, { id: 'look' });
const go = oscItem('/go', [], { id: 'go' });
const media = mediaIndex([song, look, go]);

describe('scene buttons on the canvas', () => {
  it('shows an empty scene as Empty and 00:01', () => {
    expect(sceneSummary(scene([]), media)).toEqual({ types: [], duration: '00:01' });
  });

  it('leaves out audio cues whose media item is missing', () => {
    const s = scene([cue({ type: 'audio', mediaId: 'gone', start: 0, duration: 90 })]);
    expect(sceneSummary(s, media)).toEqual({ types: [], duration: '00:01' });
  });

  it('counts DMX and OSC cues without looking for their items', () => {
    const s = scene([
      cue({ type: 'osc', mediaId: 'gone', start: 2, duration: 1 }),
      cue({ type: 'audio', mediaId: 'song', start: 0, duration: 30 }),
      cue({ type: 'dmx', mediaId: 'look', start: 5, duration: 40.25 }),
      cue({ type: 'audio', mediaId: 'song', start: 1, duration: 2 }),
    ]);
    expect(sceneSummary(s, media)).toEqual({ types: ['osc', 'audio', 'dmx'], duration: '00:45.25' });
  });

  it('shows the manual duration even when cues run longer', () => {
    const s = scene([cue({ type: 'audio', mediaId: 'song', start: 0, duration: 300 })], { durationMode: 'manual', manualDurationSeconds: 65.5 as never });
    expect(sceneSummary(s, media).duration).toBe('01:05.50');
  });
});
