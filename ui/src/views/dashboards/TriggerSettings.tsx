import { Radio } from 'lucide-react';
import { useState } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { actions, isOscTriggerAddress, MIDI_TRIGGER_KINDS, type LearnKind, type LearnState, type MidiTrigger, type MidiTriggerKind, type Widget } from '../../model';
import { dispatch } from '../common/model';
import { TypedNumberField } from '../common/TypedNumberField';
import { triggerRouter, useTriggerInputs } from '../triggers/triggerInputs';

export const TRIGGER_SETTINGS = {
  title: 'External Triggers',
  oscAddress: 'OSC Address',
  oscPlaceholder: '/show/go',
  oscInvalid: 'An OSC address starts with "/" and has no spaces.',
  midi: 'MIDI Trigger',
  midiKind: 'MIDI Message',
  none: 'None',
  kinds: { note: 'Note On', cc: 'Control Change' } satisfies Record<MidiTriggerKind, string>,
  channel: 'Channel',
  number: 'Number',
  learn: 'Learn',
  listening: 'Listening…',
  cancel: 'Cancel',
  oscOff: 'OSC input is off: set its port in Patch Setup › OSC.',
  midiOff: 'No MIDI input is chosen: choose one in Patch Setup › OSC.',
} as const;

const NONE = '';
const idleLearn = createStore<LearnState>(() => ({ learning: null }));

const setTrigger = (id: string, fields: { oscTrigger?: string | null; midiTrigger?: MidiTrigger | null }) =>
  dispatch(actions.setButtonTrigger, { id, ...fields });

function LearnButton({ widgetId, kind }: { widgetId: string; kind: LearnKind }) {
  const router = triggerRouter();
  const learning = useStore(router?.learn ?? idleLearn, (s) => s.learning);
  const active = learning?.widgetId === widgetId && learning.kind === kind;
  return (
    <button
      type="button"
      className={`orb-btn orb-dash__learn${active ? ' orb-btn--primary' : ''}`}
      disabled={!router}
      data-testid={`learn-${kind}`}
      aria-pressed={active}
      onClick={() => (active ? router?.cancelLearning() : router?.startLearning(widgetId, kind))}
    >
      <Radio size={12} />
      {active ? TRIGGER_SETTINGS.listening : TRIGGER_SETTINGS.learn}
    </button>
  );
}

/** The OSC address a button answers to; text that is no address yet is kept here and not stored. */
function OscTriggerField({ widget }: { widget: Widget }) {
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? widget.oscTrigger ?? '';
  const invalid = shown !== '' && !isOscTriggerAddress(shown);
  return (
    <label className="orb-field">
      <span className="orb-field__label">{TRIGGER_SETTINGS.oscAddress}</span>
      <span className="orb-dash__trigger-row">
        <input
          className="orb-input orb-input--mono"
          value={shown}
          placeholder={TRIGGER_SETTINGS.oscPlaceholder}
          aria-invalid={invalid}
          data-testid="osc-trigger"
          onFocus={() => setTyped(shown)}
          onBlur={() => setTyped(null)}
          onChange={(e) => {
            const text = e.target.value;
            setTyped(text);
            if (text === '') setTrigger(widget.id, { oscTrigger: null });
            else if (isOscTriggerAddress(text)) setTrigger(widget.id, { oscTrigger: text });
          }}
        />
        <LearnButton widgetId={widget.id} kind="osc" />
      </span>
      {invalid && <span className="orb-dash__trigger-note orb-dash__trigger-note--bad">{TRIGGER_SETTINGS.oscInvalid}</span>}
    </label>
  );
}

function clampInt(text: string, lo: number, hi: number): number | null {
  const n = Number(text);
  return text.trim() !== '' && Number.isInteger(n) && n >= lo && n <= hi ? n : null;
}

function MidiTriggerFields({ widget }: { widget: Widget }) {
  const t = widget.midiTrigger;
  const set = (fields: Partial<MidiTrigger>) =>
    setTrigger(widget.id, { midiTrigger: { kind: 'note', channel: 1, number: 60, ...t, ...fields } });
  return (
    <div className="orb-field">
      <span className="orb-field__label">{TRIGGER_SETTINGS.midi}</span>
      <span className="orb-dash__trigger-row">
        <select
          className="orb-input"
          aria-label={TRIGGER_SETTINGS.midiKind}
          data-testid="midi-trigger-kind"
          value={t?.kind ?? NONE}
          onChange={(e) => (e.target.value === NONE ? setTrigger(widget.id, { midiTrigger: null }) : set({ kind: e.target.value as MidiTriggerKind }))}
        >
          <option value={NONE}>{TRIGGER_SETTINGS.none}</option>
          {MIDI_TRIGGER_KINDS.map((k) => (
            <option key={k} value={k}>
              {TRIGGER_SETTINGS.kinds[k]}
            </option>
          ))}
        </select>
        <LearnButton widgetId={widget.id} kind="midi" />
      </span>
      {t && (
        <span className="orb-dash__layout">
          <NumberField label={TRIGGER_SETTINGS.channel} value={t.channel} lo={1} hi={16} onStore={(channel) => set({ channel })} />
          <NumberField label={TRIGGER_SETTINGS.number} value={t.number} lo={0} hi={127} onStore={(number) => set({ number })} />
        </span>
      )}
    </div>
  );
}

function NumberField({ label, value, lo, hi, onStore }: { label: string; value: number; lo: number; hi: number; onStore(n: number): void }) {
  return <TypedNumberField label={label} shown={String(value)} min={lo} max={hi} read={(text) => clampInt(text, lo, hi)} onStore={onStore} />;
}

/** The inspector's section for a button's OSC and MIDI triggers, with "Learn". */
export function TriggerSettings({ widget }: { widget: Widget }) {
  const inputs = useTriggerInputs();
  return (
    <section className="orb-dash__section" data-testid="trigger-settings">
      <h3 className="orb-dash__section-title">{TRIGGER_SETTINGS.title}</h3>
      <OscTriggerField widget={widget} />
      {inputs.osc.open === null && <span className="orb-dash__trigger-note">{TRIGGER_SETTINGS.oscOff}</span>}
      <MidiTriggerFields widget={widget} />
      {inputs.midi.open === null && <span className="orb-dash__trigger-note">{TRIGGER_SETTINGS.midiOff}</span>}
    </section>
  );
}
