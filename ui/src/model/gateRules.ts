// The noise gate section's rules: the shown settings and their slider ranges,
// the meter's level, width and text, and the open indicator's timer.
import { GATE_KEYS, type CueSettings, type GateConfig } from './records';

export type GateKey = (typeof GATE_KEYS)[number];

/** Shown while the cue has no gate, and written with the gate's first switch or slider change. */
export const GATE_DEFAULTS: GateConfig = { threshold: -40, attack: 10, hold: 50, release: 200 };

export const GATE_RANGES: Readonly<Record<GateKey, { lower: number; upper: number }>> = {
  threshold: { lower: -60, upper: 0 },
  attack: { lower: 1, upper: 100 },
  hold: { lower: 0, upper: 500 },
  release: { lower: 10, upper: 1000 },
};

const clamp = (v: number, lower: number, upper: number) => Math.min(upper, Math.max(lower, v));

/** The settings shown for a cue's `gate`, whatever it holds: each within its slider's range, the default where missing. */
export function shownGate(gate: unknown): GateConfig {
  const o = typeof gate === 'object' && gate !== null ? (gate as Record<string, unknown>) : {};
  const out = {} as Record<GateKey, number>;
  for (const key of GATE_KEYS) {
    const v = o[key];
    const r = GATE_RANGES[key];
    out[key] = typeof v === 'number' && Number.isFinite(v) ? clamp(v, r.lower, r.upper) : GATE_DEFAULTS[key];
  }
  return out;
}

/** The shown settings with one value changed, as a slider writes them (whole object). */
export function withGateValue(gate: GateConfig, key: GateKey, value: number): GateConfig {
  const r = GATE_RANGES[key];
  return { ...gate, [key]: Number.isFinite(value) ? clamp(value, r.lower, r.upper) : gate[key] };
}

/**
 * What the gate's ON/OFF button writes. Switching it on for a cue that has
 * never had a gate also writes the shown defaults: the core gates nothing
 * without settings, and the section shows these as the ones in use.
 */
export function gateSwitchChange(settings: CueSettings | undefined): Partial<CueSettings> {
  const on = settings?.gate_enabled !== true;
  return on && settings?.gate === undefined ? { gate_enabled: true, gate: GATE_DEFAULTS } : { gate_enabled: on };
}

// --- meter ---------------------------------------------------------------------

/** The level before any meter event, and for a silent one. */
export const METER_FLOOR_DB = -100;
/** The bar spans -60 dB to 0 dB. */
export const METER_RANGE_DB = 60;
/** At or below this level the text reads "-inf". */
export const METER_INF_DB = -90;
export const METER_TEXT = { inf: '-inf', unit: ' dB', low: '-60dB', high: '0dB' } as const;

/** The level in dB of a meter value (0 to 1). */
export function meterDb(v: number): number {
  return Number.isFinite(v) && v > 0.00001 ? 20 * Math.log10(v) : METER_FLOOR_DB;
}

/** Percent of the bar (also where the threshold line sits). */
export function meterPercent(db: number): number {
  return Number.isFinite(db) ? clamp(((db + METER_RANGE_DB) / METER_RANGE_DB) * 100, 0, 100) : 0;
}

/** "-20.0", or "-inf" at -90 dB and below. */
export function meterText(db: number): string {
  return db <= METER_INF_DB || !Number.isFinite(db) ? METER_TEXT.inf : (Math.round(db * 10) / 10 + 0).toFixed(1);
}

/**
 * The gate's open indicator, drawn from the meter and not read from the core:
 * open at once when the level reaches the threshold; otherwise it closes after
 * hold + release of neither level nor settings changing.
 */
export class GateOpenFlag {
  private open = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onChange: (open: boolean) => void) {}

  get isOpen(): boolean {
    return this.open;
  }

  /** Call whenever the level or the shown settings change. */
  update(levelDb: number, gate: GateConfig): void {
    this.cancel();
    if (levelDb >= gate.threshold) {
      this.set(true);
      return;
    }
    if (!this.open) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set(false);
    }, Math.max(0, gate.hold + gate.release));
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private set(open: boolean): void {
    if (open === this.open) return;
    this.open = open;
    this.onChange(open);
  }
}
