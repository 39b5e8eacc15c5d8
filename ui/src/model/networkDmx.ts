// DMX over the network as the patch sees it: the two network outputs that sit
// beside the USB interfaces ("artnet", "sacn", listed by the core's discovery), their settings in the patch,
// and where the players' frames go (the same send_dmx the USB output takes,
// with the universe and a `network` object).
import type { DeviceId, LightingConfig, NetworkDmxSettings } from './records';

export type NetworkProtocol = 'artnet' | 'sacn';

interface ProtocolInfo {
  readonly id: NetworkProtocol;
  readonly name: string;
  /** The protocol's own universe numbers: an Art-Net port address, an sACN universe. */
  readonly minUniverse: number;
  readonly maxUniverse: number;
  readonly defaultUniverse: number;
}

export const NETWORK_PROTOCOLS: Readonly<Record<NetworkProtocol, ProtocolInfo>> = {
  artnet: { id: 'artnet', name: 'Art-Net', minUniverse: 0, maxUniverse: 32767, defaultUniverse: 0 },
  sacn: { id: 'sacn', name: 'sACN (E1.31)', minUniverse: 1, maxUniverse: 63999, defaultUniverse: 1 },
};

export const SACN_PRIORITY = { min: 0, max: 200, default: 100 } as const;
/** Longest interface name or destination text a patch may hold. */
export const MAX_NETWORK_TEXT = 255;

export const isNetworkDmx = (id: DeviceId | null | undefined): id is NetworkProtocol => id === 'artnet' || id === 'sacn';

/** The universe the settings name, or the protocol's first when they name none. */
export const universeOf = (protocol: NetworkProtocol, settings: NetworkDmxSettings | undefined) =>
  settings?.universe ?? NETWORK_PROTOCOLS[protocol].defaultUniverse;

export const universeInRange = (protocol: NetworkProtocol, universe: number) =>
  Number.isInteger(universe) && universe >= NETWORK_PROTOCOLS[protocol].minUniverse && universe <= NETWORK_PROTOCOLS[protocol].maxUniverse;

/** Art-Net's port address as net (0–127), sub-net (0–15) and universe (0–15). */
export const artnetParts = (portAddress: number) => ({
  net: (portAddress >> 8) & 0x7f,
  subnet: (portAddress >> 4) & 0x0f,
  universe: portAddress & 0x0f,
});

/** "0:0:1" */
export const artnetPartsText = (portAddress: number) => {
  const p = artnetParts(portAddress);
  return `${p.net}:${p.subnet}:${p.universe}`;
};

/**
 * A universe as typed: one number, or for Art-Net net:sub-net:universe
 * ("0:1:5", dots also taken). Null when it is not a universe of the protocol.
 */
export function parseUniverse(protocol: NetworkProtocol, text: string): number | null {
  const t = text.trim();
  let value: number;
  const parts = t.split(/[:.]/);
  if (protocol === 'artnet' && parts.length === 3) {
    if (!parts.every((x) => /^\d{1,3}$/.test(x))) return null;
    const [net, subnet, universe] = parts.map(Number);
    if (net > 127 || subnet > 15 || universe > 15) return null;
    value = (net << 8) | (subnet << 4) | universe;
  } else {
    if (!/^\d{1,5}$/.test(t)) return null;
    value = Number(t);
  }
  return universeInRange(protocol, value) ? value : null;
}

/** What the settings become when the output changes to `protocol`: a universe the protocol has. */
export function settingsFor(protocol: NetworkProtocol, settings: NetworkDmxSettings | undefined): NetworkDmxSettings {
  const universe = universeOf(protocol, settings);
  const info = NETWORK_PROTOCOLS[protocol];
  return { ...settings, universe: Math.min(info.maxUniverse, Math.max(info.minUniverse, universe)) };
}

/** Where one DMX frame goes: the output's id, its universe and, for a network output, where to. */
export interface DmxTarget {
  readonly sourceId: DeviceId;
  readonly universe: number;
  readonly network?: { readonly interface?: string; readonly destination?: string; readonly priority?: number };
}

/** The USB interfaces and samples ignore the universe; callers always pass 1. */
export const USB_UNIVERSE = 1;

/** The `network` argument of send_dmx: only what the user set (absent keys take the core's defaults). */
function networkArgs(protocol: NetworkProtocol, s: NetworkDmxSettings | undefined): DmxTarget['network'] {
  const out: { interface?: string; destination?: string; priority?: number } = {};
  if (s?.interface) out.interface = s.interface;
  if (s?.destination) out.destination = s.destination;
  if (protocol === 'sacn' && s?.priority !== undefined) out.priority = s.priority;
  return out;
}

/**
 * Art-Net broadcasts on an interface's broadcast address: without an
 * interface or a destination it has nowhere to send, and the patch shows the
 * choice as still to be made instead of sending into an error.
 */
export function needsNetworkChoice(device: DeviceId | null, settings: NetworkDmxSettings | undefined): boolean {
  return device === 'artnet' && !settings?.interface && !settings?.destination;
}

/** The target of the lighting output `device` under the patch's network settings; null while there is none to send to. */
export function dmxTarget(device: DeviceId | null, lighting: Pick<LightingConfig, 'outputNetwork'>): DmxTarget | null {
  if (device === null) return null;
  if (!isNetworkDmx(device)) return { sourceId: device, universe: USB_UNIVERSE };
  const settings = lighting.outputNetwork;
  if (needsNetworkChoice(device, settings)) return null;
  return { sourceId: device, universe: universeOf(device, settings), network: networkArgs(device, settings) };
}

/** A target's identity: frames to equal keys go to the same place. */
export const targetKey = (t: DmxTarget) => JSON.stringify([t.sourceId, t.universe, t.network ?? null]);
