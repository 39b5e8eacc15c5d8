// Where the equaliser's band labels sit in the strip above its plot.

/** The least distance between two band labels' centres, in percent of the plot's width (a "10.0k" and a gap). */
export const BAND_LABEL_GAP = 11;

/**
 * Centres for labels wanted at `wanted` (percent, in band order): each as
 * near its place as it can be while no two are closer than `gap` and every
 * one lies whole inside the strip.
 */
export function spreadLabels(wanted: readonly number[], gap = BAND_LABEL_GAP): number[] {
  const order = wanted.map((x, i) => ({ x, i })).sort((a, b) => a.x - b.x);
  const at = order.map((o) => Math.min(100 - gap / 2, Math.max(gap / 2, o.x)));
  for (let k = 1; k < at.length; k++) at[k] = Math.max(at[k], at[k - 1] + gap);
  at[at.length - 1] = Math.min(at[at.length - 1], 100 - gap / 2);
  for (let k = at.length - 2; k >= 0; k--) at[k] = Math.min(at[k], at[k + 1] - gap);
  const out = new Array<number>(wanted.length);
  order.forEach((o, k) => (out[o.i] = at[k]));
  return out;
}
