// The show engine runs scenes started from dashboard buttons: any number of
// runs at once, each a snapshot of its scene compiled into time-ordered audio
// and OSC events that fire once as the run's playhead passes them. OSC cues
// are handed to the core a little ahead of their time (OSC_LOOKAHEAD), which
// sends each at its time: a page busy for less than that, with a long
// render or a scrolling editor, cannot make them late. The DMX
// cues of every run are merged highest-level-wins into one universe and sent
// like the editor's (at most every 22 ms, the patch's empty-timeline rule once
// the last lighting run ends). The set of runs is published so buttons can
// show that their scene plays.
import type { FrameClock, Handle } from './clock';
import { addDmxCues, DmxOutput } from './dmxOutput';
import { newUuid } from './ids';
import { COMMANDS, fire, outputSelection, playSettings, stopAllArgs, type CommandSink } from './playback';
import { isCueEnabled, mediaIndex, sceneDuration } from './queries';
import type { Cue, MediaItem, OscArg, ShowDocument } from './records';
import { sceneIndex } from './sceneIndex';
import { seconds, type Seconds } from './units';

export const COMPILE_FAILED = 'Failed to compile scene';

/**
 * How far ahead of its time an OSC cue goes to the core. Stopping a run
 * cancels what it handed over and has not gone yet, so a stop is as quick as
 * ever; a longer stall of the page than this still makes cues late.
 */
export const OSC_LOOKAHEAD = seconds(0.25);

export interface AudioEventPayload {
  readonly filePath: string;
  readonly sessionId: string;
  readonly offsetSecs: Seconds;
  readonly durationSecs: Seconds;
  readonly volume: number;
  readonly [setting: string]: unknown;
}

export interface OscEventPayload {
  readonly address: string;
  readonly args: readonly OscArg[];
}

export type CompiledEvent =
  | { readonly id: string; readonly time: Seconds; readonly type: 'audio'; readonly payload: AudioEventPayload }
  | { readonly id: string; readonly time: Seconds; readonly type: 'osc'; readonly payload: OscEventPayload };

export interface CompiledScene {
  readonly sceneId: string;
  readonly duration: Seconds;
  readonly isLooping: boolean;
  readonly events: readonly CompiledEvent[];
  /** The scene's DMX cues and the media they play, as they were at the trigger. */
  readonly lighting: { readonly cues: readonly Cue[]; readonly media: ReadonlyMap<string, MediaItem> } | null;
}

/** A published run: a copy taken when the set of runs changed. */
export interface Run {
  readonly runId: string;
  readonly sceneId: string;
  readonly playhead: Seconds;
  readonly isPlaying: boolean;
  readonly playedEventIds: ReadonlySet<string>;
  readonly compiledScene: CompiledScene;
}

/** The scene as a run plays it, or null when no scene has that id. Later edits do not change it. */
export function compileScene(doc: ShowDocument, sceneId: string): CompiledScene | null {
  const scene = sceneIndex(doc.lists).get(sceneId);
  if (!scene) return null;
  const media = mediaIndex(doc.mediaLibrary);
  const events: CompiledEvent[] = [];
  const dmxCues: Cue[] = [];
  const dmxMedia = new Map<string, MediaItem>();
  for (const cue of scene.cues) {
    if (!isCueEnabled(cue)) continue;
    const item = media.get(cue.mediaId);
    if (!item) continue;
    if (cue.type === 'dmx') {
      dmxCues.push(cue);
      dmxMedia.set(item.id, item);
    } else if (cue.type === 'audio') {
      events.push({
        id: cue.id,
        time: cue.startTimeSeconds,
        type: 'audio',
        payload: {
          filePath: item.path,
          sessionId: cue.id,
          offsetSecs: cue.mediaOffsetSeconds ?? seconds(0),
          durationSecs: cue.durationSeconds,
          ...(playSettings(cue) as { volume: number }),
        },
      });
    } else if (cue.type === 'osc' && item.type === 'osc_message' && item.oscMessageData) {
      const data = item.oscMessageData;
      events.push({ id: cue.id, time: cue.startTimeSeconds, type: 'osc', payload: { address: data.address, args: data.args ?? [] } });
    }
  }
  // A stable sort: equal times keep cue order.
  events.sort((a, b) => a.time - b.time);
  return {
    sceneId,
    duration: sceneDuration(scene),
    isLooping: scene.isLooping === true,
    events,
    lighting: dmxCues.length > 0 ? { cues: dmxCues, media: dmxMedia } : null,
  };
}

