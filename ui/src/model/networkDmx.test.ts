import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultDocument } from './defaults';
import { dmxOutputStatus, DmxOutput, sendDmxFrame } from './dmxOutput';
import { applyDocumentText, DocumentError, getFullProjectStr } from './documentText';
import { artnetPartsText, dmxTarget, parseUniverse, settingsFor, targetKey } from './networkDmx';
import { outputSelection } from './playback';
import type { LightingConfig, ShowDocument } from './records';

afterEach(() => {
  vi.restoreAllMocks();
  dmxOutputStatus.setState({ key: null, error: null });
});

const withLighting = (fields: Partial<LightingConfig>): ShowDocument => {
  const d = defaultDocument();
  return { ...d, lightingConfig: { ...d.lightingConfig, ...fields } };
};

const reread = (doc: ShowDocument) => applyDocumentText(defaultDocument(), getFullProjectStr(doc));

describe('network DMX universes', () => {
  it.each([
    ['artnet', '0', 0],
    ['artnet', '32767', 32767],
    ['artnet', '0:0:1', 1],
    ['artnet', '1:2:3', 0x123],
    ['artnet', '127.15.15', 32767],
    ['artnet', '32768', null],
    ['artnet', '128:0:0', null],
    ['artnet', '0:16:0', null],
    ['artnet', '0:0', null],
    ['artnet', '-1', null],
    ['artnet', '1e3', null],
    ['sacn', '1', 1],
    ['sacn', '63999', 63999],
    ['sacn', '0', null],
    ['sacn', '64000', null],
    ['sacn', '0:0:1', null],
    ['sacn', '', null],
  ] as const)('%s "%s" reads as %s', (protocol, text, expected) => {
    expect(parseUniverse(protocol, text)).toBe(expected);
  });

  it('shows an Art-Net port address as net:sub-net:universe', () => {
    expect(artnetPartsText(0)).toBe('0:0:0');
    expect(artnetPartsText(0x123)).toBe('1:2:3');
    expect(artnetPartsText(32767)).toBe('127:15:15');
  });

  it('keeps the universe within the protocol when the output changes protocol', () => {
    expect(settingsFor('sacn', { universe: 0, destination: '10.0.0.2' })).toEqual({ universe: 1, destination: '10.0.0.2' });
    expect(settingsFor('artnet', { universe: 40000 })).toEqual({ universe: 32767 });
    expect(settingsFor('artnet', undefined)).toEqual({ universe: 0 });
  });
});

describe('the lighting output as a target', () => {
  it.each([
    ['a USB interface, whatever the network settings', 'serial-/dev/ttyUSB0', { universe: 7 }, { sourceId: 'serial-/dev/ttyUSB0', universe: 1 }],
    // Art-Net broadcasts on an interface: with neither it nor a destination there is nowhere to send yet.
    ['Art-Net with nothing set', 'artnet', undefined, null],
    ['Art-Net with empty texts', 'artnet', { universe: 3, interface: '', destination: '' }, null],
    ['Art-Net to a destination alone', 'artnet', { destination: '10.0.0.7' }, { sourceId: 'artnet', universe: 0, network: { destination: '10.0.0.7' } }],
    [
      'Art-Net leaves out the sACN priority',
      'artnet',
      { universe: 17, interface: 'eth0', priority: 150 },
      { sourceId: 'artnet', universe: 17, network: { interface: 'eth0' } },
    ],
    [
      'sACN with every setting',
      'sacn',
      { universe: 9, interface: 'eth1', destination: '10.1.1.9', priority: 0 },
      { sourceId: 'sacn', universe: 9, network: { interface: 'eth1', destination: '10.1.1.9', priority: 0 } },
    ],
    ['sACN with empty texts takes the defaults', 'sacn', { interface: '', destination: '' }, { sourceId: 'sacn', universe: 1, network: {} }],
  ] as const)('%s', (_name, output, outputNetwork, expected) => {
    expect(outputSelection(withLighting({ output, outputNetwork })).dmxDevice).toEqual(expected);
  });

  it('is none without an output, and falls back to the patch entry', () => {
    expect(dmxTarget(null, {})).toBeNull();
    const d = defaultDocument();
    expect(outputSelection({ ...d, patches: { ...d.patches, dmx: 'sacn' } }).dmxDevice?.sourceId).toBe('sacn');
  });
});

