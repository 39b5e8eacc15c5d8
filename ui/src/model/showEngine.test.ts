// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { audioItem, cue, dmxStatic, oscItem, playableDoc, RecordingSink, scene } from '../test/model';
import { actions } from './actions';
import { ManualClock } from './clock';
import { createDocumentStore } from './documentStore';
import type { MediaItem, Scene, ShowDocument } from './records';
import { COMPILE_FAILED, compileScene, OSC_LOOKAHEAD, ShowEngine } from './showEngine';
import { seconds } from './units';

const FRAME = 1000 / 60;

function setup(s: Scene, media: MediaItem[] = [], parts: Partial<ShowDocument> = {}) {
  const store = createDocumentStore(playableDoc(s, media, parts));
  const rec = new RecordingSink();
  const clock = new ManualClock();
  let n = 0;
  const engine = new ShowEngine({ document: () => store.getState().doc, sink: rec.sink, clock, newId: () => `run-${++n}` });
  /** Runs frames until `done` or the limit; the number of frames run. */
  const until = (done: () => boolean, limit = 1000) => {
    let frames = 0;
    while (!done() && frames < limit) {
      clock.frame(FRAME);
      frames++;
    }
    return frames;
  };
  return { store, rec, clock, engine, until, sceneId: s.id };
}

let warn: ReturnType<typeof vi.spyOn>;
let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  consoleError.mockRestore();
});

describe('compiling a scene', () => {
  it('turns enabled audio and OSC cues with media into events sorted by time, equal times in cue order', () => {
    const song = audioItem();
    const msg = oscItem('/go', [{ type: 'string', value: 'x' }]);
    const bare = oscItem('/bare', [], { oscMessageData: undefined });
    const look = dmxStatic({ 0: 1 });
    const cues = [
      cue({ mediaId: song.id, start: 2, settings: { volume: 50, eq_enabled: false } }),
      cue({ mediaId: msg.id, type: 'osc', start: 0.5 }),
      cue({ mediaId: song.id, start: 0.5, mediaOffsetSeconds: seconds(3), duration: 4 }),
      cue({ mediaId: song.id, start: 0, isEnabled: false }),
      cue({ mediaId: 'gone', start: 0 }),
      cue({ mediaId: look.id, type: 'dmx', start: 0 }),
      cue({ mediaId: bare.id, type: 'osc', start: 0 }),
    ];
    const s = scene(cues, { isLooping: true });
    const compiled = compileScene(playableDoc(s, [song, msg, bare, look]), s.id)!;
    expect(compiled).toMatchObject({ sceneId: s.id, duration: 12, isLooping: true });
    expect(compiled.events).toEqual([
      { id: cues[1].id, time: 0.5, type: 'osc', payload: { address: '/go', args: [{ type: 'string', value: 'x' }] } },
      {
        id: cues[2].id,
        time: 0.5,
        type: 'audio',
        payload: { filePath: song.path, sessionId: cues[2].id, offsetSecs: 3, durationSecs: 4, volume: 1 },
      },
      {
        id: cues[0].id,
        time: 2,
        type: 'audio',
        payload: { filePath: song.path, sessionId: cues[0].id, offsetSecs: 0, durationSecs: 10, volume: 0.5, eqEnabled: false },
      },
    ]);
  });

  it('writes "Failed to compile scene" for an unknown scene and starts nothing', () => {
    const { engine, clock } = setup(scene());
    expect(engine.triggerScene('nope')).toBeUndefined();
    expect(warn).toHaveBeenCalledWith(COMPILE_FAILED, 'nope');
    expect(engine.activeRuns).toEqual([]);
    expect(clock.pendingFrames).toBe(0);
  });
});