interface LiveRun {
  readonly runId: string;
  readonly sceneId: string;
  /** Seconds into the current loop (into the scene when it does not loop). */
  playhead: number;
  /** Loops completed (skipped ones included): the run's time is loop × duration + playhead. */
  loop: number;
  readonly playedEventIds: Set<string>;
  /** Events before this index have fired (they fire in time order). */
  next: number;
  readonly compiledScene: CompiledScene;
  /** The OSC events, handed to the core ahead of their time. */
  readonly oscEvents: readonly OscEvent[];
  /** The next OSC event to hand over: its index and the loop it belongs to. */
  oscNext: number;
  oscLoop: number;
}

type OscEvent = Extract<CompiledEvent, { type: 'osc' }>;

export interface ShowEngineOptions {
  /** The window's current document, read at every trigger and frame. */
  document: () => ShowDocument;
  sink: CommandSink;
  clock: FrameClock;
  newId?: () => string;
}

export class ShowEngine {
  private readonly runs = new Map<string, LiveRun>();
  private published: readonly Run[] = [];
  private readonly listeners = new Set<() => void>();
  private frameHandle: Handle | null = null;
  private previousFrameAt = 0;
  private readonly dmx: DmxOutput;
  /** Whether the last frame sent lighting of a run, so that its end gets the patch's end state once. */
  private lightingLive = false;

  constructor(private readonly options: ShowEngineOptions) {
    this.dmx = new DmxOutput(options.sink);
  }

  /** The current runs, as last published (renewed when a run is added or removed). */
  get activeRuns(): readonly Run[] {
    return this.published;
  }

  /** Whether a run of `sceneId` exists: the dashboard draws its buttons as active then. */
  isSceneActive(sceneId: string | null | undefined): boolean {
    return sceneId != null && this.published.some((run) => run.sceneId === sceneId);
  }

  /** Called whenever `activeRuns` is renewed. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Starts a new run of the scene; its id, or undefined when no scene has that id. */
  triggerScene(sceneId: string): string | undefined {
    const compiled = compileScene(this.options.document(), sceneId);
    if (!compiled) {
      console.warn(COMPILE_FAILED, sceneId);
      return undefined;
    }
    return this.startRun(compiled, 0);
  }

  /**
   * Takes up a run that was playing before the page was reloaded, at
   * `playhead`: what lies before it counts as played and is not sent again
   * (its sound still plays in the core). A looping scene comes in where its
   * loop is by then; any other scene that has ended by then is not resumed.
   * The OSC cues the run as `previousRunId` handed over and the core has not
   * sent yet are cancelled and handed over again by the new run. Its id, or
   * undefined when it is not resumed.
   */
  resumeScene(sceneId: string, playhead: Seconds, previousRunId?: string): string | undefined {
    const compiled = compileScene(this.options.document(), sceneId);
    if (!compiled || !(playhead >= 0)) return undefined;
    let at: number = playhead;
    if (at >= compiled.duration) {
      if (!compiled.isLooping || !(compiled.duration > 0)) return undefined;
      at %= compiled.duration;
    }
    if (previousRunId && compiled.events.some((e) => e.type === 'osc')) this.cancelOsc(previousRunId);
    return this.startRun(compiled, at);
  }

  private startRun(compiled: CompiledScene, playhead: number): string {
    const runId = (this.options.newId ?? newUuid)();
    const oscEvents = compiled.events.filter((e): e is OscEvent => e.type === 'osc');
    const run: LiveRun = {
      runId,
      sceneId: compiled.sceneId,
      playhead,
      loop: 0,
      playedEventIds: new Set(),
      next: 0,
      compiledScene: compiled,
      oscEvents,
      oscNext: 0,
      oscLoop: 0,
    };
    const events = compiled.events;
    // Resumed past its start: the events already behind the playhead are done.
    while (playhead > 0 && run.next < events.length && events[run.next].time < playhead) run.playedEventIds.add(events[run.next++].id);
    while (playhead > 0 && run.oscNext < oscEvents.length && oscEvents[run.oscNext].time < playhead) run.oscNext++;
    this.runs.set(runId, run);
    // What sits at the very start goes out now, not a frame later, and before
    // the views hear of the new run: a press is heard as soon as the core can
    // play it, whatever redrawing the news sets off.
    const doc = this.options.document();
    const out = outputSelection(doc);
    this.fireDue(run, out);
    this.handOverOsc(run, out, 0);
    if (compiled.lighting) this.sendLighting(doc, true);
    this.publish();
    if (this.frameHandle === null) {
      this.previousFrameAt = this.options.clock.now();
      this.requestFrame();
    }
    return runId;
  }

