import { afterEach, describe, expect, it, vi } from 'vitest';
import { GATE_DEFAULTS, GateOpenFlag, gateSwitchChange, meterDb, meterPercent, meterText, shownGate, withGateValue } from './gateRules';

describe('the gate meter', () => {
  it('turns meter values into a level, its text and the bar\'s width', () => {
    const rows: [number, string, number][] = [
      [0, '-inf', 0],
      [0.00001, '-inf', 0],
      [1, '0.0', 100],
      [0.1, '-20.0', 200 / 3],
      [0.5, '-6.0', 89.96566],
      [0.001, '-60.0', 0],
    ];
    for (const [v, text, width] of rows) {
      expect(meterText(meterDb(v)), `text of ${v}`).toBe(text);
      expect(meterPercent(meterDb(v)), `width of ${v}`).toBeCloseTo(width, 4);
    }
    expect(meterDb(0)).toBe(-100);
    expect(meterDb(Number.NaN)).toBe(-100);
    expect(meterText(-90)).toBe('-inf');
    expect(meterText(-89.96)).toBe('-90.0');
    expect(meterText(-0.04)).toBe('0.0');
    expect(meterPercent(12)).toBe(100);
    expect(meterPercent(-40)).toBeCloseTo(100 / 3, 9);
  });
});

describe('the open flag', () => {
  afterEach(() => vi.useRealTimers());

  it('opens at once and closes hold + release after the level last changed below the threshold', () => {
    vi.useFakeTimers();
    const seen: boolean[] = [];
    const flag = new GateOpenFlag((open) => seen.push(open));
    flag.update(-30, GATE_DEFAULTS);
    expect(flag.isOpen).toBe(true);
    flag.update(-50, GATE_DEFAULTS);
    vi.advanceTimersByTime(249);
    expect(flag.isOpen).toBe(true);
    vi.advanceTimersByTime(1);
    expect(flag.isOpen).toBe(false);
    expect(seen).toEqual([true, false]);
  });

  it('restarts the timer on every change below the threshold and on settings changes', () => {
    vi.useFakeTimers();
    const flag = new GateOpenFlag(() => {});
    flag.update(-20, GATE_DEFAULTS);
    for (let i = 0; i < 20; i++) {
      flag.update(-50 - i, GATE_DEFAULTS);
      vi.advanceTimersByTime(16);
    }
    expect(flag.isOpen).toBe(true); // 320 ms, but never still for 250
    const quick = { ...GATE_DEFAULTS, hold: 0, release: 10 };
    flag.update(-70, quick);
    vi.advanceTimersByTime(10);
    expect(flag.isOpen).toBe(false);
    // Raising the threshold to the level opens it again.
    flag.update(-70, { ...quick, threshold: -70 });
    expect(flag.isOpen).toBe(true);
    flag.dispose();
    vi.advanceTimersByTime(10_000);
    expect(flag.isOpen).toBe(true);
  });
});

describe('gate settings', () => {
  it('shows defaults where values are missing and clamps the rest to the sliders\' ranges', () => {
    for (const v of [undefined, null, 'x', {}]) expect(shownGate(v)).toEqual(GATE_DEFAULTS);
    expect(shownGate({ threshold: -80, attack: -5, hold: Number.NaN, release: '300' })).toEqual({ threshold: -60, attack: 1, hold: 50, release: 200 });
    expect(shownGate({ threshold: 6, attack: 500, hold: -1, release: 1e9 })).toEqual({ threshold: 0, attack: 100, hold: 0, release: 1000 });
    expect(withGateValue(GATE_DEFAULTS, 'hold', 120)).toEqual({ ...GATE_DEFAULTS, hold: 120 });
    expect(withGateValue(GATE_DEFAULTS, 'release', 5)).toEqual({ ...GATE_DEFAULTS, release: 10 });
  });

  it('writes the shown defaults when the gate is first switched on, and only the flag otherwise', () => {
    expect(gateSwitchChange(undefined)).toEqual({ gate_enabled: true, gate: GATE_DEFAULTS });
    expect(gateSwitchChange({ volume: 50 })).toEqual({ gate_enabled: true, gate: GATE_DEFAULTS });
    const own = { threshold: -20, attack: 5, hold: 0, release: 100 };
    expect(gateSwitchChange({ gate: own })).toEqual({ gate_enabled: true });
    expect(gateSwitchChange({ gate_enabled: true })).toEqual({ gate_enabled: false });
  });
});
