import { afterEach, describe, expect, it, vi } from 'vitest';
import { TickClock, workerTicker, type Ticker } from './clock';
import { ms } from './units';

/** A ticker the test beats by hand; it notes when the clock starts and stops it. */
function handTicker() {
  const log: string[] = [];
  let onTick: (() => void) | null = null;
  const ticker: Ticker = {
    start(period, tick) {
      log.push(`start ${period}`);
      onTick = tick;
    },
    stop() {
      log.push('stop');
      onTick = null;
    },
  };
  return { ticker, log, tick: () => onTick?.(), get running() { return onTick !== null; } };
}

function setup() {
  const hand = handTicker();
  let time = 1000;
  const clock = new TickClock(hand.ticker, ms(4), () => time);
  return { clock, hand, advance: (dt: number) => (time += dt), now: () => time };
}

describe('TickClock', () => {
  it('ticks only while a frame or a timer waits, and runs a frame once on the next tick with its time', () => {
    const { clock, hand, advance } = setup();
    expect(hand.running).toBe(false);
    const seen: number[] = [];
    clock.requestFrame((t) => seen.push(t));
    expect(hand.log).toEqual(['start 4']);
    advance(4);
    hand.tick();
    expect(seen).toEqual([1004]);
    expect(hand.log).toEqual(['start 4', 'stop']);
    hand.tick();
    expect(seen).toEqual([1004]);
  });

  it('keeps a frame requested from a frame for the next tick, as a player asking for its next frame does', () => {
    const { clock, hand, advance } = setup();
    const seen: number[] = [];
    const frame = (t: number) => {
      seen.push(t);
      if (seen.length < 3) clock.requestFrame(frame);
    };
    clock.requestFrame(frame);
    for (let i = 0; i < 5; i++) {
      advance(4);
      hand.tick();
    }
    expect(seen).toEqual([1004, 1008, 1012]);
    expect(hand.log).toEqual(['start 4', 'stop']);
  });

  it('runs a timer on the first tick at or after its time, never a cleared one, and not a cancelled frame', () => {
    const { clock, hand, advance } = setup();
    const seen: string[] = [];
    clock.setTimer(() => seen.push('ten'), ms(10));
    const cleared = clock.setTimer(() => seen.push('cleared'), ms(4));
    const cancelled = clock.requestFrame(() => seen.push('cancelled'));
    clock.clearTimer(cleared);
    clock.cancelFrame(cancelled);
    const ticks: string[][] = [];
    for (let i = 0; i < 4; i++) {
      advance(4);
      hand.tick();
      ticks.push([...seen]);
    }
    expect(ticks).toEqual([[], [], ['ten'], ['ten']]);
    expect(hand.log).toEqual(['start 4', 'stop']);
  });

  it('starts the ticker again when work comes after it stopped', () => {
    const { clock, hand } = setup();
    clock.requestFrame(() => {});
    hand.tick();
    clock.setTimer(() => {}, ms(0));
    hand.tick();
    expect(hand.log).toEqual(['start 4', 'stop', 'start 4', 'stop']);
  });
});

describe('workerTicker', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('beats through the worker, and hands over to the page interval when the worker fails to start', () => {
    vi.useFakeTimers();
    const posted: unknown[] = [];
    let made: { onmessage: (() => void) | null; onerror: (() => void) | null } | null = null;
    vi.stubGlobal(
      'Worker',
      class {
        onmessage: (() => void) | null = null;
        onerror: (() => void) | null = null;
        constructor() {
          made = this;
        }
        postMessage(period: unknown) {
          posted.push(period);
        }
      },
    );
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = () => 'blob:tick';
    const ticker = workerTicker();
    let ticks = 0;
    ticker.start(ms(4), () => ticks++);
    URL.createObjectURL = createObjectURL;
    expect(posted).toEqual([4]);
    made!.onmessage!();
    expect(ticks).toBe(1);
    vi.advanceTimersByTime(40);
    expect(ticks).toBe(1);
    made!.onerror!();
    vi.advanceTimersByTime(40);
    expect(ticks).toBe(11);
    ticker.stop();
    vi.advanceTimersByTime(40);
    expect(ticks).toBe(11);
  });

  it('falls back to the page interval where no worker can be made, and stops', () => {
    vi.useFakeTimers();
    expect(typeof Worker).toBe('undefined');
    const ticker = workerTicker();
    let ticks = 0;
    ticker.start(ms(4), () => ticks++);
    vi.advanceTimersByTime(40);
    expect(ticks).toBe(10);
    ticker.stop();
    vi.advanceTimersByTime(40);
    expect(ticks).toBe(10);
  });
});
