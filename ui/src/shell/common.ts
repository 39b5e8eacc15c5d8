// Shell requests that the core answers in both front ends.
import type { Args, EventHandler, Unlisten } from '../bridge';
import { BROADCAST_EVENT, type BroadcastPayload } from './requests';
import type { Shell, UpdateInfo } from './types';
import { COMMAND } from '../bridge/commands';

export type Invoke = <T>(cmd: string, args?: Args) => Promise<T>;
export type Listen = <T>(event: string, handler: EventHandler<T>) => Unlisten;

export function coreFacilities(
  invoke: Invoke,
  listen: Listen,
): Pick<Shell, 'hostName' | 'version' | 'startupFile' | 'restart' | 'checkUpdate' | 'installUpdate' | 'broadcast' | 'onBroadcast'> {
  return {
    broadcast: async (name, detail) => {
      await invoke<null>(COMMAND.broadcast, { name, detail: detail ?? null });
    },
    onBroadcast: (name, handler) =>
      listen<BroadcastPayload>(BROADCAST_EVENT, (payload) => {
        if (payload && payload.name === name) handler(payload.detail);
      }),
    hostName: () => invoke<string>(COMMAND.hostName),
    version: () => invoke<string>(COMMAND.version),
    startupFile: async () => (await invoke<string | null>(COMMAND.startupFile)) || null,
    restart: async () => {
      await invoke<null>(COMMAND.restart);
    },
    checkUpdate: async () => (await invoke<UpdateInfo | null>(COMMAND.updateCheck)) ?? null,
    installUpdate: async () => {
      await invoke<null>(COMMAND.updateInstall);
    },
  };
}
