// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue, dmxStatic, oscItem, scene } from '../test/model';
import {
  canvasSceneDuration,
  cueDisplayName,
  cueFromMedia,
  cueTypeForMedia,
  lowestFreeLayer,
  mediaIndex,
  MISSING_LINK_NAME,
  sceneDuration,
} from './queries';
import { seconds } from './units';

describe('cue display name', () => {
  const intro = audioItem({ name: 'Intro' });
  const media = mediaIndex([intro]);

  it('numbers the uses of one item by start time, whatever the array order', () => {
    const c = [cue({ mediaId: intro.id, start: 8 }), cue({ mediaId: intro.id, start: 0 }), cue({ mediaId: intro.id, start: 4 })];
    const s = scene(c);
    expect(c.map((x) => cueDisplayName(x, s, media))).toEqual(['Intro (3)', 'Intro', 'Intro (2)']);
  });

  it('keeps the array order for equal starts and ignores cues of other items', () => {
    const other = cue({ mediaId: 'other', start: 0 });
    const a = cue({ mediaId: intro.id, start: 2 });
    const b = cue({ mediaId: intro.id, start: 2 });
    const s = scene([other, b, a]);
    expect([cueDisplayName(b, s, media), cueDisplayName(a, s, media)]).toEqual(['Intro', 'Intro (2)']);
  });

  it('names a cue whose item was removed a missing link', () => {
    const c = cue({ mediaId: 'gone' });
    expect(cueDisplayName(c, scene([c]), media)).toBe(MISSING_LINK_NAME);
  });
});

describe('scene duration', () => {
  const song = audioItem();
  const media = mediaIndex([song]);
  it.each([
    ['no cues', scene(), 1, 1],
    ['cues ending at 0.4', scene([cue({ mediaId: song.id, duration: 0.4 })]), 1, 1],
    ['the furthest end, disabled cues included', scene([cue({ mediaId: song.id, start: 2, duration: 3 }), cue({ mediaId: song.id, start: 10, duration: 5, isEnabled: false })]), 15, 15],
    ['an audio cue with missing media (editor counts it, canvas does not)', scene([cue({ mediaId: 'gone', start: 5, duration: 5 })]), 10, 1],
    ['a DMX cue with missing media (both count it)', scene([cue({ mediaId: 'gone', type: 'dmx', start: 5, duration: 5 })]), 10, 10],
    ['manual mode', scene([cue({ mediaId: song.id, duration: 30 })], { durationMode: 'manual', manualDurationSeconds: seconds(12) }), 12, 12],
    ['manual mode below 1 s', scene([], { durationMode: 'manual', manualDurationSeconds: seconds(0.2) }), 1, 1],
    ['manual mode without a value', scene([cue({ mediaId: song.id, duration: 7 })], { durationMode: 'manual' }), 7, 7],
  ])('%s', (_name, s, editor, canvas) => {
    expect(sceneDuration(s)).toBe(editor);
    expect(canvasSceneDuration(s, media)).toBe(canvas);
  });
});

describe('placing cues', () => {
  it.each([
    ['audio', 'audio'],
    ['live_input', 'audio'],
    ['dmx_static', 'dmx'],
    ['dmx_sequence', 'dmx'],
    ['osc_message', 'osc'],
  ] as const)('a %s item gives a %s cue', (media, type) => expect(cueTypeForMedia(media)).toBe(type));

  it('gives each kind its default length', () => {
    const s = scene();
    const live = { id: 'audio-in-0', name: 'Mic', type: 'live_input', path: 'audio-in-0' } as const;
    expect(cueFromMedia(audioItem({ duration: 42 }), s, seconds(0), 'c').durationSeconds).toBe(42);
    expect(cueFromMedia(audioItem({ duration: 0 }), s, seconds(0), 'c').durationSeconds).toBe(10);
    expect(cueFromMedia(live, s, seconds(0), 'c').durationSeconds).toBe(10);
    expect(cueFromMedia(dmxStatic({}), s, seconds(0), 'c').durationSeconds).toBe(10);
    expect(cueFromMedia(oscItem(), s, seconds(0), 'c')).toEqual({ id: 'c', mediaId: expect.any(String), type: 'osc', startTimeSeconds: 0, durationSeconds: 1, trackLayer: 0 });
  });

  it('takes the lowest row where the new cue overlaps no cue of its type', () => {
    const base = cue({ start: 0, duration: 8 });
    const cues = [base, cue({ start: 0, duration: 20, type: 'dmx' })];
    expect(lowestFreeLayer(cues, 'audio', seconds(5), seconds(10))).toBe(1);
    expect(lowestFreeLayer(cues, 'audio', seconds(8), seconds(10))).toBe(0);
    expect(lowestFreeLayer([...cues, cue({ start: 6, duration: 2, trackLayer: 1 })], 'audio', seconds(5), seconds(10))).toBe(2);
    expect(lowestFreeLayer(cues, 'audio', seconds(5), seconds(10), base.id)).toBe(0);
  });
});
