import { describe, expect, it } from 'vitest';
import {
  buttonText,
  canvasPixels,
  drawnBox,
  pointerPercent,
  rectangleButton,
  roundToGrid,
  sceneButton,
  snapMove,
  snapResize,
  type Box,
  type DashboardSnapping,
} from './dashboard';
import type { Widget } from './records';

const off: DashboardSnapping = { grid: false, others: false, borders: false };
const grid: DashboardSnapping = { ...off, grid: true };
const borders: DashboardSnapping = { ...off, borders: true };
const others: DashboardSnapping = { ...off, others: true };
const all: DashboardSnapping = { grid: true, others: true, borders: true };
const box = (x: number, y: number, width = 10, height = 10): Box => ({ x, y, width, height });

describe('grid rounding', () => {
  it.each([
    [31, 32],
    [30.9, 30],
    [33, 34],
    [9, 10],
    [-1, 0],
    [-1.1, -2],
    [0, 0],
  ])('%d → %d', (v, want) => {
    expect(roundToGrid(v)).toBe(want);
    expect(Object.is(roundToGrid(v), -0)).toBe(false);
  });
});

describe('moving a button', () => {
  it('moves freely with every snapping flag off', () => {
    expect(snapMove(box(10, 10), 21.3, -3.7, [box(30, 30)], off)).toEqual({ x: 31.3, y: 6.3, guides: [] });
  });

  it('lands on the grid: moved to 31 % it lands at 32 %', () => {
    expect(snapMove(box(10, 10), 21, 0, [], grid)).toMatchObject({ x: 32, y: 10, guides: [] });
  });

  it('snaps to the borders with a guide at the edge it met', () => {
    // 20 % wide, left edge moved to 79 %: the right edge is 1 % from 100.
    expect(snapMove(box(50, 40, 20, 10), 29, 0, [], borders)).toEqual({ x: 80, y: 40, guides: [{ axis: 'x', value: 100 }] });
    expect(snapMove(box(10, 10), -8.5, 38.8, [], borders)).toEqual({
      x: 0,
      y: 50,
      guides: [
        { axis: 'x', value: 0 },
        { axis: 'y', value: 50 },
      ],
    });
    // Exactly the threshold away is not close enough.
    expect(snapMove(box(10, 10), -8, 0, [], borders).x).toBe(2);
  });

  it('snaps to other buttons: edges, centres, and a later match overriding an earlier one', () => {
    const b = box(40, 60, 20, 10);
    // Left edge near B's left edge.
    expect(snapMove(box(0, 0), 39, 0, [b], others)).toMatchObject({ x: 40, guides: [{ axis: 'x', value: 40 }] });
    // Right edge near B's left edge: x = 40 − 10.
    expect(snapMove(box(0, 0), 31, 0, [b], others)).toMatchObject({ x: 30, guides: [{ axis: 'x', value: 40 }] });
    // Centre near B's centre (50): x = 50 − 5.
    expect(snapMove(box(0, 0), 44.5, 0, [b], others)).toMatchObject({ x: 45, guides: [{ axis: 'x', value: 50 }] });
    // Left edge at 59.5: near B's right edge (60) first; a second button's
    // left edge at 61 is tested later and wins. Each test sees the value the
    // earlier ones left, so once at 61 the centres meet as well (66).
    const c = box(61, 90, 10, 10);
    const moved = snapMove(box(0, 30), 59.5, 0, [b, c], others);
    expect(moved.x).toBe(61);
    expect(moved.guides).toEqual([
      { axis: 'x', value: 60 },
      { axis: 'x', value: 61 },
      { axis: 'x', value: 66 },
    ]);
  });

  it('runs grid, borders, then others: the later rule decides', () => {
    // Grid puts 49.2 at 50, the border rule keeps 50 (guide), another button's
    // left edge at 51 then moves it to 51.
    const moved = snapMove(box(0, 30), 49.2, 0, [box(51, 80, 14, 10)], all);
    expect(moved.x).toBe(51);
    expect(moved.guides).toEqual([
      { axis: 'x', value: 50 },
      { axis: 'x', value: 51 },
    ]);
  });
});

