// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audioItem, cue, dmxSequence, dmxStatic, oscItem, playableDoc, RecordingSink, scene } from '../test/model';
import { actions } from './actions';
import { ManualClock } from './clock';
import { createDocumentStore } from './documentStore';
import { EditorPlayer } from './editorPlayer';
import { METER_EVENT, PLAYHEAD_EVENT } from './playback';
import type { MediaItem, Scene, ShowDocument } from './records';
import { seconds } from './units';

const FRAME = 1000 / 60;

function setup(s: Scene, media: MediaItem[] = [], parts: Partial<ShowDocument> = {}) {
  const store = createDocumentStore(playableDoc(s, media, parts));
  store.getState().setActiveScene(s.id);
  const rec = new RecordingSink();
  const clock = new ManualClock();
  const events: [string, number][] = [];
  const player = new EditorPlayer({ store, sink: rec.sink, clock, broadcast: (name, detail) => events.push([name, detail]) });
  const dmxSends = () => rec.of('send_dmx').map((a) => a.data as number[]);
  const withoutDmx = () => rec.names().filter((n) => n !== 'send_dmx');
  return { store, rec, clock, events, player, dmxSends, withoutDmx };
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

describe('starting audio', () => {
  it.each([
    ['no media offset', undefined, 2],
    ['a media offset of 1.5 s', 1.5, 3.5],
  ])('resumes inside a clip with the right offset and duration (%s)', (_name, mediaOffset, offset) => {
    const song = audioItem();
    const clip = cue({ mediaId: song.id, start: 4, duration: 10, mediaOffsetSeconds: mediaOffset === undefined ? undefined : seconds(mediaOffset) });
    const { player, rec, clock } = setup(scene([clip]), [song]);
    player.seek(seconds(6));
    rec.clear();
    player.play();
    expect(rec.of('play_audio')).toEqual([
      { deviceId: 'audio-out-0', filePath: song.path, sessionId: clip.id, offsetSecs: offset, durationSecs: 8, volume: 1 },
    ]);
    clock.runFrames(10);
    expect(rec.of('play_audio')).toHaveLength(1);
  });

  it('tells the core how far into a fading cue it starts: mid-cue on play, 0 on the frame that reaches it', () => {
    const song = audioItem();
    const fading = cue({ mediaId: song.id, start: 4, duration: 10, settings: { fade_in: 3, fade_out: 20, fade_curve: 'equal_power' } });
    const later = cue({ mediaId: song.id, start: 6.1, duration: 2, settings: { fade_out: 1 } });
    const { player, rec, clock } = setup(scene([fading, later]), [song]);
    player.seek(seconds(6));
    rec.clear();
    player.play();
    clock.runFrames(10);
    expect(rec.of('play_audio')).toEqual([
      expect.objectContaining({ sessionId: fading.id, offsetSecs: 2, durationSecs: 8, cueOffsetSecs: 2, fadeIn: 3, fadeOut: 7, fadeCurve: 'equal_power' }),
      expect.objectContaining({ sessionId: later.id, offsetSecs: 0, durationSecs: 2, cueOffsetSecs: 0, fadeOut: 1, fadeCurve: 'linear' }),
    ]);
  });

  it('Stop fades the audio out over the patch stop fade; seeking and pausing still stop at once', () => {
    const { player, rec, store } = setup(scene([cue({ duration: 5 })]));
    store.getState().dispatch(actions.updateAudioConfig, { stopFadeSeconds: 2 });
    player.play();
    player.pause();
    player.play();
    player.seek(seconds(1));
    expect(rec.of('stop_all_audio')).toEqual([{}, {}]);
    rec.clear();
    player.play();
    player.stop();
    expect(rec.of('stop_all_audio')).toEqual([{ fade: 2 }]);
  });

  it('starts a clip from its media offset on the first frame that reaches it, once', () => {
    const song = audioItem();
    const clip = cue({
      mediaId: song.id,
      start: 0.1,
      duration: 2,
      mediaOffsetSeconds: seconds(0.25),
      settings: { volume: 150, pan: -20, eq_enabled: true, gate_enabled: false, comp_enabled: true, gate: { threshold: -40, attack: 10, hold: 50, release: 200 } },
    });
    const { player, rec, clock } = setup(scene([clip]), [song]);
    player.play();
    expect(rec.of('play_audio')).toEqual([]);
    clock.runFrames(6);
    expect(rec.of('play_audio')).toEqual([
      {
        deviceId: 'audio-out-0',
        filePath: song.path,
        sessionId: clip.id,
        offsetSecs: 0.25,
        durationSecs: 2,
        volume: 1.5,
        pan: -20,
        eqEnabled: true,
        gateEnabled: false,
        gate: { threshold: -40, attack: 10, hold: 50, release: 200 },
        compEnabled: true,
      },
    ]);
    clock.runFrames(30);
    expect(rec.of('play_audio')).toHaveLength(1);
  });

  it('skips disabled cues, missing media and audio without an output device', () => {
    const song = audioItem();
    const cues = [cue({ mediaId: song.id, isEnabled: false }), cue({ mediaId: 'gone' }), cue({ mediaId: song.id, start: 0.5 })];
    const { player, rec, clock, store } = setup(scene(cues), [song]);
    player.play();
    clock.runFrames(5);
    expect(rec.of('play_audio')).toEqual([]);
    // The output is read afresh: once it is set, the cue that has not started yet plays.
    store.getState().dispatch(actions.setPatch, { framework: 'audio', deviceId: null });
    clock.runFrames(30);
    expect(rec.of('play_audio')).toEqual([]);
    store.getState().dispatch(actions.updateAudioConfig, { masterOutput: 'audio-out-3' });
    clock.runFrames(1);
    expect(rec.of('play_audio').map((a) => [a.deviceId, a.sessionId])).toEqual([['audio-out-3', cues[2].id]]);
  });

  it('finds the cues under the playhead among many, in array order, a long early cue and a NaN start included', () => {
    const song = audioItem();
    const many = Array.from({ length: 300 }, (_, i) => cue({ id: `c${i}`, mediaId: song.id, start: 1000 - i * 3, duration: 2 }));
    // Starting in the same frame, out of start order; a long cue from 0; a NaN start counts as always under the playhead.
    const late = cue({ id: 'late', mediaId: song.id, start: 0.006, duration: 1 });
    const early = cue({ id: 'early', mediaId: song.id, start: 0.005, duration: 1 });
    const long = cue({ id: 'long', mediaId: song.id, start: 0, duration: 5000 });
    const broken = cue({ id: 'nan', mediaId: song.id, start: Number.NaN, duration: 1 });
    const { player, rec, clock } = setup(scene([...many, late, long, early, broken]), [song]);
    player.play();
    clock.runFrames(3);
    expect(rec.of('play_audio').map((a) => a.sessionId)).toEqual(['long', 'nan', 'late', 'early']);
    player.seek(seconds(997.5));
    rec.clear();
    player.play();
    expect(rec.of('play_audio').map((a) => a.sessionId)).toEqual(['c1', 'long', 'nan']);
  });

  it('starts a cue again when playing starts again inside it', () => {
    const song = audioItem();
    const clip = cue({ mediaId: song.id, duration: 5 });
    const { player, rec, clock } = setup(scene([clip]), [song]);
    player.play();
    clock.runFrames(60);
    player.pause();
    player.play();
    const [first, second] = rec.of('play_audio');
    expect(first.offsetSecs).toBe(0);
    expect(second.offsetSecs).toBeCloseTo(1, 5);
    expect(second.durationSecs).toBeCloseTo(4, 5);
  });
});

describe('OSC cues', () => {
  it.each([
    [8000, 8000],
    [0, 8000],
    [9001, 9001],
  ])('fire once to the OSC destination (send port %s → %s)', (sendPort, port) => {
    const msg = oscItem('/lx/go', [{ type: 'int', value: 1 }]);
    const bare = oscItem('/none', [], { oscMessageData: undefined });
    const c = cue({ mediaId: msg.id, type: 'osc', start: 0.2, duration: 1 });
    const { player, rec, clock } = setup(scene([c, cue({ mediaId: bare.id, type: 'osc', start: 0.2, duration: 1 })]), [msg, bare], {
      oscConfig: { connectionType: 'UDP', host: '10.0.0.5', sendPort, receivePort: 9000 },
    });
    player.play();
    clock.runFrames(60);
    expect(rec.of('send_osc_message')).toEqual([{ host: '10.0.0.5', port, address: '/lx/go', args: [{ type: 'int', value: 1 }] }]);
  });

  it('sends an OSC cue when playing starts within its second', () => {
    const msg = oscItem('/go', []);
    const c = cue({ mediaId: msg.id, type: 'osc', start: 2, duration: 1 });
    const { player, rec } = setup(scene([c]), [msg]);
    player.seek(seconds(2.9));
    player.play();
    expect(rec.of('send_osc_message')).toEqual([{ host: '127.0.0.1', port: 8000, address: '/go', args: [] }]);
  });
});

describe('the end of a scene', () => {
  it('stops a scene without cues after 1 second with the playhead at 1', () => {
    const { player, rec, clock, events } = setup(scene());
    const transport = vi.fn();
    player.subscribe(transport);
    player.play();
    clock.runFrames(59);
    expect(player.playing).toBe(true);
    clock.runFrames(2);
    expect(player.playing).toBe(false);
    expect(player.playhead).toBe(1);
    expect(rec.of('stop_all_audio')).toHaveLength(1);
    expect(events.filter(([n]) => n === PLAYHEAD_EVENT).every(([, t]) => t < 1)).toBe(true);
    expect(transport).toHaveBeenCalledTimes(2); // started and stopped, not once per frame
    expect(clock.pendingFrames).toBe(0);
  });

  it('jumps a looping scene to 0, stops all audio and starts the cues at 0 again 10 ms later', () => {
    const song = audioItem();
    const clip = cue({ mediaId: song.id, start: 0, duration: 1 });
    const { player, rec, clock, withoutDmx } = setup(scene([clip], { isLooping: true }), [song]);
    player.play();
    let frames = 0;
    while (player.playing && frames++ < 100) clock.frame(FRAME);
    expect(frames).toBe(60);
    expect(player.playhead).toBe(0);
    expect(withoutDmx()).toEqual(['play_audio', 'stop_all_audio']);
    clock.advance(9);
    expect(player.playing).toBe(false);
    clock.advance(1);
    expect(player.playing).toBe(true);
    expect(withoutDmx()).toEqual(['play_audio', 'stop_all_audio', 'play_audio']);
    expect(rec.of('play_audio')[1]).toMatchObject({ offsetSecs: 0, durationSecs: 1 });
  });

  it('does not restart a loop that was paused in its 10 ms pause', () => {
    const { player, clock } = setup(scene([], { isLooping: true }));
    player.play();
    while (player.playing) clock.frame(FRAME);
    expect(clock.pendingTimers).toBe(1);
    player.stop();
    expect(clock.pendingTimers).toBe(0);
    clock.advance(50);
    expect(player.playing).toBe(false);
  });
});

describe('DMX output', () => {
  it('merges overlapping cues, the highest level winning', () => {
    const a = dmxStatic({ 0: 100, 5: 7 });
    const b = dmxStatic({ 0: 200, 1: 50 });
    const { player, dmxSends } = setup(scene([cue({ mediaId: a.id, type: 'dmx' }), cue({ mediaId: b.id, type: 'dmx', trackLayer: 1 })]), [a, b]);
    player.seek(seconds(1));
    const frame = dmxSends().at(-1)!;
    expect(frame).toHaveLength(512);
    expect(frame.slice(0, 6)).toEqual([200, 50, 0, 0, 0, 7]);
  });

  it.each([
    [0.05, 10],
    [0.051, 20],
    [0, 10],
    [0.1, 20],
    [0.5, 20],
  ])('samples a sequence at %s s as the nearest frame (level %s)', (t, level) => {
    const seq = dmxSequence([
      [0, { 0: 10 }],
      [100, { 0: 20 }],
    ]);
    const { player, dmxSends } = setup(scene([cue({ mediaId: seq.id, type: 'dmx', duration: 5 })]), [seq]);
    player.seek(seconds(t));
    expect(dmxSends().at(-1)![0]).toBe(level);
  });

  it('takes the media offset into account when sampling a sequence', () => {
    const seq = dmxSequence([
      [0, { 3: 1 }],
      [1000, { 3: 2 }],
      [2000, { 3: 3 }],
    ]);
    const { player, dmxSends } = setup(scene([cue({ mediaId: seq.id, type: 'dmx', start: 1, mediaOffsetSeconds: seconds(1) })]), [seq]);
    player.seek(seconds(2));
    expect(dmxSends().at(-1)![3]).toBe(3);
  });

  it.each([
    [1000 / 60, 20, 10],
    [22, 20, 10],
    [23, 20, 20],
    [11, 21, 7],
  ])('sends at most every 22 ms while playing (frames of %s ms: %s frames, %s sends)', (dt, frames, sends) => {
    const look = dmxStatic({ 0: 255 });
    const { player, rec, clock, dmxSends } = setup(scene([cue({ mediaId: look.id, type: 'dmx' })]), [look]);
    player.play();
    rec.clear();
    clock.runFrames(frames, dt);
    expect(dmxSends()).toHaveLength(sends);
  });

  it('fades to black over the fade time after the last cue ends, and blacks out at once when scrubbed', () => {
    const look = dmxStatic({ 0: 200, 1: 100 });
    const { player, rec, clock } = setup(
      scene([cue({ mediaId: look.id, type: 'dmx', duration: 1 })], { durationMode: 'manual', manualDurationSeconds: seconds(10) }),
      [look],
      { lightingConfig: { inputs: [], output: null, emptyTimelineBehavior: 'blackout', blackoutFadeTime: seconds(2) } },
    );
    player.play();
    const sends: { t: number; level: number }[] = [];
    for (let i = 0; i < 240; i++) {
      rec.clear();
      clock.frame(FRAME);
      const sent = rec.of('send_dmx');
      if (sent.length) sends.push({ t: player.playhead, level: (sent[0].data as number[])[0] });
    }
    const during = sends.filter((s) => s.t < 1);
    expect(during.every((s) => s.level === 200)).toBe(true);
    const after = sends.filter((s) => s.t >= 1);
    const t0 = after[0].t;
    expect(after[0].level).toBe(200);
    for (const s of after) {
      const expected = s.t - t0 >= 2 ? 0 : 200 * (1 - (s.t - t0) / 2);
      expect(Math.abs(s.level - expected)).toBeLessThanOrEqual(1);
    }
    expect(after.some((s) => s.level > 0 && s.level < 200)).toBe(true);
    expect(after.at(-1)!.level).toBe(0);

    // Scrubbing into an empty region is forced: black at once, no fade.
    player.seek(seconds(0.5));
    player.seek(seconds(5));
    expect((rec.of('send_dmx').at(-1)!.data as number[]).every((v) => v === 0)).toBe(true);
  });

  it('holds the last levels after the cue ends with "last_value"', () => {
    const look = dmxStatic({ 7: 99 });
    const { player, rec, clock } = setup(
      scene([cue({ mediaId: look.id, type: 'dmx', duration: 0.5 })], { durationMode: 'manual', manualDurationSeconds: seconds(5) }),
      [look],
      { lightingConfig: { inputs: [], output: 'dmx-loop-1', emptyTimelineBehavior: 'last_value', blackoutFadeTime: seconds(0) } },
    );
    player.play();
    clock.runFrames(120);
    const last = rec.of('send_dmx').at(-1)!;
    expect(last).toMatchObject({ sourceId: 'dmx-loop-1', universe: 1 });
    expect((last.data as number[])[7]).toBe(99);
    player.seek(seconds(3));
    expect((rec.of('send_dmx').at(-1)!.data as number[])[7]).toBe(99);
  });

  it('sends the frame at once for every change while paused: open, seek, stop, zoom', () => {
    const look = dmxStatic({ 0: 1 });
    const { player, dmxSends } = setup(scene([cue({ mediaId: look.id, type: 'dmx' })]), [look]);
    expect(dmxSends()).toHaveLength(1); // opening the editor
    player.seek(seconds(2));
    player.stop();
    player.setView({ pixelsPerSecond: 150 });
    player.setView({ pixelsPerSecond: 150, selectedCueId: 'x' });
    expect(dmxSends()).toHaveLength(4);
  });

  it('sends nothing without a DMX output device', () => {
    const look = dmxStatic({ 0: 1 });
    const { player, rec, clock, store } = setup(scene([cue({ mediaId: look.id, type: 'dmx' })]), [look]);
    store.getState().dispatch(actions.setPatch, { framework: 'dmx', deviceId: null });
    rec.clear();
    player.play();
    clock.runFrames(10);
    player.seek(seconds(1));
    expect(rec.of('send_dmx')).toEqual([]);
  });
});

describe('live settings while playing', () => {
  it('sends the cue\'s complete new settings when they or its enabled state change', () => {
    const song = audioItem();
    const clip = cue({ mediaId: song.id, settings: { pan: 10 } });
    const light = cue({ mediaId: 'x', type: 'dmx' });
    const s = scene([clip, light]);
    const { player, rec, store } = setup(s, [song]);
    const update = (cueId: string, fields: object) => store.getState().dispatch(actions.updateCue, { sceneId: s.id, cueId, fields });

    update(clip.id, { settings: { pan: 20 } });
    expect(rec.of('update_audio_settings')).toEqual([]); // paused: nothing

    player.play();
    update(clip.id, { settings: { pan: 20, volume: 50, eq_enabled: true } });
    update(clip.id, { isEnabled: false });
    update(light.id, { settings: { view_channel: 3 } });
    update(clip.id, { startTimeSeconds: seconds(0.5) }); // a move is not a settings change
    expect(rec.of('update_audio_settings')).toEqual([
      { sessionId: clip.id, volume: 0.5, pan: 20, isEnabled: true, eqEnabled: true },
      { sessionId: clip.id, volume: 0.5, pan: 20, isEnabled: false, eqEnabled: true },
      { sessionId: light.id, isEnabled: true },
    ]);
  });
});

describe('broadcasts and views', () => {
  it('publishes the playhead every frame and the meter from the selected cue\'s waveform', () => {
    const song = audioItem({ duration: 2, waveform: [0.1, 0.2, 0.3, 0.4] });
    const clip = cue({ mediaId: song.id, duration: 2 });
    const { player, clock, events } = setup(scene([clip]), [song]);
    const moved: number[] = [];
    player.onPlayhead((t) => moved.push(t));
    player.play();
    clock.runFrames(40);
    const meters = events.filter(([n]) => n === METER_EVENT).map(([, v]) => v);
    expect(meters.every((v) => v === 0)).toBe(true);
    expect(events.filter(([n]) => n === PLAYHEAD_EVENT)).toHaveLength(40);
    expect(moved).toHaveLength(40);

    player.setView({ selectedCueId: clip.id });
    events.length = 0;
    clock.runFrames(1); // playhead ≈ 0.68 s of 2 s: index 1
    expect(events).toContainEqual([METER_EVENT, 0.2]);
  });

  it('sends no meter events without an audio output, and a 0 when stopping', () => {
    const { player, clock, events, store } = setup(scene([cue({ duration: 5 })]));
    store.getState().dispatch(actions.setPatch, { framework: 'audio', deviceId: null });
    player.play();
    clock.runFrames(5);
    expect(events.filter(([n]) => n === METER_EVENT)).toEqual([]);
    player.pause();
    expect(events.filter(([n]) => n === METER_EVENT)).toEqual([[METER_EVENT, 0]]);
  });

  it('stops, blacks out and goes quiet when the editor closes', () => {
    const { player, rec, clock, events } = setup(scene([cue({ duration: 5 })]));
    player.play();
    clock.runFrames(3);
    rec.clear();
    events.length = 0;
    player.dispose();
    expect(rec.names()).toEqual(['stop_all_audio', 'send_dmx']);
    expect((rec.of('send_dmx')[0].data as number[]).every((v) => v === 0)).toBe(true);
    expect(events).toEqual([[METER_EVENT, 0]]);
    clock.runFrames(5);
    player.play();
    expect(rec.names()).toEqual(['stop_all_audio', 'send_dmx']);
  });

  it('goes on playing when a command fails', async () => {
    const song = audioItem();
    const { player, rec, clock } = setup(scene([cue({ mediaId: song.id })]), [song]);
    rec.answer = async () => {
      throw 'Audio file not in cache';
    };
    player.play();
    clock.runFrames(3);
    await Promise.resolve();
    expect(consoleError).toHaveBeenCalledWith('play_audio failed:', 'Audio file not in cache');
    expect(player.playing).toBe(true);
  });
});
