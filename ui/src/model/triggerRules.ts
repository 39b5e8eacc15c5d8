// External triggers: which incoming OSC and MIDI messages press which
// dashboard buttons. Plain functions over records, no host.
import { EVENT } from '../bridge/commands';
import type { MidiTrigger, Widget } from './records';

/** The core's events, one per incoming message. */
export const OSC_INPUT_EVENT = EVENT.oscInput;
export const MIDI_INPUT_EVENT = EVENT.midiInput;

export const OSC_TRIGGER_MAX_CHARS = 256;

export interface OscInputMessage {
  readonly address: string;
  readonly args: readonly { readonly type: string; readonly value: unknown }[];
  /** "ip:port" of the sender. */
  readonly sender: string;
}

export interface MidiInputMessage {
  readonly deviceId: string;
  readonly device: string;
  readonly kind: 'note' | 'cc' | 'program';
  readonly channel: number;
  readonly number: number;
  readonly value: number;
}

/** An address a button can be given: "/" then printable characters without spaces, bounded. */
export function isOscTriggerAddress(s: string): boolean {
  return s.length >= 1 && s.length <= OSC_TRIGGER_MAX_CHARS && s.startsWith('/') && /^[\x21-\x7e]+$/.test(s);
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const isByte7 = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 127;

/** The event payload as a message, or null when it is not one. */
export function readOscInput(payload: unknown): OscInputMessage | null {
  if (!isRecord(payload) || typeof payload.address !== 'string' || !Array.isArray(payload.args)) return null;
  const args = payload.args.filter(isRecord).map((a) => ({ type: String(a.type), value: a.value }));
  return { address: payload.address, args, sender: typeof payload.sender === 'string' ? payload.sender : '' };
}

export function readMidiInput(payload: unknown): MidiInputMessage | null {
  if (!isRecord(payload)) return null;
  const { deviceId, device, kind, channel, number, value } = payload;
  if (kind !== 'note' && kind !== 'cc' && kind !== 'program') return null;
  if (typeof channel !== 'number' || !Number.isInteger(channel) || channel < 1 || channel > 16) return null;
  if (!isByte7(number) || !isByte7(value)) return null;
  return { deviceId: String(deviceId ?? ''), device: String(device ?? ''), kind, channel, number, value };
}

/** A button's OSC trigger is hit by exactly its address (OSC addresses are case-sensitive). */
export const oscTriggerHit = (w: Widget, m: OscInputMessage) => w.oscTrigger !== undefined && w.oscTrigger === m.address;

/**
 * A note trigger is hit by a note-on of its channel and note; a controller
 * trigger by its controller going above 0 (a pad's release sends 0, which
 * must not press the button a second time). Program changes press nothing.
 */
export function midiTriggerHit(w: Widget, m: MidiInputMessage): boolean {
  const t = w.midiTrigger;
  if (!t || t.kind !== m.kind || t.channel !== m.channel || t.number !== m.number) return false;
  return m.kind === 'note' || m.value > 0;
}

/** The buttons a message presses: those it hits that start a scene, in document order. */
export function pressedButtons(widgets: readonly Widget[], input: { osc: OscInputMessage } | { midi: MidiInputMessage }): Widget[] {
  const hit = 'osc' in input ? (w: Widget) => oscTriggerHit(w, input.osc) : (w: Widget) => midiTriggerHit(w, input.midi);
  return widgets.filter((w) => w.linkedNodeId !== null && w.linkedNodeId !== undefined && hit(w));
}

/** What "Learn" takes from a message: its address, or its kind, channel and number; null for what cannot be a trigger. */
export function learnedOscTrigger(m: OscInputMessage): string | null {
  return isOscTriggerAddress(m.address) ? m.address : null;
}

export function learnedMidiTrigger(m: MidiInputMessage): MidiTrigger | null {
  if (m.kind === 'program') return null;
  // A controller learned from its release (0) would never fire; wait for a press.
  if (m.kind === 'cc' && m.value === 0) return null;
  return { kind: m.kind, channel: m.channel, number: m.number };
}

/** "Note 60 · Ch 1", "CC 7 · Ch 3": a trigger as the inspector and the console show it. */
export function midiTriggerText(t: { kind: string; channel: number; number: number }): string {
  const kind = t.kind === 'note' ? 'Note' : t.kind === 'cc' ? 'CC' : 'Program';
  return `${kind} ${t.number} · Ch ${t.channel}`;
}
