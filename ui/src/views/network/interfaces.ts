// The window's list of network interfaces, asked of the core when a page that
// offers them opens (and again on the page's scan button).
import { useEffect } from 'react';
import { create } from 'zustand';
import { invoke } from '../../bridge';
import { COMMAND } from '../../bridge/commands';
import { readInterfaces, type NetworkInterface } from '../../model';

interface InterfacesState {
  readonly list: readonly NetworkInterface[];
  /** False until the first answer: a stored interface is not called missing before then. */
  readonly loaded: boolean;
}

export const useNetworkInterfaces = create<InterfacesState>(() => ({ list: [], loaded: false }));

let pending: Promise<void> | null = null;

type Ask = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Asks the core again; calls while one is under way share it. */
export function refreshNetworkInterfaces(ask: Ask = invoke): Promise<void> {
  pending ??= ask(COMMAND.listNetworkInterfaces, {})
    .then((answer) => useNetworkInterfaces.setState({ list: readInterfaces(answer), loaded: true }))
    .catch(() => useNetworkInterfaces.setState({ list: [], loaded: true }))
    .finally(() => {
      pending = null;
    });
  return pending;
}

/** The list, asked for afresh when the calling view mounts (through `ask` where the view is given one). */
export function useInterfaceList(ask?: Ask): InterfacesState {
  useEffect(() => {
    void refreshNetworkInterfaces(ask);
    // Once per mount: a new function from a re-render is the same host.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return useNetworkInterfaces();
}
