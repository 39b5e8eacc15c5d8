// The clocks the players run on: one callback per frame with a timestamp of
// a monotonic clock in milliseconds, plus plain timers. The browser clock
// uses requestAnimationFrame (display frames: what views draw with); the
// tick clock takes its frames from a dedicated worker, so that a show keeps
// time when nobody looks at its page; ManualClock lets tests (and benchmarks)
// step frames and timers by hand.
import { ms, type Milliseconds } from './units';

export type FrameCallback = (timestamp: Milliseconds) => void;
export type Handle = number;

export interface FrameClock {
  now(): Milliseconds;
  requestFrame(callback: FrameCallback): Handle;
  cancelFrame(handle: Handle): void;
  setTimer(callback: () => void, delay: Milliseconds): Handle;
  clearTimer(handle: Handle): void;
}

export function browserClock(): FrameClock {
  return {
    now: () => ms(performance.now()),
    requestFrame: (callback) => requestAnimationFrame((t) => callback(ms(t))),
    cancelFrame: (handle) => cancelAnimationFrame(handle),
    setTimer: (callback, delay) => setTimeout(callback, delay) as unknown as Handle,
    clearTimer: (handle) => clearTimeout(handle),
  };
}

/** How often the show clock ticks while something waits on it. */
export const SHOW_TICK_MS = ms(4);

/** Something that calls `onTick` every `period` ms between start and stop. */
export interface Ticker {
  start(period: Milliseconds, onTick: () => void): void;
  stop(): void;
}

// The worker only keeps the beat; everything it times runs on the page's
// thread when its message arrives. Its source travels as a blob, so the same
// bundle works from every origin the UI is served from.
const TICK_WORKER_SOURCE = 'let id=0;onmessage=(e)=>{clearInterval(id);id=e.data>0?setInterval(()=>postMessage(0),e.data):0;};';

/**
 * Ticks from a dedicated worker. A hidden or minimized page gets no display
 * frames and its own timers are held back to one a second (one a minute
 * after a while), but a worker's timers are not, and its messages wake the
 * page like any other message. Where no worker can be made, the page's own
 * interval stands in.
 */
export function workerTicker(): Ticker {
  let worker: Worker | null | undefined;
  let interval: ReturnType<typeof setInterval> | null = null;
  let running: { period: Milliseconds; onTick: () => void } | null = null;
  const useInterval = () => {
    if (interval !== null) clearInterval(interval);
    interval = running ? setInterval(running.onTick, running.period) : null;
  };
  const make = (): Worker | null => {
    try {
      const url = URL.createObjectURL(new Blob([TICK_WORKER_SOURCE], { type: 'text/javascript' }));
      const made = new Worker(url);
      made.onmessage = () => running?.onTick();
      // A worker that could not start sends nothing: the page's interval takes over.
      made.onerror = () => {
        worker = null;
        useInterval();
      };
      return made;
    } catch {
      return null;
    }
  };
  return {
    start(period, onTick) {
      running = { period, onTick };
      if (worker === undefined) worker = typeof Worker === 'function' ? make() : null;
      if (worker) worker.postMessage(period);
      else useInterval();
    },
    stop() {
      running = null;
      worker?.postMessage(0);
      useInterval();
    },
  };
}

/**
 * A clock whose frames and timers run on ticks, not display frames: it ticks
 * only while a frame or a timer waits. A frame runs on the first tick after
 * it was requested; a timer on the first tick at or after its time.
 */
export class TickClock implements FrameClock {
  private nextHandle = 1;
  private readonly frames = new Map<Handle, FrameCallback>();
  private readonly timers = new Map<Handle, { at: number; callback: () => void }>();
  private ticking = false;

  constructor(
    private readonly ticker: Ticker,
    private readonly period: Milliseconds = SHOW_TICK_MS,
    private readonly time: () => number = () => performance.now(),
  ) {}

  now(): Milliseconds {
    return ms(this.time());
  }

  requestFrame(callback: FrameCallback): Handle {
    const handle = this.nextHandle++;
    this.frames.set(handle, callback);
    this.wake();
    return handle;
  }

  cancelFrame(handle: Handle): void {
    this.frames.delete(handle);
  }

  setTimer(callback: () => void, delay: Milliseconds): Handle {
    const handle = this.nextHandle++;
    this.timers.set(handle, { at: this.time() + Math.max(0, delay), callback });
    this.wake();
    return handle;
  }

  clearTimer(handle: Handle): void {
    this.timers.delete(handle);
  }

  private wake(): void {
    if (this.ticking) return;
    this.ticking = true;
    this.ticker.start(this.period, () => this.tick());
  }

  private tick(): void {
    const now = this.time();
    for (const [handle, timer] of [...this.timers]) {
      if (timer.at > now || !this.timers.delete(handle)) continue;
      timer.callback();
    }
    // Frames requested during this tick wait for the next one.
    const callbacks = [...this.frames.values()];
    this.frames.clear();
    for (const callback of callbacks) callback(ms(now));
    if (this.frames.size === 0 && this.timers.size === 0) {
      this.ticking = false;
      this.ticker.stop();
    }
  }
}

/**
 * A clock that moves only when told. `frame(dt)` advances the time by dt,
 * runs the timers due on the way, then the frame callbacks that were pending
 * (callbacks requested during a frame wait for the next one, as with
 * requestAnimationFrame).
 */
export class ManualClock implements FrameClock {
  private time: number;
  private nextHandle = 1;
  private frameCallbacks = new Map<Handle, FrameCallback>();
  private timers = new Map<Handle, { at: number; callback: () => void }>();

  constructor(start = 1000) {
    this.time = start;
  }

  now(): Milliseconds {
    return ms(this.time);
  }

  requestFrame(callback: FrameCallback): Handle {
    const handle = this.nextHandle++;
    this.frameCallbacks.set(handle, callback);
    return handle;
  }

  cancelFrame(handle: Handle): void {
    this.frameCallbacks.delete(handle);
  }

  setTimer(callback: () => void, delay: Milliseconds): Handle {
    const handle = this.nextHandle++;
    this.timers.set(handle, { at: this.time + Math.max(0, delay), callback });
    return handle;
  }

  clearTimer(handle: Handle): void {
    this.timers.delete(handle);
  }

  get pendingFrames(): number {
    return this.frameCallbacks.size;
  }

  get pendingTimers(): number {
    return this.timers.size;
  }

  /** Moves the time forward by `dt` ms, running each timer at its due time, without a frame. */
  advance(dt: number): void {
    const end = this.time + dt;
    for (;;) {
      let due: [Handle, { at: number; callback: () => void }] | null = null;
      for (const entry of this.timers) if (entry[1].at <= end && (!due || entry[1].at < due[1].at)) due = entry;
      if (!due) break;
      this.timers.delete(due[0]);
      this.time = Math.max(this.time, due[1].at);
      due[1].callback();
    }
    this.time = end;
  }

  /** Advances by `dt` ms (timers included) and runs one display frame. */
  frame(dt = 1000 / 60): void {
    this.advance(dt);
    const callbacks = [...this.frameCallbacks.values()];
    this.frameCallbacks.clear();
    for (const callback of callbacks) callback(ms(this.time));
  }

  /** `count` frames of `dt` ms each. */
  runFrames(count: number, dt = 1000 / 60): void {
    for (let i = 0; i < count; i++) this.frame(dt);
  }
}
