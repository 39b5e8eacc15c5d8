import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cancelFrameJob, scheduleFrameJob } from './frameQueue';

describe('frame jobs', () => {
  let frames: FrameRequestCallback[] = [];
  const nextFrame = () => {
    const now = frames;
    frames = [];
    for (const f of now) f(performance.now());
  };
  beforeEach(() => {
    frames = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  });
  afterEach(() => {
    while (frames.length) nextFrame();
    vi.unstubAllGlobals();
  });

  it('runs one job per frame in order, a job queued again under its key replacing the waiting one', () => {
    const ran: string[] = [];
    scheduleFrameJob('a', () => ran.push('a1'));
    scheduleFrameJob('b', () => ran.push('b'));
    scheduleFrameJob('a', () => ran.push('a2'));
    scheduleFrameJob('c', () => ran.push('c'));
    cancelFrameJob('c');
    expect(frames).toHaveLength(1);
    nextFrame();
    nextFrame();
    nextFrame();
    expect(ran).toEqual(['b', 'a2']);
    expect(frames).toHaveLength(0);
  });

  it('asks for one frame at a time, also when jobs queue more jobs', () => {
    let left = 5;
    const job = () => {
      if (--left > 0) scheduleFrameJob('again', job);
    };
    scheduleFrameJob('again', job);
    for (let i = 0; i < 6; i++) {
      // A job that queues work while it runs must not leave two frame requests behind.
      expect(frames.length).toBeLessThanOrEqual(1);
      nextFrame();
    }
    expect(left).toBe(0);
  });
});
