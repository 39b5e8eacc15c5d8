import { useId, useState } from 'react';
import { actions, ALL_ADDRESSES, CONNECTION_TYPES, listenAddressChoices, type OscConfig } from '../../model';
import { dispatch, useDevices, useDocument } from '../common/model';
import { InterfaceRow } from '../network/InterfaceSelect';
import { useInterfaceList } from '../network/interfaces';
import { useTriggerInputs } from '../triggers/triggerInputs';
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
  notListening: 'Not listening: switch on "Receive OSC triggers" below to take OSC in',
  listeningElsewhere: (at: string) => `Not listening on this port: OSC triggers arrive on ${at}`,
  triggersOff: 'Off: OSC messages are not received',
  triggers: 'Trigger Inputs',
  triggersText: 'Dashboard buttons can be pressed by OSC messages and MIDI notes or controllers arriving here.',
  oscInput: 'OSC Input',
  oscInputOn: 'Receive OSC triggers',
  inputPort: 'Input Port',
  inputAddress: 'Input Address',
  inputAt: 'Address and Port',
  inputPortRange: 'A port from 1 to 65535.',
  listeningOn: 'Listening on ',
  midiInput: 'MIDI Input',
  noMidi: '-- No MIDI Input --',
  midiOpen: 'Listening to ',
  midiMissing: ' (not connected)',
} as const;

/** The port a newly switched-on OSC input starts with. */
export const DEFAULT_INPUT_PORT = 9000;

/** The port an open input listens on ("0.0.0.0:9000" gives 9000); null when none is open. */
export function openPort(open: string | null): number | null {
  if (open === null) return null;
  const port = Number(open.slice(open.lastIndexOf(':') + 1));
  return Number.isInteger(port) ? port : null;
}

/**
 * What the receive port's note says: only the OSC trigger input listens, so
 * the note tells whether it does, and where, never that OSC comes in when it does not.
 */
export function receiveNote(receivePort: number, open: string | null): { text: string; listening: boolean } {
  const port = openPort(open);
  if (port === null) return { text: OSC_PAGE.notListening, listening: false };
  if (port !== receivePort) return { text: OSC_PAGE.listeningElsewhere(open!), listening: false };
  return { text: OSC_PAGE.listening, listening: true };
}

/** A port field: it keeps what was typed and stores the integer it reads as (0 when none). */
/** A port as typed: digits only on a phone's keyboard; the text is kept as typed until it is a port. */
function PortInput(props: { id?: string; label?: string; testId?: string; text: string; onText(text: string): void }) {
  return (
    <input
      id={props.id}
      className="orb-input orb-input--mono orb-matrix__port"
      type="text"
      inputMode="numeric"
      aria-label={props.label}
      data-testid={props.testId}
      value={props.text}
      onChange={(ev) => props.onText(ev.target.value)}
    />
  );
}

function PortField(props: { label: string; value: number; onStore(port: number): void; note?: { text: string; listening: boolean } }) {
  const { label, value, onStore, note } = props;
  const [text, setText] = useState(() => String(value));
  const id = useId();
  return (
    <div className="orb-matrix__row">
      <label className="orb-matrix__label" htmlFor={id}>
        {label}
      </label>
      <div className="orb-matrix__value">
        <PortInput
          id={id}
          text={text}
          onText={(typed) => {
            setText(typed);
            onStore(portFromText(typed));
          }}
        />
        {note && (
          <span className={`orb-matrix__note${note.listening ? ' orb-matrix__note--ok' : ''}`} data-testid="receive-note">
            {note.text}
          </span>
        )}
      </div>
    </div>
  );
}

export function OscPage() {
  const config = useDocument((s) => s.doc.oscConfig);
  const oscInput = useTriggerInputs((s) => s.osc.open);
  const hostId = useId();
  const set = (fields: Partial<OscConfig>) => dispatch(actions.updateOscConfig, fields);
  return (
    <>
      <PageHead title={OSC_PAGE.title} text={OSC_PAGE.text} scan />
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
          <PortField label={OSC_PAGE.receivePort} value={config.receivePort} onStore={(receivePort) => set({ receivePort })} note={receiveNote(config.receivePort, oscInput)} />
        </div>
      </section>
      <TriggerInputsBox />
    </>
  );
}