describe('resizing a button', () => {
  it('keeps at least 2 % and lands on the grid: a width of 9 % becomes 10 %', () => {
    expect(snapResize(box(10, 10), -1, 0, [], grid)).toMatchObject({ width: 10, height: 10 });
    expect(snapResize(box(10, 10), -30, -30, [], off)).toMatchObject({ width: 2, height: 2 });
  });

  it('snaps the right and bottom edges to the middle, the far border and other buttons', () => {
    expect(snapResize(box(30, 80, 10, 10), 9, 11, [], borders)).toEqual({
      width: 20,
      height: 20,
      guides: [
        { axis: 'x', value: 50 },
        { axis: 'y', value: 100 },
      ],
    });
    const b = box(60, 0, 10, 40);
    expect(snapResize(box(30, 10, 10, 10), 19.5, 0, [b], others)).toMatchObject({ width: 30, guides: [{ axis: 'x', value: 60 }] });
    expect(snapResize(box(30, 10, 10, 10), 0, 21, [b], others)).toMatchObject({ height: 30, guides: [{ axis: 'y', value: 40 }] });
  });
});

describe('making buttons', () => {
  it('a drawn rectangle makes a grey "New Button" only when it is more than 2 % both ways', () => {
    expect(rectangleButton({ x: 40, y: 30 }, { x: 10, y: 10 }, 'id')).toEqual({
      id: 'id',
      type: 'button',
      x: 10,
      y: 10,
      width: 30,
      height: 20,
      linkedNodeId: null,
      label: 'New Button',
      color: 'zinc',
    });
    expect(rectangleButton({ x: 10, y: 10 }, { x: 12, y: 40 })).toBeNull();
    expect(rectangleButton({ x: 10, y: 10 }, { x: 40, y: 12 })).toBeNull();
    expect(rectangleButton({ x: 10, y: 10 }, { x: 10, y: 10 })).toBeNull();
  });

  it('a scene dropped on the canvas makes a 12 × 16 emerald button at the pointer', () => {
    expect(sceneButton({ id: 's1', name: 'Intro' }, { x: 33.5, y: 20 }, 'b')).toEqual({
      id: 'b',
      type: 'button',
      x: 33.5,
      y: 20,
      width: 12,
      height: 16,
      linkedNodeId: 's1',
      label: 'Intro',
      color: 'emerald',
    });
  });
});

describe('drawing what old files hold', () => {
  const w = (fields: Record<string, unknown>) => ({ id: 'w', type: 'button', linkedNodeId: null, label: '', color: 'zinc', ...fields }) as unknown as Widget;

  it.each([
    ['absent sizes count as 10', { x: 5, y: 6 }, { x: 5, y: 6, width: 10, height: 10 }],
    ['absent or broken positions are 0', { x: Number.NaN, width: Infinity }, { x: 0, y: 0, width: 10, height: 10 }],
    ['far away is drawn within reach', { x: 1e9, y: -1e9, width: 1e9, height: -5 }, { x: 200, y: -100, width: 200, height: 0.5 }],
  ])('%s', (_name, fields, want) => {
    expect(drawnBox(w(fields))).toEqual(want);
  });

  it('labels are shown in capitals, "BUTTON" when empty or missing', () => {
    expect(buttonText({ label: 'Go Scene' })).toBe('GO SCENE');
    expect(buttonText({ label: '' })).toBe('BUTTON');
    expect(buttonText({} as Widget)).toBe('BUTTON');
  });
});

describe('canvas size and pointer positions', () => {
  it.each([
    ['16:9 fills the width up to 1024 px', '16:9', 1400, 800, 900, false, 1024],
    ['16:9 narrower than its limit', '16:9', 700, 800, 900, false, 700],
    ['4:3 up to 896 px', '4:3', 1400, 800, 900, false, 896],
    ['9:16 at most 80 % of the window height', '9:16', 1400, 800, 900, false, 0.8 * 900 * (9 / 16)],
    ['play mode also fits the height', '16:9', 1400, 400, 900, true, 400 * (16 / 9)],
    ['an unknown size draws as 16:9', 'weird', 1400, 800, 900, false, 1024],
  ])('%s', (_name, size, w, h, winH, fit, want) => {
    const px = canvasPixels(size as string, { width: w as number, height: h as number }, winH as number, fit as boolean);
    expect(px.width).toBeCloseTo(want as number, 6);
  });

  it('pointer positions are percent of the drawn canvas, clamped to it', () => {
    const rect = { left: 100, top: 50, width: 200, height: 100 };
    expect(pointerPercent(150, 75, rect)).toEqual({ x: 25, y: 25 });
    expect(pointerPercent(0, 500, rect)).toEqual({ x: 0, y: 100 });
  });
});
