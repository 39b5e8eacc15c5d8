// A network universe as the recorder's source: the universe and interface
// typed in the dialog, and the senders the core names in each traffic event.
import { NETWORK_PROTOCOLS, parseUniverse, type NetworkProtocol } from '../../model';

export const NETWORK_SOURCE_TEXT = {
  universe: 'Universe',
  universeHint: { artnet: '0–32767 or net:sub-net:universe', sacn: '1–63999' },
  badUniverse: 'Not a universe of this protocol.',
  interface: 'Interface',
  allInterfaces: 'All interfaces',
  senders: 'Senders:',
  merged: 'merged',
  ignored: 'not merged',
  priority: 'priority ',
  manySenders: 'senders feed this universe; the levels shown are their merge.',
} as const;

/** The core's answer that a recording is already running: the dialog then takes in that recording. */
export const ALREADY_RECORDING = 'Already recording.';

export interface Sender {
  readonly address: string;
  readonly name: string;
  readonly priority: number;
  readonly merged: boolean;
}

/** The text field's start: the protocol's first universe. */
export const defaultUniverseText = (protocol: NetworkProtocol) => String(NETWORK_PROTOCOLS[protocol].defaultUniverse);

/** The universe typed for a network source, or null when it is none. */
export const typedUniverse = (protocol: NetworkProtocol, text: string) => parseUniverse(protocol, text);

/** The most senders an event is read for (the core merges at most a handful). */
const MAX_SENDERS = 64;
const MAX_SENDER_TEXT = 128;

/** The `senders` of a traffic event, as far as they are well formed; null when the event names none. */
export function readSenders(v: unknown): Sender[] | null {
  if (!Array.isArray(v)) return null;
  const out: Sender[] = [];
  for (const s of v.slice(0, MAX_SENDERS)) {
    if (s === null || typeof s !== 'object') continue;
    const { address, name, priority, merged } = s as Record<string, unknown>;
    if (typeof address !== 'string') continue;
    out.push({
      address: address.slice(0, MAX_SENDER_TEXT),
      name: typeof name === 'string' ? name.slice(0, MAX_SENDER_TEXT) : '',
      priority: typeof priority === 'number' && Number.isFinite(priority) ? priority : 0,
      merged: merged === true,
    });
  }
  return out;
}

/** One line per sender: "10.0.0.2:6454 · Console · priority 100 · merged". */
export function senderLine(protocol: NetworkProtocol, s: Sender): string {
  const parts = [s.address];
  if (s.name) parts.push(s.name);
  if (protocol === 'sacn') parts.push(`${NETWORK_SOURCE_TEXT.priority}${s.priority}`);
  parts.push(s.merged ? NETWORK_SOURCE_TEXT.merged : NETWORK_SOURCE_TEXT.ignored);
  return parts.join(' · ');
}

/**
 * The `warning` of a traffic event (listening works only in part, such as an sACN universe whose multicast
 * group could not be joined), bounded; empty when there is none.
 */
export function readWarning(v: unknown): string {
  return typeof v === 'string' ? v.slice(0, MAX_WARNING_TEXT) : '';
}
const MAX_WARNING_TEXT = 512;

/** Equal lists draw the same: the dialog re-renders only when this changes. */
export const sendersKey = (senders: readonly Sender[]) => JSON.stringify(senders);
