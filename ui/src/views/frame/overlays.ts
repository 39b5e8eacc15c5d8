// The main window's overlays: patch setup and the diagnostics console.
import { create } from 'zustand';

export interface OverlayState {
  patchOpen: boolean;
  consoleOpen: boolean;
}

export const useOverlays = create<OverlayState>(() => ({ patchOpen: false, consoleOpen: false }));

export const openPatchSetup = () => useOverlays.setState({ patchOpen: true });
export const closePatchSetup = () => useOverlays.setState({ patchOpen: false });
export const openConsole = () => useOverlays.setState({ consoleOpen: true });
export const closeConsole = () => useOverlays.setState({ consoleOpen: false });