function StatusLine({ open, error, prefix }: { open: string | null; error: string | null; prefix: string }) {
  if (error) return <span className="orb-matrix__note orb-matrix__note--bad" role="alert">{error}</span>;
  if (open) return <span className="orb-matrix__note orb-matrix__note--ok">{prefix + open}</span>;
  return null;
}

/** The OSC input port (off unless switched on) and the MIDI input that press dashboard buttons. */
function TriggerInputsBox() {
  const config = useDocument((s) => s.doc.oscConfig);
  const midiId = useDocument((s) => s.doc.patches.midi);
  const devices = useDevices((s) => s.devices);
  const status = useTriggerInputs();
  const midiDevices = devices.filter((d) => d.type === 'midi');
  const [portText, setPortText] = useState(() => String(config.inputPort ?? DEFAULT_INPUT_PORT));
  const on = config.inputPort !== undefined;
  const portValid = (n: number) => n >= 1 && n <= 65535;
  const setPort = (inputPort: number | undefined) => dispatch(actions.updateOscConfig, { inputPort });
  const midiSelectId = useId();
  const interfaces = useInterfaceList();
  const address = config.inputAddress ?? ALL_ADDRESSES;
  const addressChoices = listenAddressChoices(interfaces.list, address, interfaces.loaded);
  return (
    <section className="orb-box" data-testid="trigger-inputs">
      <h3 className="orb-box__title">{OSC_PAGE.triggers}</h3>
      <p className="orb-matrix__note orb-matrix__intro">{OSC_PAGE.triggersText}</p>
      <div className="orb-matrix">
        <div className="orb-matrix__row">
          <span className="orb-matrix__label">{OSC_PAGE.oscInput}</span>
          <div className="orb-matrix__value">
            <label className="orb-check">
              <input
                type="checkbox"
                checked={on}
                data-testid="osc-input-on"
                onChange={(e) => {
                  const n = portFromText(portText);
                  setPort(e.target.checked ? (portValid(n) ? n : DEFAULT_INPUT_PORT) : undefined);
                }}
              />
              {OSC_PAGE.oscInputOn}
            </label>
          </div>
        </div>
        <InterfaceRow
          name={OSC_PAGE.inputAt}
          choices={addressChoices}
          value={address}
          label={OSC_PAGE.inputAddress}
          className="orb-input orb-input--mono orb-matrix__host"
          testId="osc-input-address"
          // Every interface is the default and is stored as no address at all.
          onChange={(a) => dispatch(actions.updateOscConfig, { inputAddress: a === ALL_ADDRESSES ? undefined : a })}
          beside={
            <>
              <PortInput
                label={OSC_PAGE.inputPort}
                testId="osc-input-port"
                text={portText}
                onText={(text) => {
                  setPortText(text);
                  const n = portFromText(text);
                  if (on && portValid(n)) setPort(n);
                }}
              />
              {!portValid(portFromText(portText)) && <span className="orb-matrix__note orb-matrix__note--bad">{OSC_PAGE.inputPortRange}</span>}
            </>
          }
        >
          {on ? (
            <StatusLine {...status.osc} prefix={OSC_PAGE.listeningOn} />
          ) : (
            <span className="orb-matrix__note" data-testid="osc-input-off">
              {OSC_PAGE.triggersOff}
            </span>
          )}
        </InterfaceRow>
        <div className="orb-matrix__row">
          <label className="orb-matrix__label" htmlFor={midiSelectId}>
            {OSC_PAGE.midiInput}
          </label>
          <div className="orb-matrix__value">
            <select
              id={midiSelectId}
              className="orb-input orb-matrix__host"
              data-testid="midi-input"
              value={midiId ?? ''}
              onChange={(e) => dispatch(actions.setPatch, { framework: 'midi', deviceId: e.target.value === '' ? null : e.target.value })}
            >
              <option value="">{OSC_PAGE.noMidi}</option>
              {midiId !== null && !midiDevices.some((d) => d.id === midiId) && (
                <option value={midiId}>{midiId + OSC_PAGE.midiMissing}</option>
              )}
              {midiDevices.map((d) => (
                <option key={d.id} value={d.id}>
                  {d.name}
                </option>
              ))}
            </select>
            <StatusLine {...status.midi} prefix={OSC_PAGE.midiOpen} />
          </div>
        </div>
      </div>
    </section>
  );
}
