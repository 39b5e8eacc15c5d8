// The machine's network interfaces as the core lists them, and the choices
// the pages offer from them: an interface by name for network DMX, an
// address to listen on for the OSC input. A choice stored in the patch that
// the machine no longer has stays in the list, marked, so it is never
// silently replaced by another.

export interface NetworkInterface {
  readonly name: string;
  readonly address: string;
  /** Null when the interface has none (loopback, point-to-point links). */
  readonly broadcast: string | null;
  readonly up: boolean;
  readonly multicast: boolean;
  readonly loopback: boolean;
}

export const INTERFACE_TEXT = {
  missing: ' (not on this machine)',
  down: 'down',
  noMulticast: 'no multicast',
  allAddresses: 'All interfaces (0.0.0.0)',
  loopbackOnly: 'This machine only (127.0.0.1)',
  missingNote: 'This interface is not on this machine now; nothing is sent or received through it.',
  downNote: 'This interface is down.',
} as const;

export const ALL_ADDRESSES = '0.0.0.0';
export const LOOPBACK_ADDRESS = '127.0.0.1';

/** The most interfaces read from one answer; a machine with more is not one we play shows on. */
const MAX_INTERFACES = 256;
const MAX_TEXT = 64;
const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

/** Whether `text` is a dotted IPv4 address ("192.168.1.20"). */
export const isIpv4 = (text: string) => IPV4.test(text);

/** The core's list as far as it is well formed: entries without a name or an IPv4 address are left out. */
export function readInterfaces(v: unknown): NetworkInterface[] {
  if (!Array.isArray(v)) return [];
  const out: NetworkInterface[] = [];
  for (const x of v.slice(0, MAX_INTERFACES)) {
    if (x === null || typeof x !== 'object') continue;
    const { name, address, broadcast, up, multicast, loopback } = x as Record<string, unknown>;
    if (typeof name !== 'string' || name === '' || name.length > MAX_TEXT) continue;
    if (typeof address !== 'string' || !isIpv4(address)) continue;
    out.push({
      name,
      address,
      broadcast: typeof broadcast === 'string' && isIpv4(broadcast) ? broadcast : null,
      up: up === true,
      multicast: multicast === true,
      loopback: loopback === true,
    });
  }
  return out;
}

export interface InterfaceChoice {
  /** What is stored: an interface name, or an address; '' for the system's choice. */
  readonly value: string;
  readonly label: string;
  /** Stored, but the machine does not have it now. */
  readonly missing?: boolean;
  readonly down?: boolean;
}

/** A stored choice the list lacks: marked once the list is known, plain before. */
const storedChoice = (stored: string, loaded: boolean): InterfaceChoice =>
  loaded ? { value: stored, label: stored + INTERFACE_TEXT.missing, missing: true } : { value: stored, label: stored };

function flags(i: NetworkInterface, needsMulticast: boolean): string {
  const f: string[] = [];
  if (!i.up) f.push(INTERFACE_TEXT.down);
  if (needsMulticast && !i.multicast) f.push(INTERFACE_TEXT.noMulticast);
  return f.length ? ` (${f.join(', ')})` : '';
}

/**
 * Interfaces by name, after the default entry (value ''): one entry per
 * name with its first address, "eth0 · 192.168.1.20". `needsMulticast` marks
 * the interfaces that cannot carry multicast (sACN's groups).
 */
export function interfaceNameChoices(
  list: readonly NetworkInterface[],
  stored: string,
  defaultLabel: string,
  options: { needsMulticast?: boolean; loaded?: boolean } = {},
): InterfaceChoice[] {
  const { needsMulticast = false, loaded = true } = options;
  const out: InterfaceChoice[] = [{ value: '', label: defaultLabel }];
  const seen = new Set<string>();
  for (const i of list) {
    if (seen.has(i.name)) continue;
    seen.add(i.name);
    out.push({ value: i.name, label: `${i.name} · ${i.address}${flags(i, needsMulticast)}`, down: !i.up });
  }
  if (stored !== '' && !seen.has(stored)) out.splice(1, 0, storedChoice(stored, loaded));
  return out;
}

/**
 * Addresses to listen on: every interface, this machine only, then each
 * other interface's address ("eth0 · 192.168.1.20").
 */
export function listenAddressChoices(list: readonly NetworkInterface[], stored: string, loaded = true): InterfaceChoice[] {
  const out: InterfaceChoice[] = [
    { value: ALL_ADDRESSES, label: INTERFACE_TEXT.allAddresses },
    { value: LOOPBACK_ADDRESS, label: INTERFACE_TEXT.loopbackOnly },
  ];
  const seen = new Set([ALL_ADDRESSES, LOOPBACK_ADDRESS]);
  for (const i of list) {
    if (seen.has(i.address)) continue;
    seen.add(i.address);
    out.push({ value: i.address, label: `${i.name} · ${i.address}${flags(i, false)}`, down: !i.up });
  }
  if (!seen.has(stored)) out.splice(2, 0, storedChoice(stored, loaded));
  return out;
}
