import { describe, expect, it } from 'vitest';
import { INTERFACE_TEXT, interfaceNameChoices, listenAddressChoices, readInterfaces, type NetworkInterface } from './networkInterfaces';

const nic = (name: string, address: string, fields: Partial<NetworkInterface> = {}): NetworkInterface => ({
  name,
  address,
  broadcast: null,
  up: true,
  multicast: true,
  loopback: false,
  ...fields,
});

const LO = nic('lo', '127.0.0.1', { loopback: true, multicast: false });
const ETH = nic('eth0', '192.168.1.20', { broadcast: '192.168.1.255' });
const ETH_ALIAS = nic('eth0', '10.0.0.5');
const WLAN_DOWN = nic('wlan0', '192.168.7.3', { up: false });
const TUN = nic('tun0', '10.8.0.2', { multicast: false });

describe('the core\'s interface list', () => {
  it('keeps well-formed entries and drops the rest', () => {
    const read = readInterfaces([
      { name: 'eth0', address: '192.168.1.20', broadcast: '192.168.1.255', up: true, multicast: true, loopback: false },
      { name: 'lo', address: '127.0.0.1', broadcast: null, up: true, multicast: false, loopback: true },
      { name: 'bad', address: '300.1.1.1', up: true },
      { name: '', address: '10.0.0.1' },
      { name: 'x'.repeat(65), address: '10.0.0.1' },
      { name: 'odd', address: '10.0.0.2', broadcast: 'not-an-address', up: 'yes' },
      'eth1',
      null,
    ]);
    expect(read).toEqual([
      ETH,
      LO,
      { name: 'odd', address: '10.0.0.2', broadcast: null, up: false, multicast: false, loopback: false },
    ]);
    expect(readInterfaces({ name: 'eth0' })).toEqual([]);
    expect(readInterfaces(Array.from({ length: 1000 }, () => ETH))).toHaveLength(256);
  });
});

describe('interfaces by name', () => {
  it('lists the default, then each name once, marking down ones and, for multicast, those without it', () => {
    const choices = interfaceNameChoices([LO, ETH, ETH_ALIAS, WLAN_DOWN, TUN], '', 'System', { needsMulticast: true });
    expect(choices.map((c) => [c.value, c.label])).toEqual([
      ['', 'System'],
      ['lo', 'lo · 127.0.0.1 (no multicast)'],
      ['eth0', 'eth0 · 192.168.1.20'],
      ['wlan0', `wlan0 · 192.168.7.3 (${INTERFACE_TEXT.down})`],
      ['tun0', 'tun0 · 10.8.0.2 (no multicast)'],
    ]);
    expect(choices.find((c) => c.value === 'wlan0')?.down).toBe(true);
    // Art-Net does not care for multicast.
    expect(interfaceNameChoices([TUN], '', 'System')[1].label).toBe('tun0 · 10.8.0.2');
  });

  it('keeps a stored interface the machine lacks, marked once the list is known', () => {
    const known = interfaceNameChoices([ETH], 'eth-gone', 'System');
    expect(known[1]).toEqual({ value: 'eth-gone', label: `eth-gone${INTERFACE_TEXT.missing}`, missing: true });
    const before = interfaceNameChoices([], 'eth0', 'System', { loaded: false });
    expect(before[1]).toEqual({ value: 'eth0', label: 'eth0' });
  });
});

describe('addresses to listen on', () => {
  it('offers every interface, this machine only, then each other address', () => {
    const choices = listenAddressChoices([LO, ETH, ETH_ALIAS, WLAN_DOWN], '0.0.0.0');
    expect(choices.map((c) => c.value)).toEqual(['0.0.0.0', '127.0.0.1', '192.168.1.20', '10.0.0.5', '192.168.7.3']);
    expect(choices[4].down).toBe(true);
    expect(choices.some((c) => c.missing)).toBe(false);
  });

  it('keeps a stored address that is no longer on this machine, marked', () => {
    const choices = listenAddressChoices([LO, ETH], '10.9.9.9');
    expect(choices[2]).toEqual({ value: '10.9.9.9', label: `10.9.9.9${INTERFACE_TEXT.missing}`, missing: true });
  });
});
