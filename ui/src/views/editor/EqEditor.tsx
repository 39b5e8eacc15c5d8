// The "Equalizer" section's contents: reset and presets, the low and high
// cut switches with their sliders, and the response graph with the three
// draggable tone bands over the live spectrum. Every change writes the
// complete five-band `eq` into the cue; the editor player sends it on.
import { ChevronDown, RotateCcw, Save, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  AXIS_LABELS,
  curvePaths,
  cutFreq,
  deletePreset,
  dragBand,
  EQ_DEFAULTS,
  EQ_PRESETS_KEY,
  freqLabel,
  gainLabel,
  gainOfY,
  GRAPH_H,
  GRAPH_W,
  GRID_FREQS,
  HIGH_CUT_RANGE,
  isCutOn,
  LOW_CUT_RANGE,
  readPresets,
  recallPreset,
  resetBand,
  savePreset,
  shownEq,
  TONE_BANDS,
  toggleCut,
  withBand,
  xOfFreq,
  yOfGain,
  type Cue,
  type EqPresets,
  type ShownEq,
  type ToneBand,
} from '../../model';
import { errorText } from '../../bridge/answer';
import { currentCues, updateCueSettings, useEditor, type EditorEnv } from './editorEnv';
import { EqSpectrum } from './EqSpectrum';
import { spreadLabels } from './eqLabels';
import { followPointer } from './interactions';
import { Slider } from './InspectorControls';

export const EQ_TEXT = {
  reset: 'Reset',
  resetTip: 'Reset EQ to default',
  presets: 'Presets',
  saveTip: 'Save current EQ as preset',
  noPresets: 'No saved presets',
  namePlaceholder: 'Preset name...',
  save: 'Save',
  deleteTip: 'Delete preset',
  lowCut: 'LC',
  lowCutTip: 'Toggle Low Cut Filter',
  lowCutFreq: 'LC FREQ',
  highCut: 'HC',
  highCutTip: 'Toggle High Cut Filter',
  highCutFreq: 'HC FREQ',
  hz: 'Hz',
  presetsWriteFailed: 'Saving the EQ presets failed:',
} as const;

const pct = (v: number, of: number) => `${(v / of) * 100}%`;

/** The cue's eq as shown now, read from the document (a drag may outrun the render). */
function liveEq(env: EditorEnv, cueId: string): ShownEq {
  return shownEq(currentCues(env).find((c) => c.id === cueId)?.settings?.eq);
}

type Box = React.RefObject<HTMLElement | null>;

/** Closes a popup when the pointer goes down anywhere outside `boxes` (the popup and the buttons that open it). */
function useOutsidePress(open: boolean, boxes: readonly Box[], close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!boxes.some((b) => b.current?.contains(e.target as Node))) close();
    };
    window.addEventListener('pointerdown', onDown, true);
    return () => window.removeEventListener('pointerdown', onDown, true);
    // The boxes are refs made once by the caller.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, close]);
}