  /** Removes the run; audio it started plays on, and its OSC cues not sent yet are cancelled. */
  stopScene(runId: string): void {
    const run = this.runs.get(runId);
    if (!run) return;
    this.runs.delete(runId);
    this.cancelHandedOver(run);
    this.publish();
  }

  /**
   * Removes every run and stops all audio; lighting that runs had sent goes
   * to the patch's end state at once (black, or held).
   */
  stopAll(stopArgs: Record<string, unknown> = {}): void {
    const had = this.runs.size > 0;
    for (const run of this.runs.values()) this.cancelHandedOver(run);
    this.runs.clear();
    if (had) this.publish();
    fire(this.options.sink, COMMANDS.stopAllAudio, stopArgs);
    if (this.lightingLive) this.sendLighting(this.options.document(), true);
  }

  /**
   * Ends the show this window plays: every run ends, all audio stops, no OSC
   * cue handed to the core goes out any more, and the lights go to the
   * patch's end state (black, or held) even when another window drove them.
   * Stop Show and the panic stop call this.
   */
  stopShow(options: { immediate?: boolean } = {}): void {
    const doc = this.options.document();
    const lit = this.lightingLive;
    // Also what a closed window had handed over, whose runs this window does not know.
    fire(this.options.sink, COMMANDS.cancelOsc, {});
    // The patch's stop fade, except for a panic, which silences at once.
    this.stopAll(options.immediate ? {} : stopAllArgs(doc));
    if (lit) return;
    const device = outputSelection(doc).dmxDevice;
    if (doc.lightingConfig.emptyTimelineBehavior === 'blackout') this.dmx.blackout(device);
  }

  /** The window's UI is torn down: the runs end, and what they handed over and has not gone yet is cancelled. */
  dispose(): void {
    if (this.frameHandle !== null) this.options.clock.cancelFrame(this.frameHandle);
    this.frameHandle = null;
    for (const run of this.runs.values()) this.cancelHandedOver(run);
    this.runs.clear();
    this.published = [];
    this.listeners.clear();
  }

  private requestFrame(): void {
    this.frameHandle = this.options.clock.requestFrame((ts) => this.frame(ts));
  }

  private frame(timestamp: number): void {
    this.frameHandle = null;
    const elapsed = Math.max(0, timestamp - this.previousFrameAt);
    this.previousFrameAt = timestamp;
    const doc = this.options.document();
    if (this.runs.size === 0) {
      // The end state of the last lighting run (a blackout fade takes frames) keeps frames coming.
      if (this.lightingLive) this.sendLighting(doc, false);
      if (this.lightingLive) this.requestFrame();
      return;
    }

    const out = outputSelection(doc);
    // How long ago the frame's time was: a cue handed over now is due that much sooner.
    const lagMs = Math.max(0, this.options.clock.now() - timestamp);
    let removed = false;
    for (const run of this.runs.values()) {
      run.playhead += elapsed / 1000;
      this.fireDue(run, out);
      this.handOverOsc(run, out, lagMs);
      if (run.playhead >= run.compiledScene.duration) {
        if (run.compiledScene.isLooping) {
          // The frame overshot the end: the next loop began that long ago, so
          // a loop keeps the clock's time instead of losing part of a frame
          // each time round. Loops a stalled page missed are skipped, not
          // played in a burst.
          const duration = run.compiledScene.duration;
          run.loop += duration > 0 ? Math.floor(run.playhead / duration) : 1;
          run.playhead = duration > 0 ? run.playhead % duration : 0;
          run.next = 0;
          run.playedEventIds.clear();
          this.fireDue(run, out);
          this.handOverOsc(run, out, lagMs);
        } else {
          this.runs.delete(run.runId);
          removed = true;
        }
      }
    }
    if (removed) this.publish();
    this.sendLighting(doc, false);
    this.requestFrame();
  }