describe('runs', () => {
  it('fires each audio event once, on the first frame at or after its time; hands each OSC cue over ahead with the wait until its time', () => {
    const song = audioItem();
    const msg = oscItem('/lx/go', [{ type: 'int', value: 1 }]);
    const a = cue({ mediaId: song.id, start: 0.11, duration: 2 });
    const o = cue({ mediaId: msg.id, type: 'osc', start: 0.5, duration: 1 });
    const { engine, rec, clock, sceneId, until } = setup(scene([a, o]), [song, msg], {
      oscConfig: { connectionType: 'TCP', host: 'stage.local', sendPort: 0, receivePort: 1 },
    });
    const start = clock.now();
    expect(engine.triggerScene(sceneId)).toBe('run-1');
    clock.runFrames(6); // 0.1 s, before the cue
    expect(rec.calls).toEqual([]);
    clock.runFrames(1);
    expect(rec.calls).toEqual([
      { cmd: 'play_audio', args: { deviceId: 'audio-out-0', filePath: song.path, sessionId: a.id, offsetSecs: 0, durationSecs: 2, volume: 1 } },
    ]);
    until(() => rec.of('send_osc_message').length > 0);
    const handedAt = clock.now() - start;
    expect(rec.calls.slice(1)).toEqual([
      {
        cmd: 'send_osc_message',
        args: { host: 'stage.local', port: 8000, address: '/lx/go', args: [{ type: 'int', value: 1 }], delayMs: expect.any(Number), tag: 'run-1' },
      },
    ]);
    // Handed over on the first frame within the lookahead, due exactly at 0.5 s.
    expect(handedAt).toBeGreaterThanOrEqual(500 - OSC_LOOKAHEAD * 1000);
    expect(handedAt).toBeLessThan(500 - OSC_LOOKAHEAD * 1000 + FRAME);
    expect(handedAt + (rec.of('send_osc_message')[0].delayMs as number)).toBeCloseTo(500, 6);
    clock.runFrames(200);
    expect(rec.calls).toHaveLength(2);
  });

  it('sends what sits at the start of the scene with the press itself, before any frame', () => {
    const song = audioItem();
    const msg = oscItem('/go');
    const { engine, rec, clock, sceneId } = setup(scene([cue({ mediaId: song.id }), cue({ mediaId: msg.id, type: 'osc', start: 0.01 })]), [song, msg]);
    engine.triggerScene(sceneId);
    // The OSC cue 10 ms in goes to the core with the press, to wait there.
    expect(rec.names()).toEqual(['play_audio', 'send_osc_message']);
    expect(rec.of('send_osc_message')[0].delayMs).toBeCloseTo(10, 6);
    clock.runFrames(1);
    expect(rec.names()).toEqual(['play_audio', 'send_osc_message']);
  });

  it('keeps a button active while either of two runs of its scene plays', () => {
    const song = audioItem();
    const { engine, rec, clock, sceneId, until } = setup(scene([cue({ mediaId: song.id, duration: 1 })]), [song]);
    const changes = vi.fn();
    engine.subscribe(changes);
    engine.triggerScene(sceneId);
    clock.runFrames(30);
    engine.triggerScene(sceneId);
    expect(engine.activeRuns.map((r) => r.runId)).toEqual(['run-1', 'run-2']);
    clock.runFrames(1);
    expect(rec.of('play_audio')).toHaveLength(2);
    until(() => engine.activeRuns.length < 2);
    expect(engine.isSceneActive(sceneId)).toBe(true);
    until(() => engine.activeRuns.length === 0);
    expect(engine.isSceneActive(sceneId)).toBe(false);
    expect(changes).toHaveBeenCalledTimes(4); // two starts, two ends
    clock.runFrames(1);
    expect(clock.pendingFrames).toBe(0);
  });

  it("plays the lighting of a DMX scene for the scene duration, then goes to the patch's end state", () => {
    const look = dmxStatic({ 0: 255, 1: 40 });
    const { engine, rec, sceneId, until, store, clock } = setup(scene([cue({ mediaId: look.id, type: 'dmx', duration: 2 })]), [look]);
    const level = (args: Record<string, unknown>, ch: number) => (args.data as number[])[ch];
    engine.triggerScene(sceneId);
    // The look goes out with the press, not a frame later.
    expect(rec.of('send_dmx')).toHaveLength(1);
    expect(rec.of('send_dmx')[0]).toMatchObject({ sourceId: 'dmx-sim-1', universe: 1 });
    expect(level(rec.of('send_dmx')[0], 0)).toBe(255);
    const frames = until(() => engine.activeRuns.length === 0);
    expect(frames).toBeGreaterThanOrEqual(120);
    expect(frames).toBeLessThanOrEqual(121);
    expect(rec.names().filter((n) => n !== 'send_dmx')).toEqual([]);
    // Never more than one frame per 22 ms (at 60 frames a second: every other frame).
    expect(rec.of('send_dmx').length).toBeGreaterThan(50);
    expect(rec.of('send_dmx').length).toBeLessThanOrEqual(Math.ceil(2000 / 22));
    // The default end state is a blackout; then nothing more is sent.
    clock.runFrames(10);
    const last = rec.of('send_dmx').at(-1)!;
    expect(level(last, 0)).toBe(0);
    const sent = rec.calls.length;
    clock.runFrames(10);
    expect(rec.calls.length).toBe(sent);
    expect(clock.pendingFrames).toBe(0);

    // Holding: the last look stays.
    store.getState().dispatch(actions.updateLightingConfig, { emptyTimelineBehavior: 'last_value' });
    engine.triggerScene(sceneId);
    until(() => engine.activeRuns.length === 0);
    clock.runFrames(5);
    expect(level(rec.of('send_dmx').at(-1)!, 1)).toBe(40);
  });

  it('merges the lighting of concurrent runs highest level wins; a scene without DMX sends none', () => {
    const a = dmxStatic({ 0: 100, 1: 200 });
    const b = dmxStatic({ 0: 150, 1: 10 });
    const song = audioItem();
    const one = scene([cue({ mediaId: a.id, type: 'dmx', duration: 5 })]);
    const two = { ...scene([cue({ mediaId: b.id, type: 'dmx', duration: 5 })]), id: 'scene-two' };
    const quiet = { ...scene([cue({ mediaId: song.id, duration: 5 })]), id: 'scene-quiet' };
    const { engine, rec, clock, store } = setup(one, [a, b, song]);
    store.getState().dispatch(actions.addNodeToList, { listId: store.getState().doc.lists[0].id, scene: two });
    store.getState().dispatch(actions.addNodeToList, { listId: store.getState().doc.lists[0].id, scene: quiet });
    engine.triggerScene('scene-quiet');
    clock.runFrames(5);
    expect(rec.of('send_dmx')).toEqual([]);
    engine.triggerScene(one.id);
    engine.triggerScene('scene-two');
    clock.runFrames(3);
    expect((rec.of('send_dmx').at(-1)!.data as number[]).slice(0, 2)).toEqual([150, 200]);
    // Stopping everything: audio stopped, the lights at once to the end state.
    rec.clear();
    engine.stopAll();
    expect(rec.names()).toEqual(['stop_all_audio', 'send_dmx']);
    expect((rec.of('send_dmx')[0].data as number[]).every((v) => v === 0)).toBe(true);
  });

  it('fires the events of a looping run again from the start', () => {
    const msg = oscItem();
    const { engine, rec, clock, sceneId } = setup(scene([cue({ mediaId: msg.id, type: 'osc', start: 0, duration: 1 })], { isLooping: true }), [msg]);
    engine.triggerScene(sceneId);
    clock.runFrames(150); // fires on frames 1, 61 and 121
    expect(rec.of('send_osc_message')).toHaveLength(3);
    expect(engine.activeRuns).toHaveLength(1);
  });

  it('keeps a looping run on the clock whatever the frames: the OSC cue of loop k is due at k loop lengths, late only by a stall longer than the lookahead', () => {
    const msg = oscItem();
    const { engine, rec, clock, sceneId } = setup(scene([cue({ mediaId: msg.id, type: 'osc', start: 0, duration: 1 })], { isLooping: true }), [msg]);
    // Steady rates, a page that stalls for 200 ms now and then, and one that stalls past the lookahead.
    const patterns: number[][] = [[23], [16.7], [41], [16.7, 16.7, 200, 16.7], [600]];
    for (const pattern of patterns) {
      rec.calls.length = 0;
      const start = clock.now();
      engine.triggerScene(sceneId);
      const due: number[] = [];
      const collect = () => {
        for (const args of rec.of('send_osc_message').slice(due.length)) due.push(clock.now() - start + ((args.delayMs as number | undefined) ?? 0));
      };
      collect();
      for (let i = 0; clock.now() - start < 100_000; i++) {
        clock.frame(pattern[i % pattern.length]);
        collect();
      }
      engine.stopAll();
      const longest = Math.max(...pattern);
      const allowed = Math.max(0, longest - OSC_LOOKAHEAD * 1000);
      // 100 loops of 1 s, each cue once: due at its loop's start, late only by what a stall passed the lookahead.
      expect(due.length, String(pattern)).toBeGreaterThanOrEqual(100);
      due.forEach((t, k) => {
        expect(t - k * 1000, `${pattern} loop ${k}`).toBeGreaterThanOrEqual(-1e-6);
        expect(t - k * 1000, `${pattern} loop ${k}`).toBeLessThanOrEqual(allowed + 1e-6);
      });
    }
  });

  it('cancels the OSC cues a run handed over when it is stopped, or when a reloaded page takes it up again', () => {
    const msg = oscItem('/go');
    const song = audioItem();
    const { engine, rec, sceneId } = setup(scene([cue({ mediaId: msg.id, type: 'osc', start: 0.1, duration: 1 })]), [msg]);
    const first = engine.triggerScene(sceneId)!;
    const second = engine.triggerScene(sceneId)!;
    expect(rec.of('send_osc_message').map((a) => a.tag)).toEqual([first, second]);
    rec.clear();
    engine.stopScene(first);
    expect(rec.calls).toEqual([{ cmd: 'cancel_osc_messages', args: { tag: first } }]);
    rec.clear();
    engine.stopAll();
    expect(rec.calls).toEqual([
      { cmd: 'cancel_osc_messages', args: { tag: second } },
      { cmd: 'stop_all_audio', args: {} },
    ]);
    // Taken up after a reload: the old run's waiting cues are cancelled before the new run hands its own over.
    rec.clear();
    const resumed = engine.resumeScene(sceneId, seconds(0.05), 'run-before-reload')!;
    expect(rec.calls).toEqual([
      { cmd: 'cancel_osc_messages', args: { tag: 'run-before-reload' } },
      { cmd: 'send_osc_message', args: expect.objectContaining({ address: '/go', tag: resumed, delayMs: expect.closeTo(50, 6) }) },
    ]);
    // A scene without OSC cues has nothing to cancel.
    const quiet = setup(scene([cue({ mediaId: song.id })]), [song]);
    quiet.engine.stopScene(quiet.engine.triggerScene(quiet.sceneId)!);
    quiet.engine.resumeScene(quiet.sceneId, seconds(0.5), 'run-before-reload');
    expect(quiet.rec.names()).not.toContain('cancel_osc_messages');
  });

  it('takes up a run after a reload where it is by then: earlier events are not sent again; an ended scene stays ended', () => {
    const song = audioItem();
    const msg = oscItem('/go');
    // Audio at 0, OSC at 0.5, 1 s long.
    const cues = [cue({ mediaId: song.id, start: 0, duration: 1 }), cue({ mediaId: msg.id, type: 'osc', start: 0.5, duration: 0.5 })];
    const cases: { looping: boolean; playhead: number; runs: number; sentAtOnce: string[]; sentWithinLoop: string[] }[] = [
      { looping: true, playhead: 0.2, runs: 1, sentAtOnce: [], sentWithinLoop: ['send_osc_message'] },
      // 3.7 s into a 1 s loop is 0.7 into it: the OSC cue has gone by; the next loop starts with the
      // audio, and its OSC cue is handed over ahead.
      { looping: true, playhead: 3.7, runs: 1, sentAtOnce: [], sentWithinLoop: ['play_audio', 'send_osc_message'] },
      { looping: false, playhead: 0.2, runs: 1, sentAtOnce: [], sentWithinLoop: ['send_osc_message'] },
      { looping: false, playhead: 1.5, runs: 0, sentAtOnce: [], sentWithinLoop: [] },
    ];
    for (const c of cases) {
      const { engine, rec, clock, sceneId } = setup(scene(cues, { isLooping: c.looping }), [song, msg]);
      const id = engine.resumeScene(sceneId, seconds(c.playhead));
      expect(id === undefined, JSON.stringify(c)).toBe(c.runs === 0);
      expect(engine.activeRuns, JSON.stringify(c)).toHaveLength(c.runs);
      expect(rec.calls.map((x) => x.cmd), JSON.stringify(c)).toEqual(c.sentAtOnce);
      clock.runFrames(40); // two thirds of a second
      expect(rec.calls.map((x) => x.cmd), JSON.stringify(c)).toEqual(c.sentWithinLoop);
    }
    const { engine } = setup(scene(cues), [song, msg]);
    expect(engine.resumeScene('nowhere', seconds(0))).toBeUndefined();
  });

  it('marks an audio event without an output device fired and sends nothing for it', () => {
    const song = audioItem();
    const { engine, rec, clock, store, sceneId } = setup(scene([cue({ mediaId: song.id, start: 0.2 })]), [song]);
    store.getState().dispatch(actions.setPatch, { framework: 'audio', deviceId: null });
    engine.triggerScene(sceneId);
    clock.runFrames(20);
    store.getState().dispatch(actions.updateAudioConfig, { masterOutput: 'audio-out-2' });
    clock.runFrames(20);
    expect(rec.calls).toEqual([]);
  });

  it('plays the scene as it was when triggered', () => {
    const song = audioItem();
    const c = cue({ mediaId: song.id, start: 0.5 });
    const s = scene([c]);
    const { engine, rec, clock, store, sceneId } = setup(s, [song]);
    engine.triggerScene(sceneId);
    store.getState().dispatch(actions.updateSceneCues, { sceneId, cues: [] });
    clock.runFrames(40);
    expect(rec.of('play_audio').map((a) => a.sessionId)).toEqual([c.id]);
  });

  it('stopScene removes a run silently; stopAll removes all and stops the audio', () => {
    const { engine, rec, sceneId } = setup(scene());
    const first = engine.triggerScene(sceneId)!;
    engine.triggerScene(sceneId);
    engine.stopScene(first);
    expect(engine.activeRuns).toHaveLength(1);
    expect(rec.calls).toEqual([]);
    engine.stopAll();
    expect(engine.activeRuns).toEqual([]);
    expect(rec.names()).toEqual(['stop_all_audio']);
  });

  it('stopShow ends the runs, cancels every OSC cue waiting in the core, stops the audio and blacks out the lights, or holds them when the patch says so', () => {
    const { engine, rec, store, sceneId } = setup(scene());
    engine.triggerScene(sceneId);
    engine.stopShow();
    expect(engine.activeRuns).toEqual([]);
    expect(rec.names()).toEqual(['cancel_osc_messages', 'stop_all_audio', 'send_dmx']);
    expect(rec.of('cancel_osc_messages')).toEqual([{}]);
    expect((rec.of('send_dmx')[0].data as number[]).every((v) => v === 0)).toBe(true);
    rec.clear();
    store.getState().dispatch(actions.updateLightingConfig, { emptyTimelineBehavior: 'last_value' });
    engine.stopShow();
    expect(rec.names()).toEqual(['cancel_osc_messages', 'stop_all_audio']);
  });

  it('stopShow fades the audio over the patch stop fade; stopAll stops at once; a fading cue starts 0 into itself', () => {
    const song = audioItem();
    const clip = cue({ mediaId: song.id, start: 0, duration: 2, settings: { fade_in: 5 } });
    const { engine, rec, store, sceneId, clock } = setup(scene([clip]), [song]);
    store.getState().dispatch(actions.updateAudioConfig, { stopFadeSeconds: 0.75 });
    engine.triggerScene(sceneId);
    clock.runFrames(2);
    expect(rec.of('play_audio')).toEqual([expect.objectContaining({ cueOffsetSecs: 0, fadeIn: 2, fadeCurve: 'linear' })]);
    engine.stopShow();
    engine.stopAll();
    // A panic silences at once.
    engine.stopShow({ immediate: true });
    expect(rec.of('stop_all_audio')).toEqual([{ fade: 0.75 }, {}, {}]);
  });

  it('goes on when a command fails', async () => {
    const song = audioItem();
    const { engine, rec, clock, sceneId } = setup(scene([cue({ mediaId: song.id, duration: 3 })]), [song]);
    rec.answer = async () => {
      throw 'No such device';
    };
    engine.triggerScene(sceneId);
    clock.runFrames(2);
    await Promise.resolve();
    expect(consoleError).toHaveBeenCalledWith('play_audio failed:', 'No such device');
    expect(engine.activeRuns).toHaveLength(1);
  });
});