function Presets({ eq, report }: { eq: ShownEq; report: (eq: ShownEq) => void }) {
  const env = useEditor();
  const store = env.services.uiStore;
  const [presets, setPresets] = useState<EqPresets>(() => readPresets(store.get(EQ_PRESETS_KEY)));
  const [listOpen, setListOpen] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState('');
  const listBox = useRef<HTMLDivElement>(null);
  const formBox = useRef<HTMLFormElement>(null);
  const closeList = useMemo(() => () => setListOpen(false), []);
  const closeForm = useMemo(() => () => setFormOpen(false), []);
  useOutsidePress(listOpen, [listBox], closeList);
  useOutsidePress(formOpen, [formBox, listBox], closeForm);

  const write = (map: EqPresets) => {
    setPresets(map);
    store.set(EQ_PRESETS_KEY, JSON.stringify(map)).catch((err: unknown) => console.error(EQ_TEXT.presetsWriteFailed, errorText(err)));
  };
  const save = () => {
    const next = savePreset(presets, name, eq);
    if (!next) return;
    write(next);
    setName('');
    setFormOpen(false);
  };

  return (
    <>
      <div className="orb-ed-eq__group" ref={listBox}>
        <button
          type="button"
          className="orb-ed-eq__btn"
          aria-expanded={listOpen}
          onClick={() => {
            setListOpen(!listOpen);
            setFormOpen(false);
          }}
        >
          {EQ_TEXT.presets}
          <ChevronDown size={12} className={`orb-ed-eq__chev${listOpen ? ' is-open' : ''}`} />
        </button>
        <button
          type="button"
          className="orb-ed-eq__btn"
          title={EQ_TEXT.saveTip}
          aria-label={EQ_TEXT.saveTip}
          onClick={() => {
            setFormOpen(!formOpen);
            setListOpen(false);
          }}
        >
          <Save size={12} />
        </button>
        {listOpen && (
          <div className="orb-ed-eq__list" role="menu" data-testid="eq-presets">
            {Object.keys(presets).length === 0 ? (
              <p className="orb-ed-eq__empty">
                <em>{EQ_TEXT.noPresets}</em>
              </p>
            ) : (
              Object.keys(presets).map((key) => (
                <div key={key} className="orb-ed-eq__preset">
                  <button
                    type="button"
                    role="menuitem"
                    className="orb-ed-eq__pname"
                    onClick={() => {
                      report(recallPreset(presets, key));
                      setListOpen(false);
                    }}
                  >
                    {key}
                  </button>
                  <button type="button" className="orb-ed-eq__pdelete" title={EQ_TEXT.deleteTip} aria-label={`${EQ_TEXT.deleteTip} ${key}`} onClick={() => write(deletePreset(presets, key))}>
                    <Trash2 size={12} />
                  </button>
                </div>
              ))
            )}
          </div>
        )}
      </div>
      {formOpen && (
        <form
          ref={formBox}
          className="orb-ed-eq__form"
          data-testid="eq-save-form"
          onSubmit={(e) => {
            e.preventDefault();
            save();
          }}
        >
          <input
            autoFocus
            className="orb-ed-eq__name"
            placeholder={EQ_TEXT.namePlaceholder}
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') setFormOpen(false);
            }}
          />
          <button type="submit" className="orb-ed-eq__btn is-primary">
            {EQ_TEXT.save}
          </button>
        </form>
      )}
    </>
  );
}

function CutControl({ band, eq, cueId, report }: { band: 'lowcut' | 'highcut'; eq: ShownEq; cueId: string; report: (eq: ShownEq) => void }) {
  const env = useEditor();
  const low = band === 'lowcut';
  const on = isCutOn(eq, band);
  const range = low ? LOW_CUT_RANGE : HIGH_CUT_RANGE;
  const freq = eq[band].freq;
  const button = (
    <button
      type="button"
      className={`orb-ed-eq__btn orb-ed-eq__cutbtn${on ? ' is-on' : ''}`}
      aria-pressed={on}
      title={low ? EQ_TEXT.lowCutTip : EQ_TEXT.highCutTip}
      onClick={() => report(toggleCut(eq, band))}
    >
      {low ? EQ_TEXT.lowCut : EQ_TEXT.highCut}
    </button>
  );
  const slider = on && (
    <div className="orb-ed-eq__cut">
      <div className="orb-ed-eq__cutcaption">
        <span>{low ? EQ_TEXT.lowCutFreq : EQ_TEXT.highCutFreq}</span>
        <span data-testid={`eq-${band}-freq`}>{low ? `${Math.round(freq)}${EQ_TEXT.hz}` : freqLabel(freq)}</span>
      </div>
      <Slider
        value={freq}
        lower={range.lower}
        upper={range.upper}
        step={range.step}
        label={low ? EQ_TEXT.lowCutFreq : EQ_TEXT.highCutFreq}
        onChange={(v) => report(withBand(liveEq(env, cueId), band, { freq: cutFreq(band, v) }))}
      />
    </div>
  );
  return (
    <div className={`orb-ed-eq__cutside${low ? '' : ' is-right'}`}>
      {low ? button : slider}
      {low ? slider : button}
    </div>
  );
}

function Handle({ band, eq, graph, cueId, report }: { band: ToneBand; eq: ShownEq; graph: React.RefObject<HTMLDivElement | null>; cueId: string; report: (eq: ShownEq) => void }) {
  const env = useEditor();
  const [dragging, setDragging] = useState(false);
  const { freq, gain } = eq[band];
  const y = yOfGain(gain);
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const endGesture = env.documents.getState().beginGesture();
    setDragging(true);
    const end = () => {
      endGesture();
      setDragging(false);
    };
    followPointer(
      (ev) => {
        const r = graph.current?.getBoundingClientRect();
        if (!r || r.width <= 0 || r.height <= 0) return;
        const now = liveEq(env, cueId);
        const next = dragBand(now, band, ev.clientX - r.left, ev.clientY - r.top, r.width, r.height);
        if (next[band].freq !== now[band].freq || next[band].gain !== now[band].gain) report(next);
      },
      end,
      end,
    );
  };
  return (
    <div
      className={`orb-ed-eq__handle${dragging ? ' is-dragging' : ''}`}
      data-band={band}
      data-testid={`eq-handle-${band}`}
      style={{ left: pct(xOfFreq(freq), GRAPH_W), top: pct(y, GRAPH_H) }}
      onPointerDown={onPointerDown}
      onDoubleClick={() => report(resetBand(liveEq(env, cueId), band))}
    >
      <span className="orb-ed-eq__dot" />
      <span className="orb-ed-eq__hgain">{gainLabel(gainOfY(y))}</span>
    </div>
  );
}