  /**
   * Fires the run's audio events whose time the playhead has reached, once
   * each; its OSC events count as played then (they went to the core ahead).
   */
  private fireDue(run: LiveRun, out: ReturnType<typeof outputSelection>): void {
    const sink = this.options.sink;
    const events = run.compiledScene.events;
    while (run.next < events.length && events[run.next].time <= run.playhead) {
      const event = events[run.next++];
      if (run.playedEventIds.has(event.id)) continue;
      run.playedEventIds.add(event.id);
      if (event.type === 'audio' && out.audioDevice) fire(sink, COMMANDS.playAudio, { deviceId: out.audioDevice, ...event.payload });
    }
  }

  /**
   * Hands the run's OSC events due within OSC_LOOKAHEAD of its time to the
   * core, each with the wait until its time, looping on into the next loop.
   * `lagMs`: how long ago the run's playhead was true. The remainder of a
   * loop a stalled page passed is sent at once; loops it missed entirely are
   * skipped, as for audio.
   */
  private handOverOsc(run: LiveRun, out: ReturnType<typeof outputSelection>, lagMs: number): void {
    const events = run.oscEvents;
    if (events.length === 0) return;
    const { duration, isLooping } = run.compiledScene;
    const now = run.loop * duration + run.playhead;
    const horizon = now + OSC_LOOKAHEAD;
    for (;;) {
      if (run.oscNext >= events.length) {
        if (!isLooping || !(duration > 0)) return;
        run.oscLoop = Math.max(run.oscLoop + 1, run.loop);
        run.oscNext = 0;
      }
      const event = events[run.oscNext];
      const at = run.oscLoop * duration + event.time;
      if (at > horizon) return;
      run.oscNext++;
      const delayMs = (at - now) * 1000 - lagMs;
      const message = { host: out.oscHost, port: out.oscPort, address: event.payload.address, args: event.payload.args };
      fire(this.options.sink, COMMANDS.sendOsc, delayMs > 0 ? { ...message, delayMs: Math.min(delayMs, 10_000), tag: run.runId } : message);
    }
  }

  /** Cancels the OSC cues the run handed to the core that have not gone yet. */
  private cancelHandedOver(run: LiveRun): void {
    if (run.oscEvents.length > 0) this.cancelOsc(run.runId);
  }

  private cancelOsc(runId: string): void {
    fire(this.options.sink, COMMANDS.cancelOsc, { tag: runId });
  }

  /**
   * The merged lighting of every run at its own playhead. Scenes without DMX
   * cues never send DMX, so a dashboard of sound cues leaves the lights alone.
   */
  private sendLighting(doc: ShowDocument, forced: boolean): void {
    let lit = false;
    for (const run of this.runs.values()) if (run.compiledScene.lighting) lit = true;
    if (!lit && !this.lightingLive) return;
    const runs = this.runs;
    const fadeTime = doc.lightingConfig.blackoutFadeTime ?? seconds(0);
    const now = this.options.clock.now();
    const device = outputSelection(doc).dmxDevice;
    const sent = this.dmx.update(
      forced,
      {
        device,
        sample: (frame) => {
          let any = false;
          for (const run of runs.values()) {
            const lighting = run.compiledScene.lighting;
            if (lighting && addDmxCues(frame, lighting.cues, lighting.media, seconds(run.playhead))) any = true;
          }
          return any;
        },
        behavior: doc.lightingConfig.emptyTimelineBehavior,
        fadeTime,
      },
      now,
    );
    if (lit) this.lightingLive = true;
    // No lighting run is left: done once the end state (after any fade) went out, or when there is no device.
    else if ((sent && !this.dmx.fadingAt(now, fadeTime)) || !device) this.lightingLive = false;
  }

  private publish(): void {
    this.published = [...this.runs.values()].map((run) => ({
      runId: run.runId,
      sceneId: run.sceneId,
      playhead: seconds(run.playhead),
      isPlaying: true,
      playedEventIds: new Set(run.playedEventIds),
      compiledScene: run.compiledScene,
    }));
    for (const listener of this.listeners) listener();
  }
}
