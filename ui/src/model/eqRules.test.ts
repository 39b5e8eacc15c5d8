import { describe, expect, it } from 'vitest';
import {
  CURVE_POINTS,
  cutFreq,
  deletePreset,
  dragBand,
  EQ_DEFAULTS,
  freqLabel,
  freqOfX,
  gainLabel,
  gainOfY,
  barHeight,
  curvePoints,
  readPresets,
  recallPreset,
  resetBand,
  savePreset,
  shownEq,
  spectrumFor,
  toggleCut,
  xOfFreq,
  yOfGain,
} from './eqRules';

describe('graph geometry', () => {
  it('maps frequency and gain to the 280 × 120 area and back, clamping both ways', () => {
    const rows: [number, number][] = [
      [20, 0],
      [20000, 280],
      [10, 0],
      [1e9, 280],
      [0, 0],
      [-5, 0],
      [Number.NaN, 0],
    ];
    for (const [f, x] of rows) expect(xOfFreq(f)).toBeCloseTo(x, 9);
    // A decade is a third of the axis.
    expect(xOfFreq(200) - xOfFreq(20)).toBeCloseTo(280 / 3, 9);
    for (const f of [20, 100, 999, 1000, 5000, 20000]) expect(freqOfX(xOfFreq(f))).toBeCloseTo(f, 6);
    expect(freqOfX(-50)).toBeCloseTo(20, 9);
    expect(freqOfX(1000)).toBeCloseTo(20000, 6);
    // In pixels: the on-screen width replaces 280.
    expect(freqOfX(xOfFreq(1000, 560), 560)).toBeCloseTo(1000, 6);

    expect([yOfGain(24), yOfGain(0), yOfGain(-24), yOfGain(99), yOfGain(-99), yOfGain(Number.NaN)]).toEqual([0, 60, 120, 0, 120, 60]);
    expect([gainOfY(0), gainOfY(60), gainOfY(120), gainOfY(-40), gainOfY(500), gainOfY(59), gainOfY(61)]).toEqual([24, 0, -24, 24, -24, 0, 0]);
    expect(Object.is(gainOfY(60), 0)).toBe(true);
    expect(gainOfY(30)).toBe(12);
    expect(Number.isInteger(gainOfY(33.3))).toBe(true);
    expect(gainOfY(240, 240)).toBe(-24);
  });

  it('draws a flat 141-point curve at 0 dB for the defaults, and bends it where the bands are', () => {
    const flat = curvePoints(EQ_DEFAULTS);
    expect(flat).toHaveLength(CURVE_POINTS);
    expect(CURVE_POINTS).toBe(141);
    for (const y of flat) expect(y).toBeCloseTo(60, 6);

    const boosted = curvePoints(shownEq({ mid: { freq: 1000, gain: 12 } }));
    const at = Math.round(xOfFreq(1000) / 2);
    expect(boosted[at]).toBeLessThan(31); // 12 dB up is 30 units up
    expect(boosted[0]).toBeCloseTo(60, 3);

    // The cuts pull the ends down, past the bottom, where the curve is clamped.
    const cut = curvePoints(toggleCut(toggleCut(EQ_DEFAULTS, 'lowcut'), 'highcut'));
    expect(cut[0]).toBe(120);
    expect(cut[140]).toBeGreaterThan(90); // 10 kHz cut, an octave below the right edge
    expect(cut[70]).toBeCloseTo(60, 1);
    // Gains beyond the graph stay inside it.
    const wild = curvePoints(shownEq({ low: { freq: 20, gain: 24 }, mid: { freq: 21, gain: 24 } }));
    for (const y of wild) expect(y).toBeGreaterThanOrEqual(0);
  });
});

describe('dragging a handle', () => {
  const W = 560;
  const H = 240;
  const px = (f: number) => xOfFreq(f, W);
  const eq = EQ_DEFAULTS; // low 100, mid 1000, high 5000

  it('keeps the three tone bands in order with 10 Hz between them', () => {
    const rows: [('low' | 'mid' | 'high'), number, number][] = [
      ['low', 300, 300],
      ['low', 5000, 990],
      ['mid', 50, 110],
      ['mid', 9000, 4990],
      ['mid', 2000, 2000],
      ['high', 500, 1010],
      ['high', 12000, 12000],
    ];
    for (const [band, to, freq] of rows) expect(dragBand(eq, band, px(to), H / 2, W, H)[band].freq, `${band} → ${to}`).toBe(freq);
  });

  it('gives whole hertz and whole decibels, clamped at the edges of the graph', () => {
    const up = dragBand(eq, 'mid', -100, -100, W, H);
    expect(up.mid).toEqual({ ...eq.mid, freq: 110, gain: 24 });
    expect(dragBand(eq, 'high', W + 300, H + 300, W, H).high).toMatchObject({ freq: 20000, gain: -24 });
    expect(dragBand(eq, 'low', -300, H / 2, W, H).low.freq).toBe(20);
    const odd = dragBand(eq, 'mid', 123.4, 77.7, W, H).mid;
    expect(Number.isInteger(odd.freq) && Number.isInteger(odd.gain)).toBe(true);
    // Everything else is left as shown.
    expect(up.low).toBe(eq.low);
    expect(up.lowcut).toBe(eq.lowcut);
  });

  it('resets one band with a double click', () => {
    const changed = dragBand(eq, 'mid', px(2000), 0, W, H);
    expect(resetBand(changed, 'mid')).toEqual(EQ_DEFAULTS);
  });
});

