// The scene editor's transport: plays the open scene from any position with
// audio, DMX and OSC output, clocked by display frames. Its per-frame state
// lives here, outside any drawn state: views hear of each frame through
// onPlayhead (to move the playhead line directly) and the window's broadcast
// events, and of the transport (playing flag, jumps) through subscribe.
import type { DocumentStore } from './documentStore';
import type { FrameClock, Handle } from './clock';
import { DmxOutput, mergeDmxCues } from './dmxOutput';
import {
  COMMANDS,
  fire,
  METER_EVENT,
  oscMessageArgs,
  outputSelection,
  PLAYHEAD_EVENT,
  playAudioArgs,
  stopAllArgs,
  updateSettingsArgs,
  windowBroadcast,
  type Broadcast,
  type CommandSink,
} from './playback';
import { cuesAround, isCueEnabled, mediaIndex, sceneDuration } from './queries';
import type { Cue, MediaItem, Scene, ShowDocument } from './records';
import { sceneIndex } from './sceneIndex';
import { ms, seconds, type Seconds } from './units';

/** The pause before a looping scene starts again from 0. */
export const LOOP_RESTART_MS = ms(10);

export interface EditorPlayerOptions {
  store: DocumentStore;
  sink: CommandSink;
  clock: FrameClock;
  broadcast?: Broadcast;
}

/** What the scene editor tells the player about its view. */
export interface EditorView {
  readonly selectedCueId?: string | null;
  readonly pixelsPerSecond?: number;
}

interface SceneState {
  readonly scene: Scene | null;
  readonly cues: readonly Cue[];
  readonly media: ReadonlyMap<string, MediaItem>;
  readonly duration: Seconds;
  readonly looping: boolean;
}

// A frame looks only at the cues around the playhead (cuesAround) and reads
// the scene duration once per scene, not at every cue on every frame (records
// are replaced, never changed, so the duration is kept per record).
const durations = new WeakMap<Scene, Seconds>();

function durationOf(scene: Scene): Seconds {
  let d = durations.get(scene);
  if (d === undefined) durations.set(scene, (d = sceneDuration(scene)));
  return d;
}

export class EditorPlayer {
  private playheadNow = seconds(0);
  private playingNow = false;
  private started = new Set<string>();
  private previousFrameAt = 0;
  private frameHandle: Handle | null = null;
  private restartHandle: Handle | null = null;
  private meter = 0;
  private view: Required<EditorView> = { selectedCueId: null, pixelsPerSecond: 100 };
  private readonly dmx: DmxOutput;
  private readonly transportListeners = new Set<() => void>();
  private readonly playheadListeners = new Set<(t: Seconds) => void>();
  private readonly unsubscribeStore: () => void;
  private disposed = false;
  private readonly onFrame = (timestamp: number) => this.frame(timestamp);

  private readonly store: DocumentStore;
  private readonly sink: CommandSink;
  private readonly clock: FrameClock;
  private readonly broadcast: Broadcast;

  /** The editor opens paused at 0; like every paused change, that sends the DMX frame at 0. */
  constructor(options: EditorPlayerOptions) {
    this.store = options.store;
    this.sink = options.sink;
    this.clock = options.clock;
    this.broadcast = options.broadcast ?? windowBroadcast;
    this.dmx = new DmxOutput(this.sink);
    this.unsubscribeStore = this.store.subscribe((state, previous) => this.documentChanged(state.doc, previous.doc, state.activeSceneId));
    this.sendDmx(true);
  }

  get playhead(): Seconds {
    return this.playheadNow;
  }

  get playing(): boolean {
    return this.playingNow;
  }

  /** The level of the last frame (0 to 1). */
  get meterLevel(): number {
    return this.meter;
  }

  /** Called when the playing flag changes or the playhead jumps (not on every frame). */
  subscribe(listener: () => void): () => void {
    this.transportListeners.add(listener);
    return () => this.transportListeners.delete(listener);
  }

  /** Called on every playhead change, frames included: move the playhead line and the time text here, directly. */
  onPlayhead(listener: (t: Seconds) => void): () => void {
    this.playheadListeners.add(listener);
    return () => this.playheadListeners.delete(listener);
  }

  /** The inspector's cue (for the meter) and the zoom; a zoom change while paused re-sends the DMX frame. */
  setView(view: EditorView): void {
    const zoomChanged = view.pixelsPerSecond !== undefined && view.pixelsPerSecond !== this.view.pixelsPerSecond;
    this.view = { ...this.view, ...view };
    if (zoomChanged && !this.playingNow) this.sendDmx(true);
  }

