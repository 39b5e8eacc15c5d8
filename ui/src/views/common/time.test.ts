import { describe, expect, it } from 'vitest';
import { formatShortTime, formatTime, parseDuration } from './time';

describe('time texts', () => {
  it.each([
    [0, '00:00.00', '00:00'],
    [1, '00:01.00', '00:01'],
    [0.29, '00:00.29', '00:00.29'],
    [65.5, '01:05.50', '01:05.50'],
    [59.999, '00:59.99', '00:59.99'],
    [3600, '60:00.00', '60:00'],
    [-4, '00:00.00', '00:00'],
    [Number.NaN, '00:00.00', '00:00'],
  ])('%s s reads %s, short %s', (t, full, short) => {
    expect(formatTime(t)).toBe(full);
    expect(formatShortTime(t)).toBe(short);
  });

  it.each([
    ['1:05.5', 65.5],
    ['1:05.05', 65.05],
    ['01:05', 65],
    [' 2:00 ', 120],
    ['12.5', 12.5],
    ['.5', 0.5],
    ['90', 90],
    ['0:00', 0],
  ])('reads %j as %s s', (text, expected) => {
    expect(parseDuration(text)).toBeCloseTo(expected, 9);
  });

  it.each(['', 'abc', '1:', ':30', '1:05.123', '1:2:3', '-5', '1e3', '5s'])('refuses %j', (text) => {
    expect(parseDuration(text)).toBeNull();
  });
});
