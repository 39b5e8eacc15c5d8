// The remote settings panel: the address a phone opens (with its QR code),
// the paired phones, renewing the pairing, and the coordinator's addresses.
import { Copy, RefreshCw } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { BUILT_IN, checkCoordinator, checkStateEndpoint, type RemoteLink, type SettingCheck } from '../../model';
import { QrCode } from './QrCode';
import { useRemote } from './useRemote';

export const REMOTE_PANEL = {
  title: 'Remote Play',
  phone: 'Phone or tablet',
  phoneHint: 'Scan the code or open the address on a phone or tablet in the same network.',
  switchOn: 'Switch Remote On to show the address for a phone or tablet.',
  starting: 'Starting…',
  network: 'Network',
  copy: 'Copy address',
  copied: 'Copied',
  paired: 'Paired phones',
  pairedUnknown: '–',
  renew: 'Renew pairing',
  renewHint: 'Makes a new address; phones using the old one are disconnected.',
  coordinator: 'Coordinator',
  wsBase: 'Websocket address',
  wsPlaceholder: 'ws://192.168.1.20:9100',
  endpoint: 'State endpoint',
  endpointPlaceholder: 'http://192.168.1.20:9100',
  builtIn: 'Built-in',
  save: 'Save',
  saved: 'Saved',
  status: 'Status',
} as const;

interface AddressFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  error: string | null;
  testId: string;
}

