import { describe, expect, it } from 'vitest';
import { channelAt, MONITOR_COLUMNS } from './MonitorGrid';
import {
  channelsInTake,
  CONTEXT_LABELS,
  contextTargets,
  excludeChannels,
  formatClock,
  frameAt,
  includeChannels,
  MAX_TAKE_FRAMES,
  pressCell,
  recordFrame,
  recorderSources,
  sourceLabel,
  sequenceRecording,
  staticRecording,
  takeFrame,
  type TakeFrame,
} from './recorderRules';

/** The core's loop sample: channel 5 ramps up and down over 440 ticks. */
function loopSample(tick: number): number[] {
  const data = new Array(512).fill(0);
  const p = tick % 440;
  const q = p < 220 ? p : 440 - p;
  data[4] = Math.min(255, Math.trunc((q / 220) * 255));
  return data;
}

/** The core's sine sample: three waves and three random channels. */
function sineSample(tick: number): number[] {
  const t = (tick * 22) / 1000;
  const wave = (v: number) => Math.min(255, Math.max(0, Math.trunc(v * 127 + 128)));
  const data = new Array(512).fill(0);
  data[0] = wave(Math.sin(2 * t));
  data[1] = wave(Math.cos(3 * t));
  data[2] = wave(Math.sin(5 * t));
  for (let ch = 10; ch <= 12; ch++) data[ch] = Math.floor(Math.random() * 256);
  return data;
}

/** Records until the take stops or `limit` events have arrived; the take and the events used. */
function record(sample: (tick: number) => number[], limit: number, autoStop = true) {
  const frames: TakeFrame[] = [];
  let events = 0;
  while (events < limit) {
    const result = recordFrame(frames, sample(events++), autoStop);
    if (result !== 'recording') return { frames, events, result };
  }
  return { frames, events, result: 'recording' as const };
}

describe('a take', () => {
  it('stops at a perfect loop: the loop sample after 450 frames, keeping 440 with channel 5', () => {
    const { frames, events, result } = record(loopSample, 2000);
    expect(result).toBe('loop');
    expect(events).toBe(450);
    expect(frames).toHaveLength(440);
    expect(channelsInTake(frames)).toEqual([4]);
  });

  it('stops an unchanging input at 51 frames, keeping 41', () => {
    const still = () => Object.assign(new Array(512).fill(0), { 7: 99 });
    const { frames, events } = record(still, 100);
    expect(events).toBe(51);
    expect(frames).toHaveLength(41);
  });

  it('never stops the sine sample, nor anything with auto-stop off', () => {
    expect(record(sineSample, 3000).result).toBe('recording');
    expect(record(() => new Array(512).fill(0), 300, false).frames).toHaveLength(300);
  });

  it('counts 44 frames a second from 0 and clamps what an event holds', () => {
    const f = takeFrame(44, [300, -4, Number.NaN, 7.9]);
    expect(f.timeMs).toBeCloseTo(1000, 9);
    expect([...f.data.slice(0, 5)]).toEqual([255, 0, 0, 7, 0]);
  });

  it('ends at its length limit and says so', () => {
    const frames: TakeFrame[] = [];
    frames.length = MAX_TAKE_FRAMES - 1;
    frames.fill(takeFrame(0, []));
    expect(recordFrame(frames, [], false)).toBe('full');
  });
});

describe('the review', () => {
  it.each([
    [0, '00:00.00'],
    [22.7, '00:00.02'],
    [61_234, '01:01.23'],
    [3_599_999, '59:59.99'],
    [-5, '00:00.00'],
  ])('%d ms reads %s', (t, text) => expect(formatClock(t)).toBe(text));

  it('shows the last frame at or before the position, the first before any', () => {
    const frames = [0, 1, 2].map((i) => takeFrame(i, [i + 1]));
    expect(frameAt(frames, -10)!.data[0]).toBe(1);
    expect(frameAt(frames, 30)!.data[0]).toBe(2);
    expect(frameAt(frames, 1e9)!.data[0]).toBe(3);
    expect(frameAt([], 0)).toBeNull();
  });
});

