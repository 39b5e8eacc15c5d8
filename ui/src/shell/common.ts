// Shell requests that the core answers in both front ends.
import type { Args } from '../bridge';
import { REQ } from './requests';
import type { Shell, UpdateInfo } from './types';

export type Invoke = <T>(cmd: string, args?: Args) => Promise<T>;

export function coreFacilities(invoke: Invoke): Pick<Shell, 'hostName' | 'version' | 'restart' | 'checkUpdate'> {
  return {
    hostName: () => invoke<string>(REQ.hostName),
    version: () => invoke<string>(REQ.version),
    restart: async () => {
      await invoke<null>(REQ.restart);
    },
    checkUpdate: async () => (await invoke<UpdateInfo | null>(REQ.updateCheck)) ?? null,
  };
}