/** The bands' frequencies above the plot, over their handles where there is room: the curve and the handles never cross them. */
function BandLabels({ eq }: { eq: ShownEq }) {
  const at = spreadLabels(TONE_BANDS.map((band) => (xOfFreq(eq[band].freq) / GRAPH_W) * 100));
  return (
    <div className="orb-ed-eq__bands" aria-hidden>
      {TONE_BANDS.map((band, i) => (
        <span key={band} data-band={band} data-testid={`eq-label-${band}`} style={{ left: `${at[i]}%` }}>
          {freqLabel(eq[band].freq)}
        </span>
      ))}
    </div>
  );
}

function Graph({ eq, cueId, report }: { eq: ShownEq; cueId: string; report: (eq: ShownEq) => void }) {
  const graph = useRef<HTMLDivElement>(null);
  const paths = useMemo(() => curvePaths(eq), [eq]);
  return (
    <>
      <BandLabels eq={eq} />
      <div className="orb-ed-eq__graph" ref={graph} data-testid="eq-graph">
        <EqSpectrum cueId={cueId} />
        <svg className="orb-ed-eq__svg" viewBox={`0 0 ${GRAPH_W} ${GRAPH_H}`} preserveAspectRatio="none" aria-hidden>
          <defs>
            <linearGradient id="eqFill" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#34d399" stopOpacity={0.25} />
              <stop offset="1" stopColor="#34d399" stopOpacity={0} />
            </linearGradient>
          </defs>
          <line className="orb-ed-eq__zero" x1={0} x2={GRAPH_W} y1={GRAPH_H / 2} y2={GRAPH_H / 2} vectorEffect="non-scaling-stroke" />
          {GRID_FREQS.map((f) => (
            <line key={f} className="orb-ed-eq__grid" x1={xOfFreq(f)} x2={xOfFreq(f)} y1={0} y2={GRAPH_H} strokeDasharray="2 2" vectorEffect="non-scaling-stroke" />
          ))}
          <path d={paths.fill} fill="url(#eqFill)" />
          <path className="orb-ed-eq__curve" d={paths.line} data-testid="eq-curve" vectorEffect="non-scaling-stroke" />
        </svg>
        {TONE_BANDS.map((band) => (
          <Handle key={band} band={band} eq={eq} graph={graph} cueId={cueId} report={report} />
        ))}
      </div>
      <div className="orb-ed-eq__axis">
        {AXIS_LABELS.map((l, i) => (
          <span key={l.text} className={i === 0 ? 'is-first' : i === AXIS_LABELS.length - 1 ? 'is-last' : ''} style={{ left: pct(xOfFreq(l.freq), GRAPH_W) }}>
            {l.text}
          </span>
        ))}
      </div>
    </>
  );
}

export function EqEditor({ cue }: { cue: Cue }) {
  const env = useEditor();
  const stored = cue.settings?.eq;
  const eq = useMemo(() => shownEq(stored), [stored]);
  const report = (next: ShownEq) => updateCueSettings(env, cue.id, { eq: next });
  return (
    <div className="orb-ed-eq" data-testid="eq-editor">
      <div className="orb-ed-eq__top">
        <button type="button" className="orb-ed-eq__btn" title={EQ_TEXT.resetTip} onClick={() => report(EQ_DEFAULTS)}>
          <RotateCcw size={12} />
          {EQ_TEXT.reset}
        </button>
        <Presets eq={eq} report={report} />
      </div>
      <div className="orb-ed-eq__cuts">
        <CutControl band="lowcut" eq={eq} cueId={cue.id} report={report} />
        <CutControl band="highcut" eq={eq} cueId={cue.id} report={report} />
      </div>
      <Graph eq={eq} cueId={cue.id} report={report} />
    </div>
  );
}