describe('the monitor grid', () => {
  it('selects with Shift from the focus in either direction, toggles with Ctrl, and moves the focus', () => {
    let s = pressCell({ selected: new Set([0]), focus: 0 }, 5, {});
    expect([...s.selected]).toEqual([5]);
    s = pressCell(s, 8, { shift: true });
    expect([...s.selected].sort((a, b) => a - b)).toEqual([5, 6, 7, 8]);
    s = pressCell(s, 2, { shift: true });
    expect([...s.selected].sort((a, b) => a - b)).toEqual([2, 3, 4, 5, 6, 7, 8]);
    expect(s.focus).toBe(2);
    s = pressCell(s, 4, { toggle: true });
    expect(s.selected.has(4)).toBe(false);
    s = pressCell(s, 4, { toggle: true });
    expect(s.selected.has(4)).toBe(true);
  });

  it('acts on the selection when the pressed channel is in it, with plural labels', () => {
    expect(contextTargets(new Set([1, 2]), 2)).toEqual({ channels: [1, 2], add: CONTEXT_LABELS.addMany, remove: CONTEXT_LABELS.removeMany });
    expect(contextTargets(new Set([1, 2]), 9)).toEqual({ channels: [9], add: CONTEXT_LABELS.add, remove: CONTEXT_LABELS.remove });
    expect(contextTargets(new Set([3]), 3).add).toBe('Add Channel to Recording');
  });

  it('keeps the included channels in the order they were added', () => {
    let included = includeChannels([], [9, 2]);
    included = includeChannels(included, [2, 5]);
    expect(included).toEqual([9, 2, 5]);
    expect(excludeChannels(included, [2])).toEqual([9, 5]);
  });
});

describe('saving', () => {
  const take = [0, 1, 2, 3].map((i) => takeFrame(i, [i * 10, 0, 0, 200 - i]));

  it('a static cue: the included levels of the frame nearest the review position', () => {
    // 34 ms is nearer to frame 1 (22.7 ms) than to frame 2 (45.5 ms).
    const r = staticRecording('Wash', [3, 0], take, 34, 1700000000000);
    expect(r).toEqual({ id: 'dmx-stat-1700000000000', name: 'Wash (Static)', isStatic: true, frames: [], activeChannels: [3, 0], staticValues: { '3': 199, '0': 10 } });
  });

  it('a dynamic cue: every frame with the included channels only', () => {
    const r = sequenceRecording('Chase', [0], take, 1700000000001);
    expect(r.id).toBe('dmx-seq-1700000000001');
    expect(r.frames.map((f) => f.vals)).toEqual([{ '0': 0 }, { '0': 10 }, { '0': 20 }, { '0': 30 }]);
    expect(r.frames[3].timeMs).toBeCloseTo(3000 / 44, 9);
    expect(sequenceRecording('Empty', [], take).frames.every((f) => Object.keys(f.vals).length === 0)).toBe(true);
  });
});

describe('the source list', () => {
  const devices = [
    { id: 'dmx-sim-1', name: 'DMX sample', connected: true },
    { id: 'serial-/dev/ttyUSB0', name: 'DMX USB Pro', connected: true },
    { id: 'dmx-loop-1', name: 'DMX loop sample', connected: true },
  ];
  it.each([
    ['no inputs', [], []],
    ['discovered inputs in the device list order', ['dmx-loop-1', 'dmx-sim-1'], ['DMX sample', 'DMX loop sample']],
    ['an empty slot and a repeated id are skipped', [null, 'dmx-sim-1', 'dmx-sim-1', ''], ['DMX sample']],
    ['an undiscovered port follows, by its path, not connected', ['serial-/dev/pts/7', 'dmx-loop-1'], ['DMX loop sample', '/dev/pts/7 (not connected)']],
    ['an undiscovered id of another kind keeps its id', ['artnet-in-9'], ['artnet-in-9 (not connected)']],
  ])('%s', (_, inputs, labels) => {
    expect(recorderSources(devices, inputs).map(sourceLabel)).toEqual(labels);
  });

  it('keeps the ids, and marks a listed device that is unplugged', () => {
    const sources = recorderSources([{ id: 'serial-/dev/ttyUSB1', name: 'Pro', connected: false }], ['serial-/dev/pts/2', 'serial-/dev/ttyUSB1']);
    expect(sources).toEqual([
      { id: 'serial-/dev/ttyUSB1', name: 'Pro', connected: false },
      { id: 'serial-/dev/pts/2', name: '/dev/pts/2', connected: false },
    ]);
  });
});

describe('the monitor grid', () => {
  // The grid is 431 px high (16 rows of 26 px and 15 gaps); here 640 px wide, 20 px a column.
  it.each([
    [0, 0, 0],
    [19.9, 26, 0],
    [20, 0, 1],
    [639, 0, MONITOR_COLUMNS - 1],
    [0, 28, 32],
    [100, 430, 15 * 32 + 5],
    [-5, -5, 0],
    [9999, 9999, 511],
  ])('the point (%d, %d) is on channel %d', (x, y, channel) => {
    expect(channelAt(x, y, 640)).toBe(channel);
  });
});
