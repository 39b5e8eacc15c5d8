// Hardware discovery: the devices the core last listed, held once per window.
// The window scans at start; the patch pages' "Scan Hardware" buttons and the
// scene editor (when it opens, and after each live input picker) scan again.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { errorText } from '../bridge/answer';
import { COMMAND } from '../bridge/commands';

export interface Device {
  /** "audio-out-0", "audio-in-1", "serial-/dev/ttyUSB0", "dmx-sim-1", ... */
  readonly id: string;
  readonly name: string;
  readonly connected: boolean;
  /** The framework it serves ("audio", "dmx", "osc", ...). */
  readonly type: string;
}

export const HARDWARE_COMMAND = COMMAND.getAvailableHardware;
export const DEVICE_SCAN_FAILED = 'Failed to scan hardware:';
export const NOT_A_DEVICE_LIST = 'the answer is not a device list.';

export interface DevicesState {
  readonly devices: readonly Device[];
  /** A scan is in flight; the list counts as loading until the last one has answered. */
  readonly isLoadingDevices: boolean;
  readonly pending: number;
  /** Some scan has answered (with a list, or with a failure). */
  readonly answered: boolean;
}

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The answer as a device list, or null when it is not one (treated like a failed scan). */
export function readDevices(answer: unknown): Device[] | null {
  if (!Array.isArray(answer)) return null;
  const devices: Device[] = [];
  for (const d of answer) {
    if (d === null || typeof d !== 'object') return null;
    const { id, name, connected, type } = d as Record<string, unknown>;
    if (typeof id !== 'string' || typeof name !== 'string' || typeof type !== 'string') return null;
    devices.push({ id, name, connected: connected !== false, type });
  }
  return devices;
}

/** Audio inputs a live input cue can play from. */
export const isAudioInput = (d: Device) => d.type === 'audio' && d.id.startsWith('audio-in');

export class DeviceDiscovery {
  readonly state: StoreApi<DevicesState> = createStore<DevicesState>(() => ({ devices: [], isLoadingDevices: true, pending: 0, answered: false }));
  private inFlight: Promise<readonly Device[]> | null = null;

  constructor(private readonly invoke: Invoke) {}

  /** Rescans; answers the list after this scan. A failure keeps the old list and goes to the console. */
  refresh(): Promise<readonly Device[]> {
    this.state.setState((s) => ({ isLoadingDevices: true, pending: s.pending + 1 }));
    const scan = this.scan().finally(() => {
      if (this.inFlight === scan) this.inFlight = null;
      this.state.setState((s) => {
        const pending = Math.max(0, s.pending - 1);
        return { pending, isLoadingDevices: pending > 0, answered: true };
      });
    });
    this.inFlight = scan;
    return scan;
  }

  /** The list as known: at once when a scan has answered, else after the scan in flight (or a first one). */
  known(): Promise<readonly Device[]> {
    if (this.state.getState().answered) return Promise.resolve(this.state.getState().devices);
    return this.inFlight ?? this.refresh();
  }

  private async scan(): Promise<readonly Device[]> {
    try {
      const devices = readDevices(await this.invoke(HARDWARE_COMMAND));
      if (devices === null) console.error(DEVICE_SCAN_FAILED, NOT_A_DEVICE_LIST);
      else this.state.setState({ devices });
    } catch (err) {
      console.error(DEVICE_SCAN_FAILED, errorText(err));
    }
    return this.state.getState().devices;
  }
}
