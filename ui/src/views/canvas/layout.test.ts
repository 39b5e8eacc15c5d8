import { describe, expect, it } from 'vitest';
import {
  CANVAS_PAD,
  clipRange,
  GROW_STEP,
  growRange,
  type SceneRange,
  COLUMN_GAP,
  COLUMN_WIDTH,
  HEADER_HEIGHT,
  OVERSCAN,
  SCENE_BLOCK,
  SCENE_GAP,
  SCENE_HEIGHT,
  SCENES_TOP,
  sceneTop,
  visibleColumns,
  visibleScenes,
} from './layout';

const vp = (left: number, top: number, width = 1200, height = 800) => ({ left, top, width, height });
const columnLeft = (i: number) => CANVAS_PAD + i * (COLUMN_WIDTH + COLUMN_GAP);
const sceneY = (j: number) => CANVAS_PAD + HEADER_HEIGHT + SCENES_TOP + sceneTop(j);

/** Brute force: the items whose span meets the drawn range. */
function expectedRange(count: number, start: (i: number) => number, size: number, from: number, to: number): [number, number] {
  const hits = Array.from({ length: count }, (_, i) => i).filter((i) => start(i) + size > from && start(i) < to);
  return hits.length ? [hits[0], hits[hits.length - 1]] : [0, -1];
}

describe('what the canvas draws', () => {
  it('draws every column of a row that fits, and all of an unmeasured canvas', () => {
    expect(visibleColumns(2, vp(0, 0))).toEqual([0, 1]);
    expect(visibleColumns(50, vp(0, 0, 0, 0))).toEqual([0, 49]);
    expect(visibleColumns(0, vp(0, 0))).toEqual([0, -1]);
  });

  it.each([0, 1, 399, 400, 423, 424, 5000, 20_000, 21_000])('draws exactly the columns near the view at scrollLeft %i', (left) => {
    const view = vp(left, 0);
    const want = expectedRange(50, columnLeft, COLUMN_WIDTH, left - OVERSCAN, left + view.width + OVERSCAN);
    const [first, last] = visibleColumns(50, view);
    // Never fewer than needed; at most one extra on each side.
    expect(first).toBeLessThanOrEqual(want[0]);
    expect(last).toBeGreaterThanOrEqual(Math.min(want[1], 49));
    expect(want[0] - first).toBeLessThanOrEqual(1);
    expect(last - want[1]).toBeLessThanOrEqual(1);
  });

  it.each([0, 77, 78, 85, 86, 1000, 7000, 9000])('draws exactly the scenes near the view at scrollTop %i', (top) => {
    const view = vp(0, top);
    const want = expectedRange(100, sceneY, SCENE_HEIGHT, top - OVERSCAN, top + view.height + OVERSCAN);
    const [first, last] = visibleScenes(100, view);
    if (want[1] < want[0]) {
      expect(last).toBeLessThan(first + 2);
      return;
    }
    expect(first).toBeLessThanOrEqual(want[0]);
    expect(last).toBeGreaterThanOrEqual(want[1]);
    // Whole blocks: at most a block more on each side.
    expect(first % SCENE_BLOCK).toBe(0);
    expect(last === 99 || (last + 1) % SCENE_BLOCK === 0).toBe(true);
    expect(want[0] - first).toBeLessThanOrEqual(SCENE_BLOCK);
    expect(last - want[1]).toBeLessThanOrEqual(SCENE_BLOCK);
  });

  it('spaces scenes by their height and gap', () => {
    expect(sceneTop(0)).toBe(0);
    expect(sceneTop(3)).toBe(3 * (SCENE_HEIGHT + SCENE_GAP));
  });
});

describe('filling in a column while the canvas scrolls', () => {
  /** Steps from `drawn` until the target is drawn; every step must stay contiguous and inside the target. */
  function fill(drawn: SceneRange, target: SceneRange, focus: number): SceneRange[] {
    const steps: SceneRange[] = [];
    let now = clipRange(drawn, target);
    for (let i = 0; i < 100 && !(now[0] === target[0] && now[1] === target[1]); i++) {
      const next = growRange(now, target, focus);
      expect(next[0]).toBeGreaterThanOrEqual(target[0]);
      expect(next[1]).toBeLessThanOrEqual(target[1]);
      // Each step adds at most one step's worth of scenes and drops nothing still wanted.
      const had = Math.max(0, now[1] - now[0] + 1);
      expect(next[1] - next[0] + 1 - had).toBeGreaterThan(0);
      expect(next[1] - next[0] + 1 - had).toBeLessThanOrEqual(GROW_STEP);
      if (had > 0) expect(next[0] <= now[0] && next[1] >= now[1]).toBe(true);
      steps.push(next);
      now = next;
    }
    expect(now).toEqual(target);
    return steps;
  }

  it.each([
    // drawn, target, focus, the first step
    [[0, -1], [8, 39], 20, [20, 23]],
    [[0, -1], [8, 39], 0, [8, 11]],
    [[0, -1], [8, 39], 99, [36, 39]],
    [[8, 31], [16, 47], 30, [16, 35]],
    [[16, 47], [8, 39], 20, [12, 39]],
    [[60, 70], [8, 39], 20, [20, 23]],
  ] as [SceneRange, SceneRange, number, SceneRange][])('from %j towards %j around scene %i starts with %j', (drawn, target, focus, first) => {
    const steps = fill(drawn, target, focus);
    expect(steps[0]).toEqual(first);
  });

  it('grows towards the middle of the view first', () => {
    // Drawn 16..23 with the view's middle at 30: the scenes below come before those above.
    const steps = fill([16, 23], [0, 47], 30);
    expect(steps[0]).toEqual([16, 27]);
  });

  it('has nothing to do for a drawn or empty target', () => {
    expect(growRange([8, 39], [8, 39], 20)).toEqual([8, 39]);
    expect(growRange([0, 5], [0, -1], 0)).toEqual([0, -1]);
  });
});
