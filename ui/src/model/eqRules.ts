// The equaliser editor's rules: the band defaults, the shown configuration
// read out of whatever a cue or a preset holds, the graph's geometry (a log
// axis from 20 Hz to 20 kHz, ±24 dB), the illustrative response curve, the
// handle drags and their ordering, the labels, and the presets map.
import { EQ_BANDS, type EqBand, type EqConfig } from './records';

export type EqBandName = (typeof EQ_BANDS)[number];
/** The bands the graph has handles for. */
export const TONE_BANDS = ['low', 'mid', 'high'] as const;
export type ToneBand = (typeof TONE_BANDS)[number];

/** Every band present: what the editor shows and reports. */
export type ShownEq = { readonly [K in EqBandName]: EqBand };

export const EQ_DEFAULTS: ShownEq = {
  lowcut: { freq: 80, gain: 0, type: 'highpass', enabled: false },
  low: { freq: 100, gain: 0, type: 'lowshelf' },
  mid: { freq: 1000, gain: 0, type: 'peaking' },
  high: { freq: 5000, gain: 0, type: 'highshelf' },
  highcut: { freq: 10000, gain: 0, type: 'lowpass', enabled: false },
};

export const EQ_MIN_FREQ = 20;
export const EQ_MAX_FREQ = 20000;
export const EQ_MAX_GAIN = 24;
/** The drawing area, in units; the graph stretches it to its box. */
export const GRAPH_W = 280;
export const GRAPH_H = 120;
/** Neighbouring tone bands keep at least this many hertz between them. */
export const BAND_GAP_HZ = 10;
export const LOW_CUT_RANGE = { lower: 20, upper: 600, step: 1 } as const;
export const HIGH_CUT_RANGE = { lower: 1000, upper: 20000, step: 10 } as const;

const clamp = (v: number, lower: number, upper: number) => Math.min(upper, Math.max(lower, v));
const LOG_MIN = Math.log10(EQ_MIN_FREQ);
const LOG_SPAN = Math.log10(EQ_MAX_FREQ) - LOG_MIN;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * One band as shown: frequency within 20 Hz–20 kHz and gain within ±24 dB,
 * the default for anything missing or unreadable. A cut stored without
 * `enabled` is on (that is how the core plays it), so it is shown on.
 */
function shownBand(name: EqBandName, v: unknown): EqBand {
  const d = EQ_DEFAULTS[name];
  if (!isObject(v)) return d;
  const band: { -readonly [K in keyof EqBand]: EqBand[K] } = {
    freq: finite(v.freq) ? clamp(v.freq, EQ_MIN_FREQ, EQ_MAX_FREQ) : d.freq,
    gain: finite(v.gain) ? clamp(v.gain, -EQ_MAX_GAIN, EQ_MAX_GAIN) : d.gain,
    type: d.type,
  };
  if (name === 'lowcut' || name === 'highcut') band.enabled = v.enabled !== false;
  else if (typeof v.enabled === 'boolean') band.enabled = v.enabled;
  return band;
}

/** The configuration the editor shows for a cue's `eq` or a preset, whatever it holds; never throws. */
export function shownEq(eq: unknown): ShownEq {
  const o = isObject(eq) ? eq : {};
  return {
    lowcut: shownBand('lowcut', o.lowcut),
    low: shownBand('low', o.low),
    mid: shownBand('mid', o.mid),
    high: shownBand('high', o.high),
    highcut: shownBand('highcut', o.highcut),
  };
}

/** The shown configuration with one band changed. */
export function withBand(eq: ShownEq, name: EqBandName, change: Partial<EqBand>): ShownEq {
  return { ...eq, [name]: { ...eq[name], ...change } };
}

export const resetBand = (eq: ShownEq, name: EqBandName): ShownEq => ({ ...eq, [name]: EQ_DEFAULTS[name] });

export function isCutOn(eq: ShownEq, name: 'lowcut' | 'highcut'): boolean {
  return eq[name].enabled !== false;
}

export const toggleCut = (eq: ShownEq, name: 'lowcut' | 'highcut'): ShownEq => withBand(eq, name, { enabled: !isCutOn(eq, name) });

