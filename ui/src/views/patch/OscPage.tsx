import { useId, useState } from 'react';
import { actions, CONNECTION_TYPES, type OscConfig } from '../../model';
import { dispatch, useDocument } from '../common/model';
import { PageHead } from './PageHead';
import { portFromText } from './slots';

export const OSC_PAGE = {
  title: 'OSC Network Configuration',
  text: 'Define how Orbelune Design broadcasts and receives Open Sound Control messages over the local network.',
  box: 'Connection Matrix',
  protocol: 'Protocol',
  host: 'Host',
  hostPlaceholder: 'e.g. 192.168.1.100',
  sendPort: 'Send Port',
  receivePort: 'Receive Port',
  listening: 'Listening for inbound OSC',
} as const;

/** A port field: it keeps what was typed and stores the integer it reads as (0 when none). */
function PortField({ label, value, onStore, note }: { label: string; value: number; onStore(port: number): void; note?: string }) {
  const [text, setText] = useState(() => String(value));
  const id = useId();
  return (
    <div className="orb-matrix__row">
      <label className="orb-matrix__label" htmlFor={id}>
        {label}
      </label>
      <div className="orb-matrix__value">
        <input
          id={id}
          className="orb-input orb-input--mono orb-matrix__port"
          type="text"
          inputMode="numeric"
          value={text}
          onChange={(ev) => {
            setText(ev.target.value);
            onStore(portFromText(ev.target.value));
          }}
        />
        {note && <span className="orb-matrix__note">{note}</span>}
      </div>
    </div>
  );
}

export function OscPage() {
  const config = useDocument((s) => s.doc.oscConfig);
  const hostId = useId();
  const set = (fields: Partial<OscConfig>) => dispatch(actions.updateOscConfig, fields);
  return (
    <>
      <PageHead title={OSC_PAGE.title} text={OSC_PAGE.text} />
      <section className="orb-box">
        <h3 className="orb-box__title">{OSC_PAGE.box}</h3>
        <div className="orb-matrix">
          <div className="orb-matrix__row">
            <span className="orb-matrix__label">{OSC_PAGE.protocol}</span>
            <div className="orb-matrix__value">
              <div className="orb-switch" role="radiogroup" aria-label={OSC_PAGE.protocol}>
                {CONNECTION_TYPES.map((t) => (
                  <button
                    key={t}
                    type="button"
                    role="radio"
                    aria-checked={config.connectionType === t}
                    className="orb-switch__option"
                    onClick={() => set({ connectionType: t })}
                  >
                    {t}
                  </button>
                ))}
              </div>
            </div>
          </div>
          <div className="orb-matrix__row">
            <label className="orb-matrix__label" htmlFor={hostId}>
              {OSC_PAGE.host}
            </label>
            <div className="orb-matrix__value">
              <input
                id={hostId}
                className="orb-input orb-input--mono orb-matrix__host"
                value={config.host}
                placeholder={OSC_PAGE.hostPlaceholder}
                onChange={(ev) => set({ host: ev.target.value })}
              />
            </div>
          </div>
          <PortField label={OSC_PAGE.sendPort} value={config.sendPort} onStore={(sendPort) => set({ sendPort })} />
          <PortField label={OSC_PAGE.receivePort} value={config.receivePort} onStore={(receivePort) => set({ receivePort })} note={OSC_PAGE.listening} />
        </div>
      </section>
    </>
  );
}
