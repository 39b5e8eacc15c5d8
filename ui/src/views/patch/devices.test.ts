import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readDevices, refreshDevices, useDevices } from './devices';

const sample = [{ id: 'dmx-sim-1', name: 'DMX sample', connected: true, type: 'dmx' }];

beforeEach(() => useDevices.setState({ devices: [], isLoadingDevices: true, pending: 0 }));
afterEach(() => vi.restoreAllMocks());

describe('hardware scans', () => {
  it('replaces the list on success and stops loading', async () => {
    await refreshDevices(async () => sample as never);
    expect(useDevices.getState()).toMatchObject({ devices: sample, isLoadingDevices: false });
  });

  it.each([
    ['a failure', async () => Promise.reject('no host')],
    ['an answer that is not a list', async () => ({ devices: [] })],
    ['a list with a bad entry', async () => [{ id: 3, name: 'x', type: 'dmx' }]],
  ])('keeps the old list after %s', async (_name, answer) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    useDevices.setState({ devices: sample });
    await refreshDevices(answer as never);
    expect(useDevices.getState()).toMatchObject({ devices: sample, isLoadingDevices: false });
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it('stays loading until the last of overlapping scans has answered', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const invoke = () => new Promise<never>((resolve) => answers.push(resolve as (v: unknown) => void));
    const first = refreshDevices(invoke);
    const second = refreshDevices(invoke);
    answers[0](sample);
    await first;
    expect(useDevices.getState().isLoadingDevices).toBe(true);
    answers[1]([]);
    await second;
    expect(useDevices.getState()).toMatchObject({ devices: [], isLoadingDevices: false });
  });

  it('reads connected as true unless it is false', () => {
    expect(readDevices([{ id: 'a', name: 'A', type: 'audio' }])).toEqual([{ id: 'a', name: 'A', type: 'audio', connected: true }]);
    expect(readDevices(null)).toBeNull();
  });
});
