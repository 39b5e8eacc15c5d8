import { describe, expect, it } from 'vitest';
import { buildSpanIndex, spansMeeting } from './spanIndex';

type Span = readonly [number, number];

/** What the index must hand out: every meeting span (ends included) and every loose one, in array order. */
function bruteForce(spans: readonly Span[], from: number, to: number): number[] {
  const out: number[] = [];
  spans.forEach(([s, e], i) => {
    if (!Number.isFinite(s) || !Number.isFinite(e) || (s <= to && e >= from)) out.push(i);
  });
  return out;
}

describe('spansMeeting', () => {
  it.each<[string, Span[], number, number]>([
    ['nothing', [], 0, 10],
    ['a point inside, at the start and at the end', [[0, 4], [4, 6], [6, 9]], 4, 4],
    ['a long span reaching over later short ones', [[0, 100], [10, 11], [20, 21], [30, 31]], 25, 26],
    ['equal starts keep array order', [[5, 6], [5, 9], [5, 5.5], [1, 2]], 5.7, 8],
    ['a negative length never meets', [[3, 1], [2, 4]], 1.5, 2.5],
    ['NaN and infinite spans are always handed out', [[Number.NaN, 3], [2, Number.NaN], [0, Infinity], [50, 60]], 1, 2],
    ['a range before and after everything', [[10, 20], [30, 40]], -5, -1],
    ['a NaN range finds only the loose ones', [[1, 2], [Number.NaN, 0]], Number.NaN, 5],
  ])('%s', (_, spans, from, to) => {
    const index = buildSpanIndex(spans, (s) => s[0], (s) => s[1]);
    expect(spansMeeting(index, from, to)).toEqual(bruteForce(spans, from, to));
  });

  it('agrees with looking at every span on a random scene', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const spans: Span[] = Array.from({ length: 500 }, () => {
      const start = random() * 1000;
      return [start, start + (random() < 0.05 ? random() * 400 : random() * 5)] as const;
    });
    const index = buildSpanIndex(spans, (s) => s[0], (s) => s[1]);
    for (let q = 0; q < 200; q++) {
      const from = random() * 1100 - 50;
      const to = from + random() * 30;
      expect(spansMeeting(index, from, to)).toEqual(bruteForce(spans, from, to));
    }
  });

  it('leaves out the items the span function refuses', () => {
    const items = [{ on: true, s: 0 }, { on: false, s: 0 }, { on: true, s: 5 }];
    const index = buildSpanIndex(items, (i) => i.s, (i) => i.s + 1, (i) => i.on);
    expect(spansMeeting(index, 0, 10)).toEqual([0, 2]);
  });
});
