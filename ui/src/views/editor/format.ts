// Time texts of the scene editor: mm:ss.cc everywhere, the short form on the
// ruler, and reading what the user types into the duration and zoom fields.

/** Whole hundredths of t; negative and unreadable times count as 0. */
function hundredths(t: number): number {
  if (!Number.isFinite(t) || t <= 0) return 0;
  // The small nudge keeps float noise (0.29 * 100 = 28.999...) from losing a hundredth.
  return Math.floor(t * 100 + 1e-6);
}

const two = (n: number) => String(n).padStart(2, '0');

/** mm:ss.cc: minutes at least two digits and not limited to 59, everything truncated. */
export function formatTime(t: number): string {
  const total = hundredths(t);
  const minutes = Math.floor(total / 6000);
  const secs = Math.floor(total / 100) % 60;
  return `${two(minutes)}:${two(secs)}.${two(total % 100)}`;
}

/** The ruler's form: mm:ss, with .cc only when the hundredths are not 0. */
export function formatTimeShort(t: number): string {
  const total = hundredths(t);
  const minutes = Math.floor(total / 6000);
  const secs = Math.floor(total / 100) % 60;
  const cc = total % 100;
  return cc === 0 ? `${two(minutes)}:${two(secs)}` : `${two(minutes)}:${two(secs)}.${two(cc)}`;
}

export const MIN_MANUAL_DURATION = 1;

const MINUTES_SECONDS = /^(\d+):(\d+)(?:\.(\d{1,2}))?$/;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/**
 * The manual duration field: "m:ss" with optional ".c" or ".cc" (one digit is
 * tenths: 1:05.5 is 65.5 s), or a decimal number of seconds. Unreadable text
 * keeps `previous`; the result is at least 1 second.
 */
export function parseDuration(text: string, previous: number): number {
  const s = text.trim();
  let value: number | null = null;
  const m = MINUTES_SECONDS.exec(s);
  if (m) {
    const frac = m[3] === undefined ? 0 : m[3].length === 1 ? Number(m[3]) * 10 : Number(m[3]);
    value = Number(m[1]) * 60 + Number(m[2]) + frac / 100;
  } else if (DECIMAL.test(s)) {
    value = Number(s);
  }
  if (value === null || !Number.isFinite(value)) return previous;
  return Math.max(MIN_MANUAL_DURATION, value);
}

/** "100%" for zoom 1. */
export function formatZoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

/** The zoom typed as a percentage ("150", "150%"); null when it is not a number. */
export function parseZoomPercent(text: string): number | null {
  const s = text.replace(/%/g, '').trim();
  if (!DECIMAL.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n / 100 : null;
}

/** "12.50s" under a cue box. */
export function formatCueDuration(d: number): string {
  return `${(Number.isFinite(d) ? d : 0).toFixed(2)}s`;
}

/** The library's "12.3s"; empty when the duration is absent or 0. */
export function formatItemDuration(d: number | undefined): string {
  return d ? `${d.toFixed(1)}s` : '';
}
