// The "Noise Gate" section's contents: the level meter with the threshold
// line and the open indicator, and the four sliders. The meter follows
// "orbelune:meter" (the selected cue's envelope at the playhead, on every
// frame), so it is written straight into its elements and never re-renders.
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import {
  GATE_RANGES,
  GateOpenFlag,
  listenBroadcast,
  METER_EVENT,
  METER_FLOOR_DB,
  METER_TEXT,
  meterDb,
  meterPercent,
  meterText,
  shownGate,
  withGateValue,
  type Cue,
  type GateConfig,
  type GateKey,
} from '../../model';
import { updateCueSettings, useEditor } from './editorEnv';
import { Slider } from './InspectorControls';

export const GATE_TEXT: Readonly<Record<GateKey, { name: string; unit: string }>> = {
  threshold: { name: 'Threshold', unit: ' dB' },
  attack: { name: 'Attack', unit: ' ms' },
  hold: { name: 'Hold', unit: ' ms' },
  release: { name: 'Release', unit: ' ms' },
};
const GATE_ORDER: readonly GateKey[] = ['threshold', 'attack', 'hold', 'release'];

/** The meter: level and open flag live here, in the elements, not in React state. */
function GateMeter({ gate }: { gate: GateConfig }) {
  const fill = useRef<HTMLDivElement>(null);
  const text = useRef<HTMLSpanElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const level = useRef(METER_FLOOR_DB);
  const settings = useRef(gate);
  const flag = useMemo(() => new GateOpenFlag((open) => bar.current?.classList.toggle('is-open', open)), []);

  const draw = (db: number) => {
    if (fill.current) fill.current.style.width = `${meterPercent(db)}%`;
    if (text.current) text.current.textContent = `${meterText(db)}${METER_TEXT.unit}`;
  };

  useEffect(() => {
    const stop = listenBroadcast(METER_EVENT, (v) => {
      const db = meterDb(Number(v));
      if (db === level.current) return;
      level.current = db;
      draw(db);
      flag.update(db, settings.current);
    });
    return () => {
      stop();
      flag.dispose();
    };
  }, [flag]);

  useLayoutEffect(() => {
    settings.current = gate;
    flag.update(level.current, gate);
  }, [flag, gate]);

  return (
    <div ref={bar} className="orb-ed-gatemeter" data-testid="gate-meter">
      <div ref={fill} className="orb-ed-gatemeter__fill" data-testid="gate-meter-fill" style={{ width: `${meterPercent(METER_FLOOR_DB)}%` }} />
      <div className="orb-ed-gatemeter__threshold" data-testid="gate-threshold-line" style={{ left: `${meterPercent(gate.threshold)}%` }} />
      <span className="orb-ed-gatemeter__low">{METER_TEXT.low}</span>
      <span ref={text} className="orb-ed-gatemeter__level" data-testid="gate-level">
        {meterText(METER_FLOOR_DB)}
        {METER_TEXT.unit}
      </span>
      <span className="orb-ed-gatemeter__high">{METER_TEXT.high}</span>
    </div>
  );
}

export function GateEditor({ cue }: { cue: Cue }) {
  const env = useEditor();
  const stored = cue.settings?.gate;
  const gate = useMemo(() => shownGate(stored), [stored]);
  return (
    <div className="orb-ed-gate" data-testid="gate-editor">
      <GateMeter gate={gate} />
      <div className="orb-ed-gate__grid">
        {GATE_ORDER.map((key) => (
          <div key={key} className="orb-ed-gate__control">
            <div className="orb-ed-gate__caption">
              <span>{GATE_TEXT[key].name}</span>
              <span className="orb-ed-gate__value" data-testid={`gate-${key}`}>
                {gate[key]}
                {GATE_TEXT[key].unit}
              </span>
            </div>
            <Slider
              value={gate[key]}
              lower={GATE_RANGES[key].lower}
              upper={GATE_RANGES[key].upper}
              label={GATE_TEXT[key].name}
              onChange={(v) => updateCueSettings(env, cue.id, { gate: withGateValue(gate, key, v) })}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
