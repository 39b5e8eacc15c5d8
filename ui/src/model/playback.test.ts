// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue } from '../test/model';
import { defaultDocument } from './defaults';
import { cueFades, MAX_FADE_SECS, playAudioArgs, stopAllArgs } from './playback';
import type { CueSettings } from './records';
import { seconds } from './units';

describe('fades sent with play_audio', () => {
  it.each<[string, number, CueSettings, { fadeIn?: number; fadeOut?: number; fadeCurve: string }, boolean]>([
    ['fade-in only', 10, { fade_in: 2 }, { fadeIn: 2, fadeCurve: 'linear' }, false],
    ['both, equal power', 10, { fade_in: 2, fade_out: 3, fade_curve: 'equal_power' }, { fadeIn: 2, fadeOut: 3, fadeCurve: 'equal_power' }, false],
    ['an unknown curve plays linear', 10, { fade_out: 1, fade_curve: 'cosine' }, { fadeOut: 1, fadeCurve: 'linear' }, false],
    ['negative is 0', 10, { fade_in: -4 }, { fadeIn: 0, fadeCurve: 'linear' }, true],
    ['NaN is 0', 10, { fade_out: Number.NaN }, { fadeOut: 0, fadeCurve: 'linear' }, true],
    ['longer than the cue is the cue', 4, { fade_in: 9 }, { fadeIn: 4, fadeCurve: 'linear' }, true],
    ['overlap shortens the fade-out', 5, { fade_in: 3, fade_out: 4 }, { fadeIn: 3, fadeOut: 2, fadeCurve: 'linear' }, true],
    ['fade-in filling the cue leaves no fade-out', 5, { fade_in: 7, fade_out: 1 }, { fadeIn: 5, fadeOut: 0, fadeCurve: 'linear' }, true],
    ['at most an hour', 2 * MAX_FADE_SECS, { fade_out: 2 * MAX_FADE_SECS }, { fadeOut: MAX_FADE_SECS, fadeCurve: 'linear' }, true],
    ['a zero-length cue has no fades', 0, { fade_in: 1, fade_out: 1 }, { fadeIn: 0, fadeOut: 0, fadeCurve: 'linear' }, true],
  ])('%s', (_name, duration, settings, expected, clamped) => {
    const clip = cue({ duration, settings });
    const args = playAudioArgs('dev', audioItem(), clip, seconds(0), seconds(duration), seconds(1.5));
    const fadeKeys = Object.fromEntries(Object.entries(args).filter(([k]) => k.startsWith('fade')));
    expect(fadeKeys).toEqual(expected);
    expect(args.cueOffsetSecs).toBe(1.5);
    expect(cueFades(clip).clamped).toBe(clamped);
  });

  it('a cue without fade times sends no fade arguments, curve or not', () => {
    for (const settings of [undefined, { volume: 50 }, { fade_curve: 'equal_power' }]) {
      const args = playAudioArgs('dev', audioItem(), cue({ settings }), seconds(0), seconds(10), seconds(3));
      expect(Object.keys(args).filter((k) => k.startsWith('fade') || k === 'cueOffsetSecs')).toEqual([]);
    }
  });
});

describe('stop_all_audio', () => {
  it.each<[string, number | undefined, Record<string, unknown>]>([
    ['no stop fade', undefined, {}],
    ['0 stops at once', 0, {}],
    ['negative stops at once', -1, {}],
    ['a fade', 2.5, { fade: 2.5 }],
    ['at most an hour', 1e9, { fade: MAX_FADE_SECS }],
  ])('%s', (_name, stopFadeSeconds, expected) => {
    const doc = defaultDocument();
    expect(stopAllArgs({ ...doc, audioConfig: { ...doc.audioConfig, stopFadeSeconds } })).toEqual(expected);
  });
});
