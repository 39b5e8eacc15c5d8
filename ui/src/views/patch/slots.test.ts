import { describe, expect, it } from 'vitest';
import type { Device } from '../../model';
import {
  audioOutputCandidates,
  auxBadge,
  canAddAux,
  canAddInput,
  dmxCandidates,
  dmxOutputCounter,
  fadeText,
  frameworkCandidates,
  inputsCounter,
  othersThan,
  outputsCounter,
  portFromText,
  shownDevice,
  visibleCandidates,
  withoutIndex,
} from './slots';

const dev = (id: string, type: string, name = id): Device => ({ id, name, type, connected: true });
const devices = [
  dev('audio-out-0', 'audio', 'Speakers'),
  dev('audio-out-1', 'audio', 'Interface'),
  dev('audio-in-0', 'audio', 'Mic (Input)'),
  dev('serial-/dev/ttyUSB0', 'dmx', 'Enttec DMX USB Pro'),
  dev('dmx-sim-1', 'dmx'),
  dev('dmx-loop-1', 'dmx'),
  dev('midi-sim-1', 'midi'),
  dev('video-sim-1', 'video'),
];
const ids = (list: readonly Device[]) => list.map((d) => d.id);

describe('device slot candidates', () => {
  it('offers audio outputs, DMX devices and each framework its own type', () => {
    expect(ids(audioOutputCandidates(devices))).toEqual(['audio-out-0', 'audio-out-1']);
    expect(ids(dmxCandidates(devices))).toEqual(['serial-/dev/ttyUSB0', 'dmx-sim-1', 'dmx-loop-1']);
    expect(ids(frameworkCandidates(devices, 'midi'))).toEqual(['midi-sim-1']);
    expect(ids(frameworkCandidates(devices, 'osc'))).toEqual([]);
  });

  it('hides devices chosen in the other slots of the group, never the slot own one', () => {
    const outputs = audioOutputCandidates(devices);
    const master = 'audio-out-0';
    const aux = ['audio-out-1', null];
    // Master: the aux choices are hidden.
    expect(ids(visibleCandidates(outputs, master, aux))).toEqual(['audio-out-0']);
    // Aux A holds audio-out-1: the master's device is hidden, its own stays.
    expect(ids(visibleCandidates(outputs, aux[0], [master, ...othersThan(aux, 0)]))).toEqual(['audio-out-1']);
    // Aux B is empty: both are taken.
    expect(ids(visibleCandidates(outputs, aux[1], [master, ...othersThan(aux, 1)]))).toEqual([]);
    // Two slots holding the same id (from a file) both still show it as their own.
    expect(ids(visibleCandidates(outputs, 'audio-out-1', ['audio-out-1']))).toEqual(['audio-out-0', 'audio-out-1']);
  });

  it('shows a device that is not plugged in as none, keeping the id', () => {
    const outputs = audioOutputCandidates(devices);
    expect(shownDevice(outputs, 'audio-out-7')).toBeUndefined();
    expect(shownDevice(outputs, null)).toBeUndefined();
    expect(shownDevice(outputs, 'audio-out-1')?.name).toBe('Interface');
    // A device of another framework does not count for this slot.
    expect(shownDevice(outputs, 'audio-in-0')).toBeUndefined();
  });
});

describe('counters and limits', () => {
  it.each([
    [0, '1 / 9', true],
    [7, '8 / 9', true],
    [8, '9 / 9', false],
  ])('%i aux slots: %s', (aux, text, canAdd) => {
    expect(outputsCounter(aux)).toBe(text);
    expect(canAddAux(aux)).toBe(canAdd);
  });

  it.each([
    [0, '0 / 16', true],
    [15, '15 / 16', true],
    [16, '16 / 16', false],
  ])('%i DMX inputs: %s', (n, text, canAdd) => {
    expect(inputsCounter(n)).toBe(text);
    expect(canAddInput(n)).toBe(canAdd);
  });

  it('counts the DMX output when one is set, plugged in or not', () => {
    expect(dmxOutputCounter(null)).toBe('0 / 1');
    expect(dmxOutputCounter('serial-/dev/gone')).toBe('1 / 1');
  });

  it('letters aux slots by position, re-lettered after a removal', () => {
    const slots = ['a', 'b', 'c'];
    const after = withoutIndex(slots, 1);
    expect(after).toEqual(['a', 'c']);
    expect(after.map((_, i) => auxBadge(i))).toEqual(['A', 'B']);
    expect(auxBadge(7)).toBe('H');
  });
});

describe('typed values', () => {
  it.each([
    ['8000', 8000],
    [' 9001 ', 9001],
    ['', 0],
    ['abc', 0],
    ['12abc', 12],
    ['80.5', 80],
    ['-1', -1],
    ['99999999999999999999', 0],
  ])('port text %j stores %i', (text, port) => {
    expect(portFromText(text)).toBe(port);
  });

  it.each([
    [0, '0.0s'],
    [0.1, '0.1s'],
    [2.5, '2.5s'],
    [5, '5.0s'],
  ])('fade %s reads %s', (value, text) => {
    expect(fadeText(value)).toBe(text);
  });
});
