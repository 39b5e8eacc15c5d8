// The main window's overlays: patch setup and the diagnostics console.
import { create } from 'zustand';
import type { FrameworkId } from '../../model';

export interface OverlayState {
  patchOpen: boolean;
  /** The page patch setup opens on: a framework's, or the frameworks page when null. */
  patchPage: FrameworkId | null;
  consoleOpen: boolean;
}

export const useOverlays = create<OverlayState>(() => ({ patchOpen: false, patchPage: null, consoleOpen: false }));

export const openPatchSetup = () => useOverlays.setState({ patchOpen: true, patchPage: null });
/** Patch setup on a framework's page (the frameworks page while that framework is off). */
export const openPatchSetupAt = (page: FrameworkId) => useOverlays.setState({ patchOpen: true, patchPage: page });
export const closePatchSetup = () => useOverlays.setState({ patchOpen: false });
export const openConsole = () => useOverlays.setState({ consoleOpen: true });
export const closeConsole = () => useOverlays.setState({ consoleOpen: false });
