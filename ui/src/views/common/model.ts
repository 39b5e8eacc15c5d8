// The window's model as React hooks.
import { useStore } from 'zustand';
import { windowModel, type DevicesState, type DocumentState, type LifecycleState } from '../../model';

export function useDocument<T>(selector: (state: DocumentState) => T): T {
  return useStore(windowModel().documents, selector);
}

export function useLifecycle<T>(selector: (state: LifecycleState) => T): T {
  return useStore(windowModel().lifecycle.state, selector);
}

export const dispatch: DocumentState['dispatch'] = (action, payload) => windowModel().documents.getState().dispatch(action, payload);

/** The window's device list from hardware discovery; `windowModel().devices.refresh()` scans again. */
export function useDevices<T>(selector: (state: DevicesState) => T): T {
  return useStore(windowModel().devices.state, selector);
}
