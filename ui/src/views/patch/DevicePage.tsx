import { CircleCheck } from 'lucide-react';
import { actions, type DeviceId } from '../../model';
import { dispatch, useDevices, useDocument } from '../common/model';
import { DeviceSlot, SLOT_TEXT } from './DeviceSlot';
import { PageHead } from './PageHead';
import { frameworkCandidates, shownDevice } from './slots';
import { useOneOpen } from './useOneOpen';

export const DEVICE_PAGES = {
  video: { title: 'Video Output', text: 'Select the primary display or DeckLink capture card.' },
  midi: { title: 'MIDI Control', text: 'Select a connected MIDI device to listen for triggers.' },
} as const;

export const DEVICE_PAGE = {
  box: 'Hardware Device',
  ready: 'Ready for Playback',
  readyText: 'This device will be exposed to the Scene Canvas as a routable destination.',
} as const;

/** The page of a framework routed to one device (video, MIDI). */
export function DevicePage({ framework }: { framework: keyof typeof DEVICE_PAGES }) {
  const assigned = useDocument((s) => s.doc.patches[framework]);
  const devices = useDevices((s) => s.devices);
  const { openKey, toggle, close } = useOneOpen();
  const candidates = frameworkCandidates(devices, framework);
  const page = DEVICE_PAGES[framework];
  const choose = (id: DeviceId | null) => {
    close();
    dispatch(actions.setPatch, { framework, deviceId: id });
  };
  return (
    <>
      <PageHead title={page.title} text={page.text} scan />
      <section className="orb-box">
        <div className="orb-box__label">{DEVICE_PAGE.box}</div>
        <DeviceSlot
          name={DEVICE_PAGE.box}
          value={assigned}
          candidates={candidates}
          rows={candidates}
          emptyRow={candidates.length > 0 && assigned !== null ? SLOT_TEXT.disconnectDevice : null}
          open={openKey === 'device'}
          onToggle={() => toggle('device')}
          onChoose={choose}
        />
        {shownDevice(candidates, assigned) && (
          <div className="orb-ready" data-testid="device-ready">
            <CircleCheck size={18} />
            <div>
              <div className="orb-ready__title">{DEVICE_PAGE.ready}</div>
              <div className="orb-ready__text">{DEVICE_PAGE.readyText}</div>
            </div>
          </div>
        )}
      </section>
    </>
  );
}
