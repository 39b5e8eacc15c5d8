// The rules of the device slots on the patch pages: which devices a slot
// offers, which ones other slots hide, and the counters.
import { MAX_AUX_OUTPUTS, MAX_LIGHTING_INPUTS, type Device, type DeviceId, type FrameworkId } from '../../model';

export const AUDIO_OUTPUT_PREFIX = 'audio-out';
export const MAX_AUDIO_OUTPUTS = MAX_AUX_OUTPUTS + 1;

export const audioOutputCandidates = (devices: readonly Device[]) =>
  devices.filter((d) => d.type === 'audio' && d.id.startsWith(AUDIO_OUTPUT_PREFIX));

export const dmxCandidates = (devices: readonly Device[]) => devices.filter((d) => d.type === 'dmx');

export const frameworkCandidates = (devices: readonly Device[], framework: FrameworkId) =>
  devices.filter((d) => d.type === framework);

/**
 * The rows a slot's drop-down shows: the candidates, less those chosen in the
 * other slots of the same group; the slot's own device is never hidden.
 */
export function visibleCandidates(candidates: readonly Device[], own: DeviceId | null, takenElsewhere: readonly (DeviceId | null)[]): Device[] {
  const taken = new Set(takenElsewhere.filter((id): id is DeviceId => id !== null && id !== own));
  return candidates.filter((d) => !taken.has(d.id));
}

/** The ids chosen in every slot of `slots` except the one at `index`. */
export const othersThan = (slots: readonly (DeviceId | null)[], index: number) => slots.filter((_, i) => i !== index);

/** The slot's device as shown: found among the candidates, or none ("None selected"). */
export const shownDevice = (candidates: readonly Device[], id: DeviceId | null) =>
  id === null ? undefined : candidates.find((d) => d.id === id);

export const outputsCounter = (auxCount: number) => `${1 + auxCount} / ${MAX_AUDIO_OUTPUTS}`;
export const inputsCounter = (inputCount: number) => `${inputCount} / ${MAX_LIGHTING_INPUTS}`;
export const dmxOutputCounter = (output: DeviceId | null) => `${output === null ? 0 : 1} / 1`;

export const canAddAux = (auxCount: number) => auxCount < MAX_AUX_OUTPUTS;
export const canAddInput = (inputCount: number) => inputCount < MAX_LIGHTING_INPUTS;

/** "A", "B", "C" … by position. */
export const auxBadge = (index: number) => String.fromCharCode(65 + index);

/** A port field's text as stored: the integer it reads as, else 0. */
export function portFromText(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  return Number.isSafeInteger(n) ? n : 0;
}

/** "0.0s" … "5.0s" */
export const fadeText = (secondsValue: number) => `${(Number.isFinite(secondsValue) ? secondsValue : 0).toFixed(1)}s`;

/** Removes the element at `index`; the following ones move up. */
export const withoutIndex = <T,>(items: readonly T[], index: number): T[] => items.filter((_, i) => i !== index);

/** Sets the element at `index`. */
export function withIndex<T>(items: readonly T[], index: number, value: T): T[] {
  const copy = items.slice();
  copy[index] = value;
  return copy;
}
