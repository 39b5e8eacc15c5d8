// The devices hardware discovery last answered, held once per window and
// refreshed at window start and by the "Scan Hardware" buttons.
import { create } from 'zustand';
import { errorText } from '../../bridge/answer';
import type { FrameworkId } from '../../model';
import { COMMAND } from '../../bridge/commands';

export interface Device {
  readonly id: string;
  readonly name: string;
  readonly connected: boolean;
  readonly type: FrameworkId | string;
}

export const HARDWARE_COMMAND = COMMAND.getAvailableHardware;

type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export interface DevicesState {
  readonly devices: readonly Device[];
  readonly isLoadingDevices: boolean;
  /** Scans in flight; the list counts as loading until the last one has answered. */
  readonly pending: number;
}

export const useDevices = create<DevicesState>(() => ({ devices: [], isLoadingDevices: true, pending: 0 }));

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

/** Rescans; a failure keeps the old list and goes to the console. */
export async function refreshDevices(invoke: Invoke): Promise<void> {
  useDevices.setState((s) => ({ isLoadingDevices: true, pending: s.pending + 1 }));
  try {
    const devices = readDevices(await invoke<unknown>(HARDWARE_COMMAND));
    if (devices === null) console.error('Failed to scan hardware: the answer is not a device list.');
    else useDevices.setState({ devices });
  } catch (err) {
    console.error('Failed to scan hardware:', errorText(err));
  } finally {
    useDevices.setState((s) => {
      const pending = Math.max(0, s.pending - 1);
      return { pending, isLoadingDevices: pending > 0 };
    });
  }
}
