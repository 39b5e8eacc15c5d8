import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceDiscovery, HARDWARE_COMMAND, readDevices } from './devices';

const sample = [
  { id: 'artnet', name: 'Art-Net', connected: true, type: 'dmx' },
  { id: 'dmx-sim-1', name: 'DMX sample', connected: true, type: 'dmx' },
];
/** The window lists what the core answered, as it answered it. */
const listed = sample;

/** A core whose answers to the hardware scan the test gives one by one. */
function scripted() {
  const answers: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const invoke = vi.fn((cmd: string) => {
    expect(cmd).toBe(HARDWARE_COMMAND);
    return new Promise((resolve, reject) => answers.push({ resolve, reject }));
  });
  return { discovery: new DeviceDiscovery(invoke), invoke, answers };
}

afterEach(() => vi.restoreAllMocks());

describe('hardware discovery', () => {
  it('replaces the list on success and stops loading', async () => {
    const { discovery, answers } = scripted();
    const scan = discovery.refresh();
    expect(discovery.state.getState().isLoadingDevices).toBe(true);
    answers[0].resolve(sample);
    expect(await scan).toEqual(listed);
    expect(discovery.state.getState()).toMatchObject({ devices: listed, isLoadingDevices: false, answered: true });
  });

  it.each([
    ['a failure', (a: { reject: (e: unknown) => void }) => a.reject('no host')],
    ['an answer that is not a list', (a: { resolve: (v: unknown) => void }) => a.resolve({ devices: [] })],
    ['a list with a bad entry', (a: { resolve: (v: unknown) => void }) => a.resolve([{ id: 3, name: 'x', type: 'dmx' }])],
  ])('keeps the old list after %s', async (_name, answer) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { discovery, answers } = scripted();
    discovery.state.setState({ devices: sample });
    const scan = discovery.refresh();
    answer(answers[0] as never);
    expect(await scan).toEqual(sample);
    expect(discovery.state.getState()).toMatchObject({ devices: sample, isLoadingDevices: false });
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it('stays loading until the last of overlapping scans has answered', async () => {
    const { discovery, answers } = scripted();
    const first = discovery.refresh();
    const second = discovery.refresh();
    answers[0].resolve(sample);
    await first;
    expect(discovery.state.getState().isLoadingDevices).toBe(true);
    answers[1].resolve([]);
    await second;
    expect(discovery.state.getState()).toMatchObject({ devices: [], isLoadingDevices: false });
  });

  it('answers the known list at once, or waits for the scan in flight, or scans once when none ran', async () => {
    const { discovery, invoke, answers } = scripted();
    const waiting = discovery.known();
    const alsoWaiting = discovery.known();
    expect(invoke).toHaveBeenCalledTimes(1);
    answers[0].resolve(sample);
    expect(await waiting).toEqual(listed);
    expect(await alsoWaiting).toEqual(listed);
    // Known now: no new scan, even while a later one is in flight.
    void discovery.refresh();
    expect(await discovery.known()).toEqual(listed);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('reads connected as true unless it is false', () => {
    expect(readDevices([{ id: 'a', name: 'A', type: 'audio' }])).toEqual([{ id: 'a', name: 'A', type: 'audio', connected: true }]);
    expect(readDevices([{ id: 'a', name: 'A', type: 'audio', connected: false }])?.[0].connected).toBe(false);
    expect(readDevices(null)).toBeNull();
  });
});