  toggle(): void {
    if (this.playingNow) this.pause();
    else this.play();
  }

  play(): void {
    this.cancelRestart();
    if (this.playingNow || this.disposed) return;
    this.playingNow = true;
    this.begin();
    this.notifyTransport();
  }

  pause(): void {
    this.cancelRestart();
    if (!this.playingNow) return;
    this.halt();
    this.stopped();
  }

  /** Pause, back to 0, stop all audio (fading it out over the patch's stop fade). */
  stop(): void {
    this.jump(seconds(0), stopAllArgs(this.doc()));
  }

  /** Scrubbing: pause if playing, move the playhead, stop all audio. */
  seek(t: Seconds): void {
    this.jump(t);
  }

  /** Called by the DMX recorder dialog when it opens: black out the output. */
  blackout(): void {
    this.dmx.blackout(outputSelection(this.doc()).dmxDevice);
  }

  /** The editor closes: stop, stop all audio, meter 0, black out. The player is unusable afterwards. */
  dispose(): void {
    if (this.disposed) return;
    this.cancelRestart();
    if (this.playingNow) this.halt();
    else {
      fire(this.sink, COMMANDS.stopAllAudio, {});
      this.meter = 0;
      this.broadcast(METER_EVENT, 0);
    }
    this.blackout();
    this.disposed = true;
    this.unsubscribeStore();
    this.transportListeners.clear();
    this.playheadListeners.clear();
  }

  // --- transport -----------------------------------------------------------------

  private jump(t: Seconds, stopArgs: Record<string, unknown> = {}): void {
    this.cancelRestart();
    if (this.disposed) return;
    if (this.playingNow) this.halt(false);
    fire(this.sink, COMMANDS.stopAllAudio, stopArgs);
    this.setPlayhead(t);
    this.stopped();
  }

  /** Playing becomes false: no more frames, the audio stops, the meter drops to 0. */
  private halt(sendStop = true): void {
    this.playingNow = false;
    if (this.frameHandle !== null) this.clock.cancelFrame(this.frameHandle);
    this.frameHandle = null;
    if (sendStop) fire(this.sink, COMMANDS.stopAllAudio, {});
    this.meter = 0;
    this.broadcast(METER_EVENT, 0);
  }

  /** After a change while paused: the DMX frame of the playhead goes out at once, and views hear of it. */
  private stopped(): void {
    this.sendDmx(true);
    this.notifyTransport();
  }

  private cancelRestart(): void {
    if (this.restartHandle !== null) this.clock.clearTimer(this.restartHandle);
    this.restartHandle = null;
  }

  /** Playing starts: cues under the playhead start where the playhead is inside them. */
  private begin(): void {
    this.started = new Set();
    const doc = this.doc();
    const device = outputSelection(doc).audioDevice;
    const { cues, media } = this.sceneState(doc);
    const t = this.playheadNow;
    for (const at of cuesAround(cues, t)) {
      const cue = cues[at];
      if (!isCueEnabled(cue) || t < cue.startTimeSeconds || t >= cue.startTimeSeconds + cue.durationSeconds) continue;
      const into = t - cue.startTimeSeconds;
      const item = media.get(cue.mediaId);
      if (!item) continue;
      if (cue.type === 'audio' && device) {
        this.started.add(cue.id);
        const offset = seconds(into + (cue.mediaOffsetSeconds ?? 0));
        fire(this.sink, COMMANDS.playAudio, playAudioArgs(device, item, cue, offset, seconds(cue.durationSeconds - into), seconds(into)));
      } else if (cue.type === 'osc' && item.type === 'osc_message' && item.oscMessageData) {
        this.started.add(cue.id);
        fire(this.sink, COMMANDS.sendOsc, oscMessageArgs(outputSelection(doc), item.oscMessageData));
      }
    }
    this.previousFrameAt = this.clock.now();
    this.frameHandle = this.clock.requestFrame(this.onFrame);
  }

