import { Plus } from 'lucide-react';
import { actions, type DeviceId } from '../../model';
import { dispatch, useDevices, useDocument } from '../common/model';
import { DeviceSlot, SLOT_TEXT, SlotRemove, SlotRemoveSpace } from './DeviceSlot';
import { PageHead } from './PageHead';
import { SecondsField } from '../common/SecondsField';
import { audioOutputCandidates, auxBadge, canAddAux, othersThan, outputsCounter, visibleCandidates, withIndex, withoutIndex } from './slots';
import { useOneOpen } from './useOneOpen';

export const AUDIO_PAGE = {
  title: 'Audio Configuration',
  text: 'Define the inputs and outputs available in Scenes.',
  outputs: 'Outputs',
  master: 'Master Output',
  masterBadge: 'M',
  aux: 'Auxiliary Outputs',
  auxSlot: 'Aux Output',
  removeOutput: 'Remove output',
  addAux: 'Add Aux Output',
  stop: 'Stopping',
  stopText: "Stop in the editor and Stop Show fade all sound out over this time; 0 stops at once.",
  stopFade: 'Stop Fade (s)',
} as const;

export function AudioPage() {
  const config = useDocument((s) => s.doc.audioConfig);
  const devices = useDevices((s) => s.devices);
  const { openKey, toggle, close } = useOneOpen();
  const candidates = audioOutputCandidates(devices);
  const { masterOutput, auxOutputs } = config;

  const setMaster = (id: DeviceId | null) => {
    close();
    dispatch(actions.updateAudioConfig, { masterOutput: id });
  };
  const setAux = (index: number, id: DeviceId | null) => {
    close();
    dispatch(actions.updateAudioConfig, { auxOutputs: withIndex(auxOutputs, index, id) });
  };
  const removeAux = (index: number) => {
    close();
    dispatch(actions.updateAudioConfig, { auxOutputs: withoutIndex(auxOutputs, index) });
  };
  const addAux = () => dispatch(actions.updateAudioConfig, { auxOutputs: [...auxOutputs, null] });

  return (
    <>
      <PageHead title={AUDIO_PAGE.title} text={AUDIO_PAGE.text} scan />
      <section className="orb-box">
        <header className="orb-box__head">
          <h3 className="orb-box__title">{AUDIO_PAGE.outputs}</h3>
          <span className="orb-badge" data-testid="outputs-counter">
            {outputsCounter(auxOutputs.length)}
          </span>
        </header>
        <div className="orb-box__label">{AUDIO_PAGE.master}</div>
        <DeviceSlot
          name={AUDIO_PAGE.master}
          badge={AUDIO_PAGE.masterBadge}
          value={masterOutput}
          candidates={candidates}
          rows={visibleCandidates(candidates, masterOutput, auxOutputs)}
          emptyRow={masterOutput !== null ? SLOT_TEXT.disconnect : null}
          open={openKey === 'master'}
          onToggle={() => toggle('master')}
          onChoose={setMaster}
          after={auxOutputs.length > 0 ? <SlotRemoveSpace /> : undefined}
        />
        {auxOutputs.length > 0 && (
          <div className="orb-box__group" role="group" aria-label={AUDIO_PAGE.aux}>
            <div className="orb-box__label">{AUDIO_PAGE.aux}</div>
            {auxOutputs.map((id, i) => {
              const key = `aux-${i}`;
              return (
                <DeviceSlot
                  key={i}
                  name={`${AUDIO_PAGE.auxSlot} ${auxBadge(i)}`}
                  badge={auxBadge(i)}
                  value={id}
                  candidates={candidates}
                  rows={visibleCandidates(candidates, id, [masterOutput, ...othersThan(auxOutputs, i)])}
                  emptyRow={id !== null ? SLOT_TEXT.disconnect : null}
                  open={openKey === key}
                  onToggle={() => toggle(key)}
                  onChoose={(next) => setAux(i, next)}
                  after={<SlotRemove label={AUDIO_PAGE.removeOutput} onRemove={() => removeAux(i)} />}
                />
              );
            })}
          </div>
        )}
        {canAddAux(auxOutputs.length) && (
          <button type="button" className="orb-btn orb-btn--dashed" onClick={addAux}>
            <Plus size={15} />
            {AUDIO_PAGE.addAux}
          </button>
        )}
      </section>
      <section className="orb-box">
        <h3 className="orb-box__title">{AUDIO_PAGE.stop}</h3>
        <p className="orb-box__text">{AUDIO_PAGE.stopText}</p>
        <label className="orb-stop-fade">
          <span className="orb-box__label">{AUDIO_PAGE.stopFade}</span>
          <SecondsField
            className="orb-stop-fade__field"
            value={config.stopFadeSeconds ?? 0}
            label={AUDIO_PAGE.stopFade}
            testId="stop-fade"
            onCommit={(v) => dispatch(actions.updateAudioConfig, { stopFadeSeconds: v })}
          />
        </label>
      </section>
    </>
  );
}