/** A cut's frequency from its slider: a whole number on the slider's steps and within its range. */
export function cutFreq(name: 'lowcut' | 'highcut', value: number): number {
  const r = name === 'lowcut' ? LOW_CUT_RANGE : HIGH_CUT_RANGE;
  if (!Number.isFinite(value)) return r.lower;
  return clamp(Math.round(value / r.step) * r.step, r.lower, r.upper);
}

// --- geometry ------------------------------------------------------------------

export function xOfFreq(f: number, w: number = GRAPH_W): number {
  const v = Number.isFinite(f) ? clamp(f, EQ_MIN_FREQ, EQ_MAX_FREQ) : EQ_MIN_FREQ;
  return ((Math.log10(v) - LOG_MIN) / LOG_SPAN) * w;
}

export function freqOfX(x: number, w: number = GRAPH_W): number {
  const t = w > 0 && Number.isFinite(x) ? clamp(x / w, 0, 1) : 0;
  return 10 ** (LOG_MIN + t * LOG_SPAN);
}

export function yOfGain(g: number, h: number = GRAPH_H): number {
  const v = Number.isFinite(g) ? clamp(g, -EQ_MAX_GAIN, EQ_MAX_GAIN) : 0;
  return h - ((v + EQ_MAX_GAIN) / (2 * EQ_MAX_GAIN)) * h;
}

/** A whole number of decibels. */
export function gainOfY(y: number, h: number = GRAPH_H): number {
  const t = h > 0 && Number.isFinite(y) ? clamp(y / h, 0, 1) : 0.5;
  // + 0 turns a -0 into 0.
  return Math.round(-EQ_MAX_GAIN + (1 - t) * 2 * EQ_MAX_GAIN) + 0;
}

export const CURVE_POINTS = GRAPH_W / 2 + 1;

/**
 * The response curve as the graph draws it: 141 points at x = 0, 2, …, 280,
 * smooth shapes that suggest each band, not the filters the core runs.
 */
export function curvePoints(eq: ShownEq): Float32Array {
  const mid0 = GRAPH_H / 2;
  const low = { x: xOfFreq(eq.low.freq), d: yOfGain(eq.low.gain) - mid0 };
  const mid = { x: xOfFreq(eq.mid.freq), d: yOfGain(eq.mid.gain) - mid0 };
  const high = { x: xOfFreq(eq.high.freq), d: yOfGain(eq.high.gain) - mid0 };
  const lowCut = isCutOn(eq, 'lowcut') ? xOfFreq(eq.lowcut.freq) : null;
  const highCut = isCutOn(eq, 'highcut') ? xOfFreq(eq.highcut.freq) : null;
  const ys = new Float32Array(CURVE_POINTS);
  for (let i = 0; i < CURVE_POINTS; i++) {
    const x = i * 2;
    let y = mid0;
    y += low.d * (1 - 1 / (1 + Math.exp(-(x - low.x) / 10)));
    y += mid.d * Math.exp(-((x - mid.x) ** 2) / 800);
    y += high.d * (1 / (1 + Math.exp(-(x - high.x) / 10)));
    if (lowCut !== null) y += Math.log1p(Math.exp((lowCut - x) * 0.4)) * 6.25;
    if (highCut !== null) y += Math.log1p(Math.exp((x - highCut) * 0.2)) * 6;
    ys[i] = clamp(y, 0, GRAPH_H);
  }
  return ys;
}

/** The curve as an SVG path, and the same closed along the bottom for the fill. */
export function curvePaths(eq: ShownEq): { line: string; fill: string } {
  const ys = curvePoints(eq);
  let line = '';
  for (let i = 0; i < ys.length; i++) line += `${i === 0 ? 'M' : 'L'}${i * 2} ${Math.round(ys[i] * 100) / 100}`;
  return { line, fill: `${line}L${GRAPH_W} ${GRAPH_H}L0 ${GRAPH_H}Z` };
}

/**
 * A handle dragged to (px, py) in a graph box of w × h pixels: the band takes
 * the whole-hertz frequency and whole-dB gain there, kept 10 Hz clear of its
 * neighbours so the three stay in order.
 */