  private frame(timestamp: number): void {
    this.frameHandle = null;
    if (!this.playingNow) return;
    // A frame stamped before the moment playing started (same display frame) counts as no time.
    const elapsed = Math.max(0, timestamp - this.previousFrameAt);
    this.previousFrameAt = timestamp;
    const doc = this.doc();
    const scene = this.sceneState(doc);
    const candidate = this.playheadNow + elapsed / 1000;

    if (candidate >= scene.duration) {
      if (scene.looping) {
        this.setPlayhead(seconds(0));
        this.halt();
        this.stopped();
        this.restartHandle = this.clock.setTimer(() => {
          this.restartHandle = null;
          this.play();
        }, LOOP_RESTART_MS);
      } else {
        this.setPlayhead(scene.duration);
        this.halt();
        this.stopped();
      }
      return;
    }

    const t = seconds(candidate);
    this.playheadNow = t;
    let meter = 0;
    const out = outputSelection(doc);
    const device = out.audioDevice;
    const selected = this.view.selectedCueId;
    for (const at of cuesAround(scene.cues, t)) {
      const cue = scene.cues[at];
      if (!isCueEnabled(cue) || t < cue.startTimeSeconds || t >= cue.startTimeSeconds + cue.durationSeconds) continue;
      const item = scene.media.get(cue.mediaId);
      if (!this.started.has(cue.id) && item) {
        if (cue.type === 'audio' && device) {
          this.started.add(cue.id);
          fire(this.sink, COMMANDS.playAudio, playAudioArgs(device, item, cue, cue.mediaOffsetSeconds ?? seconds(0), cue.durationSeconds));
        } else if (cue.type === 'osc' && item.type === 'osc_message' && item.oscMessageData) {
          this.started.add(cue.id);
          fire(this.sink, COMMANDS.sendOsc, oscMessageArgs(out, item.oscMessageData));
        }
      }
      if (cue.type === 'audio' && cue.id === selected && device && item?.type === 'audio' && item.waveform) {
        const position = t - cue.startTimeSeconds + (cue.mediaOffsetSeconds ?? 0);
        const length = item.duration || cue.durationSeconds;
        const index = Math.floor((position / length) * item.waveform.length);
        if (index >= 0 && index < item.waveform.length) meter = item.waveform[index];
      }
    }
    this.meter = meter;
    if (device) this.broadcast(METER_EVENT, meter);
    this.sendDmx(false, doc, scene, out);
    for (const listener of this.playheadListeners) listener(t);
    this.broadcast(PLAYHEAD_EVENT, t);
    this.frameHandle = this.clock.requestFrame(this.onFrame);
  }

  // --- document --------------------------------------------------------------------

  private doc(): ShowDocument {
    return this.store.getState().doc;
  }

  private sceneState(doc: ShowDocument): SceneState {
    const scene = sceneIndex(doc.lists).get(this.store.getState().activeSceneId ?? '') ?? null;
    return {
      scene,
      cues: scene?.cues ?? [],
      media: mediaIndex(doc.mediaLibrary),
      duration: scene ? durationOf(scene) : seconds(1),
      looping: scene?.isLooping === true,
    };
  }

  private sendDmx(forced: boolean, doc = this.doc(), scene = this.sceneState(doc), out = outputSelection(doc)): void {
    if (this.disposed) return;
    const t = this.playheadNow;
    this.dmx.update(
      forced,
      {
        device: out.dmxDevice,
        sample: (frame) => mergeDmxCues(frame, scene.cues, scene.media, t),
        behavior: doc.lightingConfig.emptyTimelineBehavior,
        fadeTime: doc.lightingConfig.blackoutFadeTime ?? seconds(0),
      },
      this.clock.now(),
    );
  }

  /** Live changes: while playing, a cue whose settings or enabled state changed gets its new settings at once. */
  private documentChanged(doc: ShowDocument, previous: ShowDocument, sceneId: string | null): void {
    if (!this.playingNow || doc.lists === previous.lists || sceneId === null) return;
    const now = sceneIndex(doc.lists).get(sceneId);
    const before = sceneIndex(previous.lists).get(sceneId);
    if (!now || !before || now.cues === before.cues) return;
    const old = new Map(before.cues.map((c) => [c.id, c]));
    for (const cue of now.cues) {
      const was = old.get(cue.id);
      if (!was || was === cue) continue;
      if (was.settings !== cue.settings || isCueEnabled(was) !== isCueEnabled(cue))
        fire(this.sink, COMMANDS.updateAudioSettings, updateSettingsArgs(cue));
    }
  }

  private setPlayhead(t: Seconds): void {
    this.playheadNow = t;
    for (const listener of this.playheadListeners) listener(t);
  }

  private notifyTransport(): void {
    for (const listener of this.transportListeners) listener();
  }
}
