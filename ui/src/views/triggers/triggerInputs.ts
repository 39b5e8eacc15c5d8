// The main window's external triggers: it opens the OSC input port and the
// MIDI input the patch names (and closes them when the patch says so), shows
// what arrives in the diagnostics console, and hands every message to the
// trigger router, which presses the buttons that name it.
import { create } from 'zustand';
import { invoke, listen } from '../../bridge';
import { errorText } from '../../bridge/answer';
import { COMMAND, EVENT } from '../../bridge/commands';
import {
  ALL_ADDRESSES,
  MIDI_INPUT_EVENT,
  midiTriggerText,
  OSC_INPUT_EVENT,
  readMidiInput,
  readOscInput,
  TriggerRouter,
  type OscInputMessage,
  type WindowModel,
} from '../../model';
import { receive as logToConsole } from '../diagnostics/logBuffer';

export const TRIGGER_LOG = {
  oscTarget: 'OSC IN',
  midiTarget: 'MIDI IN',
  triggerTarget: 'TRIGGER',
} as const;

export const TRIGGER_INPUT_TEXT = {
  midiAway: 'Disconnected: listening again when the device comes back',
} as const;

export interface InputStatus {
  /** What is open: "0.0.0.0:9000", a device name; null when nothing is. */
  readonly open: string | null;
  /** Why the last attempt failed; null when it did not. */
  readonly error: string | null;
}

export const useTriggerInputs = create<{ osc: InputStatus; midi: InputStatus }>(() => ({
  osc: { open: null, error: null },
  midi: { open: null, error: null },
}));

let router: TriggerRouter | null = null;

/** The main window's router (null in the Play Show window, which takes no triggers). */
export function triggerRouter(): TriggerRouter | null {
  return router;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** "2025-03-07 09:05:03.042", local time, as the core stamps its log lines. */
export function logTimestamp(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}`;
}

function consoleLine(level: string, target: string, message: string): void {
  logToConsole({ level, target, message, timestamp: logTimestamp(new Date()) });
}

function argText(m: OscInputMessage): string {
  return m.args.map((a) => (a.type === 'string' ? JSON.stringify(a.value) : String(a.value))).join(' ');
}

/** Opens (or closes) the OSC input port to match the patch. */
async function applyOscPort(port: number | undefined, address: string | undefined): Promise<void> {
  try {
    if (port === undefined) {
      await invoke(COMMAND.stopOscInput, {});
      useTriggerInputs.setState({ osc: { open: null, error: null } });
    } else {
      const r = await invoke<{ address: string; port: number }>(COMMAND.startOscInput, { port, address: address ?? ALL_ADDRESSES });
      useTriggerInputs.setState({ osc: { open: `${r.address}:${r.port}`, error: null } });
    }
  } catch (err) {
    useTriggerInputs.setState({ osc: { open: null, error: errorText(err) } });
  }
}

async function applyMidiInput(deviceId: string | null, name: string): Promise<void> {
  try {
    if (deviceId === null) {
      await invoke(COMMAND.closeMidiInput, {});
      useTriggerInputs.setState({ midi: { open: null, error: null } });
    } else {
      await invoke(COMMAND.openMidiInput, { deviceId });
      useTriggerInputs.setState({ midi: { open: name, error: null } });
    }
  } catch (err) {
    useTriggerInputs.setState({ midi: { open: null, error: errorText(err) } });
  }
}

/** Main window start. Returns the function that stops it all. */
export function startTriggerInputs(model: WindowModel): () => void {
  const r = new TriggerRouter({
    documents: model.documents,
    showEngine: model.showEngine,
    log: (line) => consoleLine('INFO', TRIGGER_LOG.triggerTarget, line),
  });
  router = r;
  const stopOsc = listen(OSC_INPUT_EVENT, (payload) => {
    const m = readOscInput(payload);
    if (!m) return;
    consoleLine('DEBUG', TRIGGER_LOG.oscTarget, `${m.sender} ${m.address} ${argText(m)}`.trimEnd());
    r.receiveOsc(m);
  });
  const stopMidi = listen(MIDI_INPUT_EVENT, (payload) => {
    const m = readMidiInput(payload);
    if (!m) return;
    consoleLine('DEBUG', TRIGGER_LOG.midiTarget, `${m.device} ${midiTriggerText(m)} = ${m.value}`);
    r.receiveMidi(m);
  });

  // The port and the device follow the patch: at start, on every edit, on open and New.
  let port: number | undefined;
  let address: string | undefined;
  let midi: string | null = null;
  let first = true;
  const follow = () => {
    const doc = model.documents.getState().doc;
    if (first || doc.oscConfig.inputPort !== port || doc.oscConfig.inputAddress !== address) {
      port = doc.oscConfig.inputPort;
      address = doc.oscConfig.inputAddress;
      void applyOscPort(port, address);
    }
    if (first || doc.patches.midi !== midi) {
      midi = doc.patches.midi;
      const name = model.devices.state.getState().devices.find((d) => d.id === midi)?.name ?? midi ?? '';
      void applyMidiInput(midi, name);
    }
    first = false;
  };
  // The device went away or came back (the core logs both, and listens again by itself).
  const stopMidiState = listen(EVENT.midiInputState, (payload) => {
    const p = payload as { deviceId?: unknown; device?: unknown; connected?: unknown } | null;
    if (!p || p.deviceId !== midi || typeof p.connected !== 'boolean') return;
    const name = typeof p.device === 'string' ? p.device : String(p.deviceId);
    useTriggerInputs.setState({ midi: p.connected ? { open: name, error: null } : { open: null, error: TRIGGER_INPUT_TEXT.midiAway } });
  });

  follow();
  const unsubscribe = model.documents.subscribe(follow);
  return () => {
    unsubscribe();
    stopOsc();
    stopMidi();
    stopMidiState();
    router = null;
  };
}
