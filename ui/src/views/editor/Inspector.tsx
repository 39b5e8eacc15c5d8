// The inspector column: shown while a cue is selected, with a title per cue
// type, the enable button, the cue's display name and its sections. The
// sections' own controls belong to the audio, DMX and OSC views; this frame
// lays them out and keeps their open states.
import { X } from 'lucide-react';
import { useCallback, useEffect } from 'react';
import { useStore } from 'zustand';
import { actions, cueDisplayName, cueFades, FADE_CURVES, gateSwitchChange, type Cue, type FadeCurve, type CueSettings, type DmxSequenceMedia, type DmxStaticMedia, type MediaItem } from '../../model';
import { toggleEnabled, updateCueSettings, useEditor } from './editorEnv';

export { updateCueSettings } from './editorEnv';
import { CollapsibleSection, Slider, ValueScrubber } from './InspectorControls';
import { EqEditor } from './EqEditor';
import { GateEditor } from './GateEditor';
import { SecondsField } from '../common/SecondsField';
import { useMedia, useSceneLocation } from './useScene';
import { OscMessageProperties } from '../osc/OscMessageProperties';
import { DmxDataNotes, SignalMatrix } from '../dmx/SignalMatrix';
import { isMissingFile, RELINK_TEXT, startLocate } from './relink';

export const INSPECTOR_TEXT = {
  header: 'Inspector',
  close: 'Close Inspector',
  missing: 'Selected cue missing.',
  enabled: 'Enabled',
  disabled: 'Disabled',
  audioTitle: 'Audio Clip',
  dmxTitle: 'DMX ',
  dmxStatic: 'Static Cue',
  dmxSequence: 'Sequence',
  oscTitle: 'OSC One-shot',
  level: 'Volume & Panning',
  eq: 'Equalizer',
  gate: 'Noise Gate',
  comp: 'Compressor',
  compBody: 'Compressor controls coming soon',
  signalMatrix: 'Signal Matrix',
  noDmx: 'No dmx data available or media missing.',
  messageProperties: 'Message Properties',
  oscBroken: 'OSC link broken or missing.',
  on: 'ON',
  off: 'OFF',
  volume: 'Volume',
  pan: 'Pan (L/R)',
  fadeIn: 'Fade In (s)',
  fadeOut: 'Fade Out (s)',
  fadeCurve: 'Fade Curve',
  fadeClamped: "Fades are limited to the cue's length.",
} as const;

/** The fade curve choices, in the order shown. */
export const FADE_CURVE_TEXT: Record<FadeCurve, string> = { linear: 'Linear', equal_power: 'Equal Power' };

export const noPropertiesText = (type: string) => `No properties available for ${type} cue.`;


function OnOff({ on, onToggle }: { on: boolean; onToggle: () => void }) {
  return (
    <button type="button" className={`orb-ed-onoff${on ? ' is-on' : ''}`} aria-pressed={on} onClick={onToggle}>
      {on ? INSPECTOR_TEXT.on : INSPECTOR_TEXT.off}
    </button>
  );
}

function LevelBody({ cue }: { cue: Cue }) {
  const env = useEditor();
  const volume = cue.settings?.volume ?? 100;
  const pan = cue.settings?.pan ?? 0;
  const set = (change: Partial<CueSettings>) => updateCueSettings(env, cue.id, change);
  return (
    <div className="orb-ed-level">
      <div className="orb-ed-level__row">
        <span>{INSPECTOR_TEXT.volume}</span>
        <ValueScrubber value={volume} lower={0} upper={200} suffix="%" label={INSPECTOR_TEXT.volume} onChange={(v) => set({ volume: v })} />
      </div>
      <Slider value={volume} lower={0} upper={200} label={INSPECTOR_TEXT.volume} onChange={(v) => set({ volume: v })} />
      <div className="orb-ed-level__row">
        <span>{INSPECTOR_TEXT.pan}</span>
        <ValueScrubber value={pan} lower={-100} upper={100} label={INSPECTOR_TEXT.pan} onChange={(v) => set({ pan: v })} />
      </div>
      <Slider value={pan} lower={-100} upper={100} label={INSPECTOR_TEXT.pan} onChange={(v) => set({ pan: v })} />
      <div className="orb-ed-level__lcr">
        <span>L</span>
        <span>C</span>
        <span>R</span>
      </div>
      <FadeFields cue={cue} set={set} />
    </div>
  );
}

