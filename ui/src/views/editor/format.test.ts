import { describe, expect, it } from 'vitest';
import { formatCueDuration, formatItemDuration, formatTime, formatTimeShort, parseDuration, parseZoomPercent } from './format';

describe('time formats', () => {
  it.each([
    [0, '00:00.00', '00:00'],
    [5, '00:05.00', '00:05'],
    [65.5, '01:05.50', '01:05.50'],
    [0.29, '00:00.29', '00:00.29'],
    [59.999, '00:59.99', '00:59.99'],
    [3600, '60:00.00', '60:00'],
    [6000.1, '100:00.10', '100:00.10'],
    [-3, '00:00.00', '00:00'],
    [Number.NaN, '00:00.00', '00:00'],
  ])('%s s reads %s (short %s)', (t, full, short) => {
    expect(formatTime(t)).toBe(full);
    expect(formatTimeShort(t)).toBe(short);
  });

  it('shows cue and item durations', () => {
    expect(formatCueDuration(12.5)).toBe('12.50s');
    expect(formatItemDuration(3.14159)).toBe('3.1s');
    expect(formatItemDuration(0)).toBe('');
    expect(formatItemDuration(undefined)).toBe('');
  });
});

describe('the manual duration field', () => {
  it.each([
    ['1:5', 65],
    ['1:05', 65],
    ['1:05.5', 65.5],
    ['1:05.25', 65.25],
    ['0:00.5', 1],
    [' 2:30 ', 150],
    ['90', 90],
    ['12.75', 12.75],
    ['0.4', 1],
    ['-5', 1],
  ])('%j gives %s s', (text, expected) => {
    expect(parseDuration(text, 42)).toBe(expected);
  });

  it.each(['abc', '', '1:', ':30', '1:05.123', '1:2:3', '1,5'])('%j keeps the previous value', (text) => {
    expect(parseDuration(text, 42)).toBe(42);
  });
});

describe('the zoom field', () => {
  it.each([
    ['150', 1.5],
    ['150%', 1.5],
    [' 35 % ', 0.35],
    ['abc', null],
    ['', null],
  ])('%j reads as %s', (text, zoom) => {
    expect(parseZoomPercent(text)).toBe(zoom);
  });
});
