// The clock both players run on: one callback per displayed frame with a
// timestamp of a monotonic clock in milliseconds, plus plain timers. The
// browser clock uses requestAnimationFrame; ManualClock lets tests (and
// benchmarks) step frames and timers by hand.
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