/** Fade-in and fade-out times and their curve; a note when the cue plays them shorter than stored. */
function FadeFields({ cue, set }: { cue: Cue; set: (change: Partial<CueSettings>) => void }) {
  const s = cue.settings;
  const fades = cueFades(cue);
  return (
    <div className="orb-ed-fades">
      <div className="orb-ed-level__row">
        <span>{INSPECTOR_TEXT.fadeIn}</span>
        <SecondsField className="orb-ed-seconds" value={s?.fade_in} label={INSPECTOR_TEXT.fadeIn} testId="fade-in" onCommit={(v) => set({ fade_in: v })} />
      </div>
      <div className="orb-ed-level__row">
        <span>{INSPECTOR_TEXT.fadeOut}</span>
        <SecondsField className="orb-ed-seconds" value={s?.fade_out} label={INSPECTOR_TEXT.fadeOut} testId="fade-out" onCommit={(v) => set({ fade_out: v })} />
      </div>
      <div className="orb-ed-level__row" role="group" aria-label={INSPECTOR_TEXT.fadeCurve}>
        <span>{INSPECTOR_TEXT.fadeCurve}</span>
        <span className="orb-ed-fades__curves">
          {FADE_CURVES.map((curve) => (
            <button
              key={curve}
              type="button"
              className="orb-ed-fades__curve"
              aria-pressed={fades.curve === curve}
              onClick={() => fades.curve !== curve && set({ fade_curve: curve })}
            >
              {FADE_CURVE_TEXT[curve]}
            </button>
          ))}
        </span>
      </div>
      {fades.clamped && (
        <p className="orb-ed-muted" data-testid="fade-clamped">
          {INSPECTOR_TEXT.fadeClamped}
        </p>
      )}
    </div>
  );
}

function AudioSections({ cue }: { cue: Cue }) {
  const env = useEditor();
  const s = cue.settings;
  const flip = (key: 'eq_enabled' | 'comp_enabled') => updateCueSettings(env, cue.id, { [key]: !(s?.[key] === true) });
  return (
    <>
      <CollapsibleSection id="level" title={INSPECTOR_TEXT.level}>
        <LevelBody cue={cue} />
      </CollapsibleSection>
      <CollapsibleSection id="eq" title={INSPECTOR_TEXT.eq} buttons={<OnOff on={s?.eq_enabled === true} onToggle={() => flip('eq_enabled')} />}>
        <EqEditor cue={cue} />
      </CollapsibleSection>
      <CollapsibleSection
        id="gate"
        title={INSPECTOR_TEXT.gate}
        buttons={<OnOff on={s?.gate_enabled === true} onToggle={() => updateCueSettings(env, cue.id, gateSwitchChange(s))} />}
      >
        <GateEditor cue={cue} />
      </CollapsibleSection>
      <CollapsibleSection id="comp" title={INSPECTOR_TEXT.comp} buttons={<OnOff on={s?.comp_enabled === true} onToggle={() => flip('comp_enabled')} />}>
        <p className="orb-ed-muted orb-ed-centered">
          <em>{INSPECTOR_TEXT.compBody}</em>
        </p>
      </CollapsibleSection>
    </>
  );
}

function hasActiveChannels(item: MediaItem | undefined): boolean {
  return (item?.type === 'dmx_static' || item?.type === 'dmx_sequence') && Array.isArray(item.dmxActiveChannels) && item.dmxActiveChannels.length > 0;
}

function CueTitle({ cue, item }: { cue: Cue; item: MediaItem | undefined }) {
  switch (cue.type) {
    case 'audio':
      return <>{INSPECTOR_TEXT.audioTitle}</>;
    case 'dmx':
      return (
        <>
          {INSPECTOR_TEXT.dmxTitle}
          {item?.type === 'dmx_static' ? INSPECTOR_TEXT.dmxStatic : INSPECTOR_TEXT.dmxSequence}
        </>
      );
    case 'osc':
      return <>{INSPECTOR_TEXT.oscTitle}</>;
    default:
      return null;
  }
}

/** An audio cue whose file could not be read: where it was looked for, and "Locate…". */
function MissingFileNote({ item }: { item: MediaItem | undefined }) {
  const env = useEditor();
  const error = useStore(env.services.media, (s) => (isMissingFile(item, s.unreadable) ? s.unreadable[item!.path] : undefined));
  if (!item || error === undefined) return null;
  return (
    <div className="orb-ed-missing" data-testid="inspector-missing-file">
      <p>
        <strong>{RELINK_TEXT.missing}</strong>: <span className="orb-ed-missing__path">{item.path}</span>
      </p>
      <p className="orb-ed-muted">{error}</p>
      <button type="button" className="orb-ed-item__locate orb-ed-missing__locate" onClick={() => void startLocate(env, item.id)}>
        {RELINK_TEXT.locate}
      </button>
    </div>
  );
}

