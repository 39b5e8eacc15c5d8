import { AlertTriangle } from 'lucide-react';
import { useEffect, useId, useState, type KeyboardEvent } from 'react';
import { useStore } from 'zustand';
import {
  actions,
  artnetPartsText,
  dmxOutputStatus,
  dmxTarget,
  interfaceNameChoices,
  needsNetworkChoice,
  parseUniverse,
  SACN_PRIORITY,
  targetKey,
  universeOf,
  type NetworkDmxSettings,
  type NetworkProtocol,
} from '../../model';
import { dispatch, useDocument } from '../common/model';
import { InterfaceRow } from '../network/InterfaceSelect';
import { useInterfaceList } from '../network/interfaces';

export const NETWORK_OUTPUT_TEXT = {
  universe: 'Universe',
  artnetParts: 'Net:Sub-Net:Universe ',
  badUniverse: {
    artnet: 'An Art-Net universe is 0–32767, or net:sub-net:universe (0–127:0–15:0–15).',
    sacn: 'An sACN universe is 1–63999.',
  },
  interface: 'Interface',
  systemInterface: "The system's choice",
  chooseInterface: 'Choose an interface…',
  needsChoice: 'Choose the interface to broadcast on, or enter a destination. Nothing is sent until then.',
  destination: 'Destination',
  // Short enough to show whole in the field; the tooltip says the rest.
  destinationPlaceholder: { artnet: 'Empty: broadcast', sacn: 'Empty: multicast' },
  destinationTitle: {
    artnet: "A unicast IPv4 address; empty broadcasts on the interface's network",
    sacn: "A unicast IPv4 address; empty sends to the universe's multicast group",
  },
  priority: 'Priority',
  badPriority: 'The sACN priority is a whole number from 0 to 200.',
  problem: 'Output problem',
} as const;

/**
 * A text field that stores its value when it is left or Enter is pressed, not
 * at every key: a half-typed address is never a destination.
 */
function CommitField(props: {
  label: string;
  value: string;
  placeholder?: string;
  title?: string;
  width?: 'narrow' | 'wide';
  /** Stores the text; answers an error to show instead, or null. */
  onCommit(text: string): string | null;
  note?: string;
}) {
  const { label, value, placeholder, title, width = 'wide', onCommit, note } = props;
  const id = useId();
  const [text, setText] = useState(value);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setText(value);
    setError(null);
  }, [value]);
  const commit = () => {
    if (text !== value) setError(onCommit(text));
  };
  const onKeyDown = (ev: KeyboardEvent<HTMLInputElement>) => {
    if (ev.key === 'Enter') commit();
    if (ev.key === 'Escape') setText(value);
  };
  return (
    <div className="orb-matrix__row">
      <label className="orb-matrix__label" htmlFor={id}>
        {label}
      </label>
      <div className="orb-matrix__value">
        <input
          id={id}
          className={`orb-input orb-input--mono ${width === 'narrow' ? 'orb-matrix__port' : 'orb-matrix__host'}`}
          value={text}
          placeholder={placeholder}
          title={title}
          aria-invalid={error !== null}
          onChange={(ev) => setText(ev.target.value)}
          onBlur={commit}
          onKeyDown={onKeyDown}
        />
        {error ? (
          <span className="orb-net__invalid" role="alert">
            {error}
          </span>
        ) : (
          note && <span className="orb-matrix__note">{note}</span>
        )}
      </div>
    </div>
  );
}