describe('reading a stored eq', () => {
  it('shows the defaults for a cue without one, and a complete five-band object', () => {
    for (const v of [undefined, null, 'flat', 42, [], {}]) expect(shownEq(v)).toEqual(EQ_DEFAULTS);
  });

  it('clamps, fills in and never throws on broken bands', () => {
    const shown = shownEq({
      lowcut: { freq: 0, gain: 'loud' },
      low: { freq: 1e9, gain: Number.NaN },
      mid: 'peaking',
      high: { freq: '5000', gain: 99 },
      highcut: null,
    });
    expect(shown.lowcut).toEqual({ freq: 20, gain: 0, type: 'highpass', enabled: true });
    expect(shown.low).toEqual({ freq: 20000, gain: 0, type: 'lowshelf' });
    expect(shown.mid).toBe(EQ_DEFAULTS.mid);
    expect(shown.high).toEqual({ freq: 5000, gain: 24, type: 'highshelf' });
    expect(shown.highcut).toBe(EQ_DEFAULTS.highcut);
  });

  it('shows a cut on when it is stored without `enabled`, as the core plays it', () => {
    expect(shownEq({ lowcut: { freq: 200, gain: 0 } }).lowcut.enabled).toBe(true);
    expect(shownEq({ lowcut: { freq: 200, gain: 0, enabled: null } }).lowcut.enabled).toBe(true);
    expect(shownEq({ lowcut: { freq: 200, gain: 0, enabled: false } }).lowcut.enabled).toBe(false);
  });

  it('sets cut frequencies on the sliders\' steps and ranges', () => {
    expect([cutFreq('lowcut', 600.4), cutFreq('lowcut', 5), cutFreq('lowcut', Number.NaN)]).toEqual([600, 20, 20]);
    expect([cutFreq('highcut', 1234), cutFreq('highcut', 50000), cutFreq('highcut', 10)]).toEqual([1230, 20000, 1000]);
  });
});

describe('labels', () => {
  it('writes frequencies and gains as the graph shows them', () => {
    const rows: [number, string][] = [
      [999, '999Hz'],
      [1500, '1.5k'],
      [1000, '1.0k'],
      [20, '20Hz'],
      [20000, '20.0k'],
      [12345, '12.3k'],
    ];
    for (const [f, text] of rows) expect(freqLabel(f)).toBe(text);
    expect([gainLabel(6), gainLabel(0), gainLabel(-3)]).toEqual(['+6dB', '0dB', '-3dB']);
  });
});

describe('the spectrum', () => {
  it('takes only this cue\'s payloads and bounds their values', () => {
    expect(spectrumFor({ session_id: 'other', bins: [1] }, 'c1')).toBeNull();
    for (const bad of [null, 'x', { session_id: 'c1' }, { session_id: 'c1', bins: 'no' }]) expect(spectrumFor(bad, 'c1')).toBeNull();
    const bins = spectrumFor({ session_id: 'c1', bins: [0.5, -1, 'x', 7, Number.NaN] }, 'c1')!;
    expect(bins).toHaveLength(64);
    expect([...bins.slice(0, 6)]).toEqual([0.5, 0, 0, 1, 0, 0]);
  });

  it('scales bars by 1.5 and fills the graph from 0.667', () => {
    expect([barHeight(0.001), barHeight(0.1), barHeight(0.667), barHeight(1)]).toEqual([0, 18, 120, 120]);
    expect(barHeight(0.5)).toBe(90);
  });
});

describe('presets', () => {
  const warm = dragBand(EQ_DEFAULTS, 'low', xOfFreq(200, 280), 30, 280, 120);

  it('saves under the trimmed name, replaces a preset of the same name and saves nothing for a blank one', () => {
    const one = savePreset({}, '  Warm  ', warm)!;
    expect(Object.keys(one)).toEqual(['Warm']);
    expect(one.Warm).toEqual({ low: warm.low, mid: warm.mid, high: warm.high, lowcut: warm.lowcut, highcut: warm.highcut });
    const replaced = savePreset(one, 'Warm', EQ_DEFAULTS)!;
    expect(Object.keys(replaced)).toEqual(['Warm']);
    expect(recallPreset(replaced, 'Warm')).toEqual(EQ_DEFAULTS);
    expect(savePreset(one, '   ', warm)).toBeNull();
    expect(savePreset(one, '', warm)).toBeNull();
    expect(deletePreset(one, 'Warm')).toEqual({});
    expect(one.Warm).toBeDefined(); // maps are replaced, not changed
  });

  it('reads whatever the store holds without throwing, and recalls broken presets as defaults', () => {
    for (const text of [null, '', 'not json', '[1,2]', '"x"', 'null', '7']) expect(readPresets(text)).toEqual({});
    const map = readPresets(JSON.stringify({ Odd: 'text', Half: { mid: { freq: 1e9, gain: 3 } }, Good: savePreset({}, 'G', warm)!.G }));
    expect(Object.keys(map)).toEqual(['Odd', 'Half', 'Good']);
    expect(recallPreset(map, 'Odd')).toEqual(EQ_DEFAULTS);
    expect(recallPreset(map, 'Half').mid).toEqual({ freq: 20000, gain: 3, type: 'peaking' });
    expect(recallPreset(map, 'Good')).toEqual(warm);
    expect(recallPreset(map, 'toString')).toEqual(EQ_DEFAULTS);
    // Saving another keeps the broken entries as they were.
    expect(savePreset(map, 'New', warm)!.Odd).toBe('text');
  });

  it('keeps names such as __proto__ as ordinary entries', () => {
    const map = savePreset({}, '__proto__', warm)!;
    expect(Object.keys(map)).toEqual(['__proto__']);
    expect(JSON.parse(JSON.stringify(map))).toHaveProperty('__proto__');
    expect(recallPreset(readPresets(JSON.stringify(map)), '__proto__')).toEqual(warm);
  });
});