function CueInspector({ cue }: { cue: Cue }) {
  const env = useEditor();
  const where = useSceneLocation();
  const { byId } = useMedia();
  const item = byId.get(cue.mediaId);
  const player = env.player;
  const playheadNow = useCallback(() => player.playhead as number, [player]);
  const onPlayhead = useCallback((listener: (t: number) => void) => player.onPlayhead(listener), [player]);
  const known = cue.type === 'audio' || cue.type === 'dmx' || cue.type === 'osc';
  if (!known) return <p className="orb-ed-muted">{noPropertiesText(String(cue.type))}</p>;
  const enabled = cue.isEnabled !== false;
  return (
    <>
      <div className="orb-ed-ititle">
        <div className="orb-ed-ititle__row">
          <h3 data-testid="inspector-title">
            <CueTitle cue={cue} item={item} />
          </h3>
          <button
            type="button"
            className={`orb-ed-enable${enabled ? ' is-on' : ''}`}
            aria-pressed={enabled}
            data-testid="enable-button"
            onClick={() => toggleEnabled(env, cue.id)}
          >
            {enabled ? INSPECTOR_TEXT.enabled : INSPECTOR_TEXT.disabled}
          </button>
        </div>
        <div className="orb-ed-ititle__name" title={where ? cueDisplayName(cue, where.scene, byId) : ''}>
          {where ? cueDisplayName(cue, where.scene, byId) : ''}
        </div>
      </div>
      {cue.type === 'audio' && <MissingFileNote item={item} />}
      {cue.type === 'audio' && <AudioSections cue={cue} />}
      {cue.type === 'dmx' &&
        (hasActiveChannels(item) ? (
          <CollapsibleSection id="dmx_view" title={INSPECTOR_TEXT.signalMatrix}>
            <SignalMatrix
              cue={cue}
              item={item as DmxStaticMedia | DmxSequenceMedia}
              playhead={playheadNow}
              onPlayhead={onPlayhead}
              onFocus={(channel) => updateCueSettings(env, cue.id, { view_channel: channel })}
            />
          </CollapsibleSection>
        ) : (
          <>
            <p className="orb-ed-muted">{INSPECTOR_TEXT.noDmx}</p>
            <DmxDataNotes item={item} />
          </>
        ))}
      {cue.type === 'osc' &&
        (item?.type === 'osc_message' && item.oscMessageData ? (
          <CollapsibleSection id="osc_address" title={INSPECTOR_TEXT.messageProperties}>
            <OscMessageProperties
              item={item}
              update={(data) => env.documents.getState().dispatch(actions.updateMediaFile, { id: item.id, fields: { oscMessageData: data } })}
            />
          </CollapsibleSection>
        ) : (
          <p className="orb-ed-muted">{INSPECTOR_TEXT.oscBroken}</p>
        ))}
    </>
  );
}

export function Inspector() {
  const env = useEditor();
  const selectedId = useStore(env.store, (s) => s.selectedCueId);
  const where = useSceneLocation();
  const cue = selectedId ? where?.scene.cues.find((c) => c.id === selectedId) : undefined;

  // The player reads the meter from the inspector's cue.
  useEffect(() => env.player.setView({ selectedCueId: selectedId }), [env.player, selectedId]);

  return (
    <aside className={`orb-ed-inspector${selectedId ? ' is-open' : ''}`} data-testid="inspector" aria-hidden={!selectedId}>
      {selectedId && (
        <div className="orb-ed-inspector__inner">
          <header className="orb-ed-inspector__header">
            <h2>{INSPECTOR_TEXT.header}</h2>
            <button
              type="button"
              className="orb-ed-iconbtn"
              title={INSPECTOR_TEXT.close}
              aria-label={INSPECTOR_TEXT.close}
              onClick={() => env.store.set({ selectedCueId: null })}
            >
              <X size={16} />
            </button>
          </header>
          <div className="orb-ed-inspector__body">{cue ? <CueInspector cue={cue} /> : <p className="orb-ed-muted">{INSPECTOR_TEXT.missing}</p>}</div>
        </div>
      )}
    </aside>
  );
}