/** The interface to send from, chosen from the machine's; '' leaves it to the system. */
function SendFromRow(props: { protocol: NetworkProtocol; value: string; needsChoice: boolean; onChange(name: string): void }) {
  const { protocol, value, needsChoice, onChange } = props;
  const { list, loaded } = useInterfaceList();
  const defaultLabel = needsChoice ? NETWORK_OUTPUT_TEXT.chooseInterface : NETWORK_OUTPUT_TEXT.systemInterface;
  const choices = interfaceNameChoices(list, value, defaultLabel, { needsMulticast: protocol === 'sacn', loaded });
  return (
    <InterfaceRow
      name={NETWORK_OUTPUT_TEXT.interface}
      choices={choices}
      value={value}
      label={NETWORK_OUTPUT_TEXT.interface}
      className={`orb-input orb-matrix__host${needsChoice ? ' orb-net__needs' : ''}`}
      testId="network-interface"
      onChange={onChange}
    >
      {needsChoice && (
        <span className="orb-matrix__note orb-net__needs-note" data-testid="interface-needed">
          {NETWORK_OUTPUT_TEXT.needsChoice}
        </span>
      )}
    </InterfaceRow>
  );
}

/** The settings of the network output, under its slot. */
export function NetworkOutputSettings({ protocol }: { protocol: NetworkProtocol }) {
  const lighting = useDocument((s) => s.doc.lightingConfig);
  const settings = lighting.outputNetwork;
  const universe = universeOf(protocol, settings);
  const set = (fields: NetworkDmxSettings) => dispatch(actions.updateLightingConfig, { outputNetwork: { ...settings, ...fields } });
  /** Empty text takes the default: the member is left out. */
  const setText = (key: 'interface' | 'destination', text: string) => {
    const { [key]: _dropped, ...rest } = settings ?? {};
    const trimmed = text.trim();
    dispatch(actions.updateLightingConfig, { outputNetwork: trimmed ? { ...rest, [key]: trimmed } : rest });
    return null;
  };

  return (
    <div className="orb-net" data-testid="network-output" data-protocol={protocol}>
      <div className="orb-matrix">
        <CommitField
          label={NETWORK_OUTPUT_TEXT.universe}
          value={String(universe)}
          width="narrow"
          note={protocol === 'artnet' ? `${NETWORK_OUTPUT_TEXT.artnetParts}${artnetPartsText(universe)}` : undefined}
          onCommit={(text) => {
            const next = parseUniverse(protocol, text);
            if (next === null) return NETWORK_OUTPUT_TEXT.badUniverse[protocol];
            set({ universe: next });
            return null;
          }}
        />
        <SendFromRow
          protocol={protocol}
          value={settings?.interface ?? ''}
          needsChoice={needsNetworkChoice(protocol, settings)}
          onChange={(name) => setText('interface', name)}
        />
        <CommitField
          label={NETWORK_OUTPUT_TEXT.destination}
          value={settings?.destination ?? ''}
          placeholder={NETWORK_OUTPUT_TEXT.destinationPlaceholder[protocol]}
          title={NETWORK_OUTPUT_TEXT.destinationTitle[protocol]}
          onCommit={(text) => setText('destination', text)}
        />
        {protocol === 'sacn' && (
          <CommitField
            label={NETWORK_OUTPUT_TEXT.priority}
            value={String(settings?.priority ?? SACN_PRIORITY.default)}
            width="narrow"
            onCommit={(text) => {
              const n = /^\d{1,3}$/.test(text.trim()) ? Number(text.trim()) : NaN;
              if (!(n >= SACN_PRIORITY.min && n <= SACN_PRIORITY.max)) return NETWORK_OUTPUT_TEXT.badPriority;
              set({ priority: n });
              return null;
            }}
          />
        )}
      </div>
    </div>
  );
}

/** The lighting output's last failure, while the output is still the one that failed. */
export function OutputProblem() {
  const lighting = useDocument((s) => s.doc.lightingConfig);
  const target = dmxTarget(lighting.output, lighting);
  const status = useStore(dmxOutputStatus);
  const problem = target && status.key === targetKey(target) ? status.error : null;
  if (!problem) return null;
  return (
    <div className="orb-net__problem" role="alert" aria-label={NETWORK_OUTPUT_TEXT.problem} data-testid="output-problem">
      <AlertTriangle size={15} />
      <span>{problem}</span>
    </div>
  );
}