/** One address setting: "Built-in", or an address typed in. */
function AddressField({ label, placeholder, value, onChange, error, testId }: AddressFieldProps) {
  const id = useId();
  const builtIn = value === BUILT_IN;
  return (
    <div className="orb-field orb-remote-panel__address" data-testid={testId}>
      <div className="orb-remote-panel__address-head">
        <label className="orb-field__label" htmlFor={id}>
          {label}
        </label>
        <label className="orb-remote-panel__builtin">
          <input type="checkbox" checked={builtIn} onChange={(e) => onChange(e.target.checked ? BUILT_IN : '')} />
          {REMOTE_PANEL.builtIn}
        </label>
      </div>
      <input
        id={id}
        className="orb-input orb-input--mono"
        value={builtIn ? '' : value}
        placeholder={builtIn ? REMOTE_PANEL.builtIn : placeholder}
        disabled={builtIn}
        spellCheck={false}
        autoComplete="off"
        maxLength={4096}
        aria-invalid={error !== null}
        onChange={(e) => onChange(e.target.value)}
      />
      {error !== null && (
        <p className="orb-remote-panel__error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

const errorOf = (c: SettingCheck) => (c.ok ? null : c.error);

function SettingsSection({ link }: { link: RemoteLink }) {
  const stored = useRemote(link, (s) => s.settings);
  const [coordinator, setCoordinator] = useState(stored.coordinator);
  const [endpoint, setEndpoint] = useState(stored.stateEndpoint);
  const [tried, setTried] = useState(false);
  const [saved, setSaved] = useState(false);
  const c = checkCoordinator(coordinator);
  const e = checkStateEndpoint(endpoint);
  const changed = coordinator !== stored.coordinator || endpoint !== stored.stateEndpoint;
  const save = () => {
    setTried(true);
    if (!c.ok || !e.ok) return;
    setCoordinator(c.value);
    setEndpoint(e.value);
    void link.saveSettings({ coordinator: c.value, stateEndpoint: e.value }).then(() => setSaved(true));
  };
  return (
    <form
      className="orb-remote-panel__section"
      onSubmit={(ev) => {
        ev.preventDefault();
        save();
      }}
    >
      <h3 className="orb-remote-panel__heading">{REMOTE_PANEL.coordinator}</h3>
      <AddressField
        label={REMOTE_PANEL.wsBase}
        placeholder={REMOTE_PANEL.wsPlaceholder}
        value={coordinator}
        onChange={(v) => {
          setCoordinator(v);
          setSaved(false);
        }}
        error={tried ? errorOf(c) : null}
        testId="remote-coordinator"
      />
      <AddressField
        label={REMOTE_PANEL.endpoint}
        placeholder={REMOTE_PANEL.endpointPlaceholder}
        value={endpoint}
        onChange={(v) => {
          setEndpoint(v);
          setSaved(false);
        }}
        error={tried ? errorOf(e) : null}
        testId="remote-endpoint"
      />
      <div className="orb-remote-panel__row">
        {saved && !changed && <span className="orb-remote-panel__muted">{REMOTE_PANEL.saved}</span>}
        <button type="submit" className="orb-btn orb-btn--primary" disabled={!changed}>
          {REMOTE_PANEL.save}
        </button>
      </div>
    </form>
  );
}

function PhoneSection({ link }: { link: RemoteLink }) {
  const enabled = useRemote(link, (s) => s.enabled);
  const endpoints = useRemote(link, (s) => s.endpoints);
  const clients = useRemote(link, (s) => s.clients);
  // The addresses change with the pairing secret and the endpoints.
  useRemote(link, (s) => s.pairingSecret);
  const addresses = endpoints ? link.phoneAddresses() : [];
  const [chosen, setChosen] = useState(0);
  const [copied, setCopied] = useState(false);
  const address = addresses[Math.min(chosen, addresses.length - 1)] ?? null;
  useEffect(() => setCopied(false), [address]);

  return (
    <section className="orb-remote-panel__section">
      <h3 className="orb-remote-panel__heading">{REMOTE_PANEL.phone}</h3>
      {!enabled && <p className="orb-remote-panel__muted">{REMOTE_PANEL.switchOn}</p>}
      {enabled && address === null && <p className="orb-remote-panel__muted">{REMOTE_PANEL.starting}</p>}
      {enabled && address !== null && (
        <div className="orb-remote-panel__phone">
          <QrCode text={address} />
          <div className="orb-remote-panel__phone-text">
            <p className="orb-remote-panel__muted">{REMOTE_PANEL.phoneHint}</p>
            {endpoints && endpoints.pageBases.length > 1 && (
              <label className="orb-field">
                <span className="orb-field__label">{REMOTE_PANEL.network}</span>
                <select className="orb-input" value={chosen} onChange={(ev) => setChosen(Number(ev.target.value))}>
                  {endpoints.pageBases.map((base, i) => (
                    <option key={base} value={i}>
                      {base}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <code className="orb-remote-panel__url" data-testid="remote-phone-address">
              {address}
            </code>
            <button
              type="button"
              className="orb-btn orb-btn--ghost orb-remote-panel__copy"
              onClick={() => {
                navigator.clipboard?.writeText(address).then(
                  () => setCopied(true),
                  () => {},
                );
              }}
            >
              <Copy size={14} />
              {copied ? REMOTE_PANEL.copied : REMOTE_PANEL.copy}
            </button>
          </div>
        </div>
      )}
      <div className="orb-remote-panel__row orb-remote-panel__row--split">
        <span>
          {REMOTE_PANEL.paired}: <strong data-testid="remote-clients">{clients ?? REMOTE_PANEL.pairedUnknown}</strong>
        </span>
        <button type="button" className="orb-btn" title={REMOTE_PANEL.renewHint} onClick={() => void link.renewPairing()}>
          <RefreshCw size={14} />
          {REMOTE_PANEL.renew}
        </button>
      </div>
      <p className="orb-remote-panel__muted orb-remote-panel__small">{REMOTE_PANEL.renewHint}</p>
    </section>
  );
}

export function RemotePanel({ link }: { link: RemoteLink }) {
  const status = useRemote(link, (s) => s.status);
  const enabled = useRemote(link, (s) => s.enabled);
  const problem = useRemote(link, (s) => s.problem);
  return (
    <div className="orb-remote-panel" role="dialog" aria-label={REMOTE_PANEL.title} data-testid="remote-panel">
      <div className="orb-remote-panel__head">
        <h2 className="orb-remote-panel__title">{REMOTE_PANEL.title}</h2>
        <span className={`orb-remote-panel__status orb-remote-panel__status--${enabled ? status : 'offline'}`}>
          {REMOTE_PANEL.status}: {status}
        </span>
      </div>
      {enabled && status === 'error' && problem && (
        <p className="orb-remote-panel__error" role="status">
          {problem}
        </p>
      )}
      <PhoneSection link={link} />
      <SettingsSection link={link} />
    </div>
  );
}