export function dragBand(eq: ShownEq, band: ToneBand, px: number, py: number, w: number, h: number): ShownEq {
  const f = Math.round(freqOfX(px, w));
  const gain = gainOfY(py, h);
  let freq: number;
  if (band === 'low') freq = Math.min(f, eq.mid.freq - BAND_GAP_HZ);
  else if (band === 'mid') freq = Math.max(eq.low.freq + BAND_GAP_HZ, Math.min(f, eq.high.freq - BAND_GAP_HZ));
  else freq = Math.max(eq.mid.freq + BAND_GAP_HZ, f);
  return withBand(eq, band, { freq, gain });
}

// --- labels --------------------------------------------------------------------

/** 999 → "999Hz", 1500 → "1.5k". */
export function freqLabel(f: number): string {
  return f < 1000 ? `${Math.round(f)}Hz` : `${(f / 1000).toFixed(1)}k`;
}

/** +6dB, 0dB, -3dB. */
export function gainLabel(g: number): string {
  return `${g > 0 ? '+' : ''}${g}dB`;
}

/** The frequencies of the dashed lines, and the axis labels under the graph. */
export const GRID_FREQS = [20, 100, 1000, 5000] as const;
export const AXIS_LABELS = [
  { freq: 20, text: '20' },
  { freq: 100, text: '100' },
  { freq: 1000, text: '1k' },
  { freq: 5000, text: '5k' },
  { freq: 20000, text: '20k' },
] as const;

// --- spectrum ------------------------------------------------------------------

export const SPECTRUM_BANDS = 64;
/** Values are drawn 1.5 times as tall; 0.667 and above fill the graph. */
export const SPECTRUM_SCALE = 1.5;
export const SPECTRUM_FLOOR = 0.001;

/** The bins of an "fft_data" payload for `cueId`, or null when it belongs to another session or is malformed. */
export function spectrumFor(payload: unknown, cueId: string): Float32Array | null {
  if (!isObject(payload) || payload.session_id !== cueId || !Array.isArray(payload.bins)) return null;
  const out = new Float32Array(SPECTRUM_BANDS);
  const bins = payload.bins;
  for (let i = 0; i < SPECTRUM_BANDS && i < bins.length; i++) {
    const v = bins[i];
    out[i] = typeof v === 'number' && v > 0 ? Math.min(v, 1) : 0;
  }
  return out;
}

/** One bar's height in units; 0 for values at or under the floor. */
export function barHeight(v: number, h: number = GRAPH_H): number {
  return v > SPECTRUM_FLOOR ? Math.min(h, v * h * SPECTRUM_SCALE) : 0;
}

// --- presets -------------------------------------------------------------------

/** UI store key of the saved presets: name → the five bands as shown when saved. */
export const EQ_PRESETS_KEY = 'orbelune-eq-presets';

/** The presets map; entries are kept as stored (a broken one recalls as defaults), so rewriting it loses nothing. */
export type EqPresets = Readonly<Record<string, unknown>>;

/** The stored text read as a map: anything that is not a JSON object is an empty map. */
export function readPresets(text: string | null): EqPresets {
  if (text === null) return {};
  try {
    const v: unknown = JSON.parse(text);
    return isObject(v) ? v : {};
  } catch {
    return {};
  }
}

/** The bands a preset is saved with, in the stored order. */
export function presetOf(eq: ShownEq): EqConfig {
  return { low: eq.low, mid: eq.mid, high: eq.high, lowcut: eq.lowcut, highcut: eq.highcut };
}

/** Saves under the trimmed name, replacing one of that name; null when the name is blank. */
export function savePreset(map: EqPresets, name: string, eq: ShownEq): EqPresets | null {
  const key = name.trim();
  if (key === '') return null;
  // An own data property even for names like "__proto__".
  const next: Record<string, unknown> = { ...map };
  Object.defineProperty(next, key, { value: presetOf(eq), enumerable: true, writable: true, configurable: true });
  return next;
}

export function deletePreset(map: EqPresets, name: string): EqPresets {
  const next: Record<string, unknown> = { ...map };
  delete next[name];
  return next;
}

/** The configuration a preset recalls: its bands as shown, defaults where it is broken. */
export function recallPreset(map: EqPresets, name: string): ShownEq {
  return shownEq(Object.prototype.hasOwnProperty.call(map, name) ? map[name] : undefined);
}