describe('network output settings in the document', () => {
  it('round-trip, and a file without them reads as before', () => {
    const doc = withLighting({ output: 'sacn', outputNetwork: { universe: 12, interface: 'eth0', destination: '10.0.0.9', priority: 180 } });
    expect(reread(doc).lightingConfig).toEqual(doc.lightingConfig);
    const old = withLighting({ output: 'serial-/dev/ttyUSB0' });
    expect(getFullProjectStr(old)).not.toContain('outputNetwork');
    expect(reread(old).lightingConfig).toEqual(old.lightingConfig);
  });

  it.each([
    ['not an object', 'eth0', 'lightingConfig.outputNetwork must be an object'],
    ['a universe beyond sACN', { universe: 64000 }, 'lightingConfig.outputNetwork.universe must lie between 0 and 63999'],
    ['a fractional universe', { universe: 1.5 }, 'lightingConfig.outputNetwork.universe must be a whole number'],
    ['a priority above 200', { priority: 201 }, 'lightingConfig.outputNetwork.priority must lie between 0 and 200'],
    ['a destination that is not text', { destination: 10 }, 'lightingConfig.outputNetwork.destination must be a text'],
    ['an overlong interface', { interface: 'x'.repeat(256) }, 'lightingConfig.outputNetwork.interface is longer than 255 characters'],
  ])('are refused with where and why: %s', (_name, value, message) => {
    const text = getFullProjectStr(withLighting({ output: 'artnet' })).replace('"output": "artnet"', `"output": "artnet", "outputNetwork": ${JSON.stringify(value)}`);
    expect(() => applyDocumentText(defaultDocument(), text)).toThrow(DocumentError);
    expect(() => applyDocumentText(defaultDocument(), text)).toThrow(message);
  });
});

describe('the output status', () => {
  const sacn = dmxTarget('sacn', { outputNetwork: { universe: 3 } })!;

  it('holds the last answer of the output: a failure, then a frame that went out', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let answer: Promise<unknown> = Promise.reject('The network interface is not on this machine: eth9');
    const sink = vi.fn(() => answer);
    sendDmxFrame(sink, sacn, [1, 2, 3]);
    await vi.waitFor(() => expect(dmxOutputStatus.getState()).toEqual({ key: targetKey(sacn), error: 'The network interface is not on this machine: eth9' }));
    expect(sink).toHaveBeenCalledWith('send_dmx', { sourceId: 'sacn', universe: 3, data: [1, 2, 3], network: {} });
    answer = Promise.resolve(null);
    sendDmxFrame(sink, sacn, [0]);
    await vi.waitFor(() => expect(dmxOutputStatus.getState().error).toBeNull());
  });

  it('is written by the players through the same send as the USB path', async () => {
    const sink = vi.fn((_cmd: string, _args: Record<string, unknown>) => Promise.resolve(null));
    const out = new DmxOutput(sink);
    out.update(true, { device: sacn, sample: (f) => ((f[4] = 200), true), behavior: 'blackout', fadeTime: 0 as never }, 0 as never);
    const args = sink.mock.calls[0][1];
    expect(args).toMatchObject({ sourceId: 'sacn', universe: 3, network: {} });
    expect((args.data as number[]).length).toBe(512);
    expect((args.data as number[])[4]).toBe(200);
    await vi.waitFor(() => expect(dmxOutputStatus.getState()).toEqual({ key: targetKey(sacn), error: null }));
  });
});
