import { describe, expect, it } from 'vitest';
import { editedValue, roundToStep, scrubbedValue, sliderValue } from './stepValue';

const volume = { lower: 0, upper: 200, step: 1 };

describe('the value scrubber', () => {
  it('moves by half a step per pixel, rounding halves up', () => {
    expect(scrubbedValue(100, 1, volume)).toBe(101);
    expect(scrubbedValue(100, -1, volume)).toBe(100);
    expect(scrubbedValue(100, -2, volume)).toBe(99);
    expect(scrubbedValue(100, 10, volume)).toBe(105);
  });

  it('keeps one-pixel moves to the left from ever lowering a value on the grid', () => {
    let v = 50;
    for (let i = 0; i < 20; i++) v = scrubbedValue(v, -1, volume);
    expect(v).toBe(50);
  });

  it('stays within its limits', () => {
    expect(scrubbedValue(199, 40, volume)).toBe(200);
    expect(scrubbedValue(-99, -40, { lower: -100, upper: 100, step: 1 })).toBe(-100);
  });

  it('rounds to fractional steps without float noise', () => {
    expect(scrubbedValue(0.3, 1, { lower: 0, upper: 5, step: 0.1 })).toBe(0.4);
    expect(roundToStep(0.1 + 0.2, 0.1)).toBe(0.3);
    expect(roundToStep(-2.5, 1)).toBe(-2);
    expect(roundToStep(2.5, 1)).toBe(3);
  });

  it.each([
    ['150', 150],
    [' 75.6 ', 76],
    ['250', 200],
    ['-3', 0],
    ['abc', 100],
    ['', 100],
  ])('typing %j gives %s', (text, expected) => {
    expect(editedValue(text, 100, volume)).toBe(expected);
  });
});

describe('the slider', () => {
  it.each([
    [0, 0],
    [1, 200],
    [0.5, 100],
    [0.0025, 1],
    [-1, 0],
    [2, 200],
  ])('at %s of 0..200 reads %s', (fraction, value) => {
    expect(sliderValue(fraction, 0, 200)).toBe(value);
  });

  it('rounds halves up over a negative range', () => {
    expect(sliderValue(0.4975, -100, 100)).toBe(0); // -0.5 rounds up to 0
    expect(sliderValue(0.25, -100, 100)).toBe(-50);
  });
});
