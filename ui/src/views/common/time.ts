// How times are shown: minutes, seconds and hundredths (mm:ss.cc), and the
// reading of a typed duration.
import { seconds, type Seconds } from '../../model';

/** Whole hundredths in `t`, truncated; a tiny allowance keeps 0.29 from reading as 0.28. */
function hundredths(t: number): number {
  if (!Number.isFinite(t) || t <= 0) return 0;
  return Math.floor(t * 100 + 1e-6);
}

const two = (n: number) => String(n).padStart(2, '0');

/** mm:ss.cc; minutes are not limited to 59, negative times show as 0. */
export function formatTime(t: number): string {
  const h = hundredths(t);
  const total = Math.floor(h / 100);
  return `${two(Math.floor(total / 60))}:${two(total % 60)}.${two(h % 100)}`;
}

/** The short form of the ruler and the scene canvas: mm:ss, with .cc only when the hundredths are not 0. */
export function formatShortTime(t: number): string {
  const full = formatTime(t);
  return full.endsWith('.00') ? full.slice(0, -3) : full;
}

const WITH_COLON = /^(\d+):(\d{1,2})(?:\.(\d{1,2}))?$/;
const PLAIN_SECONDS = /^(?:\d+(?:\.\d*)?|\.\d+)$/;

/**
 * A typed duration: "m:ss", "m:ss.c" or "m:ss.cc" (one digit counts as tens
 * of hundredths, so 1:05.5 is 65.5 s), or a plain number of seconds. Null when
 * the text reads as neither.
 */
export function parseDuration(text: string): Seconds | null {
  const t = text.trim();
  const m = WITH_COLON.exec(t);
  if (m) {
    const frac = m[3] === undefined ? 0 : Number(m[3].padEnd(2, '0')) / 100;
    return seconds(Number(m[1]) * 60 + Number(m[2]) + frac);
  }
  if (PLAIN_SECONDS.test(t)) {
    const n = Number(t);
    return Number.isFinite(n) ? seconds(n) : null;
  }
  return null;
}
