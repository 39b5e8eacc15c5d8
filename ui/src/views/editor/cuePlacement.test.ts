import { describe, expect, it } from 'vitest';
import { assignSlots } from './cuePlacement';

describe('assignSlots', () => {
  it.each<[string, Record<string, number>, string[], Record<string, number>]>([
    ['first drawing numbers from 0', {}, ['a', 'b', 'c'], { a: 0, b: 1, c: 2 }],
    ['cues still drawn keep their slots', { a: 0, b: 1, c: 2 }, ['c', 'a'], { a: 0, c: 2 }],
    ['entering cues take the slots of leaving ones, lowest first', { a: 0, b: 1, c: 2 }, ['c', 'd', 'e'], { c: 2, d: 0, e: 1 }],
    ['more entering than leaving: new slots after the highest', { a: 0, b: 3 }, ['b', 'x', 'y', 'z'], { b: 3, x: 0, y: 4, z: 5 }],
    ['nothing drawn', { a: 0 }, [], {}],
  ])('%s', (_, before, ids, after) => {
    const next = assignSlots(new Map(Object.entries(before)), ids);
    expect(Object.fromEntries(next)).toEqual(after);
    expect(new Set(next.values()).size).toBe(ids.length);
  });
});
