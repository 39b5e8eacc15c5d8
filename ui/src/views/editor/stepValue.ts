// The arithmetic of the inspector's value scrubber and slider.

/** Decimal places of a step (0.1 → 1, 0.25 → 2), to clean float noise from multiples of it. */
function decimalsOf(step: number): number {
  const text = String(step);
  const e = text.indexOf('e-');
  if (e >= 0) return Number(text.slice(e + 2));
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

export const clamp = (v: number, lower: number, upper: number) => Math.min(upper, Math.max(lower, v));

/** The nearest multiple of `step`, halves rounded up (toward positive infinity). */
export function roundToStep(value: number, step: number): number {
  if (!(step > 0)) return value;
  // value / step is cleaned first: 0.35 / 0.1 is 3.4999999999999996 and must round up as a half.
  const k = Math.floor(Math.round((value / step) * 1e9) / 1e9 + 0.5);
  return Number((k * step).toFixed(Math.min(20, decimalsOf(step))));
}

export interface StepRange {
  readonly lower: number;
  readonly upper: number;
  readonly step: number;
}

/**
 * One pointer movement of Δx pixels: the running value moves by Δx × step × 0.5,
 * is limited and rounded. Because halves round up, a one-pixel move left
 * leaves a value on the grid where it is, and one to the right adds a step.
 */
export function scrubbedValue(running: number, dx: number, r: StepRange): number {
  return roundToStep(clamp(running + dx * r.step * 0.5, r.lower, r.upper), r.step);
}

/** The number typed into the scrubber's field; unreadable text keeps the value. */
export function editedValue(text: string, current: number, r: StepRange): number {
  const s = text.trim();
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(s)) return current;
  return roundToStep(clamp(Number(s), r.lower, r.upper), r.step);
}

/** The slider's value for a pointer at `fraction` (0 to 1) of the bar: a whole number, halves up. */
export function sliderValue(fraction: number, lower: number, upper: number): number {
  const f = clamp(Number.isFinite(fraction) ? fraction : 0, 0, 1);
  return Math.floor(lower + f * (upper - lower) + 0.5);
}

/** Where the value sits along the slider, 0 to 1. */
export function sliderFraction(value: number, lower: number, upper: number): number {
  if (!(upper > lower) || !Number.isFinite(value)) return 0;
  return clamp((value - lower) / (upper - lower), 0, 1);
}
