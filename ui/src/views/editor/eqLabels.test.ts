import { describe, expect, it } from 'vitest';
import { spreadLabels } from './eqLabels';

describe('the band labels above the equaliser plot', () => {
  it.each([
    ['apart: each over its handle', [10, 50, 80], [10, 50, 80]],
    ['two close together: pushed apart about their places', [10, 78, 80], [10, 78, 89]],
    ['at the right edge: kept whole inside', [10, 99, 100], [10, 83.5, 94.5]],
    ['at the left edge', [0, 1, 60], [5.5, 16.5, 60]],
    ['in another order than the bands', [80, 20, 79], [90, 20, 79]],
  ])('%s', (_name, wanted, placed) => {
    const at = spreadLabels(wanted, 11);
    at.forEach((x, i) => expect(x).toBeCloseTo(placed[i], 6));
  });
});
