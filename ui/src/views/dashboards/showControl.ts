// Show time from the main window: whether the Play Show window is open and
// which document it was handed, stopping the show, and the panic stop that
// reaches every window.
import { create } from 'zustand';
import { newUuid, windowModel, type ShowDocument } from '../../model';
import { getShell } from '../../shell';

/** Heard by every window: stop every run and silence everything. */
export const PANIC_EVENT = 'orbelune:panic';
export { REMOTE_BUTTON_CLICK } from '../../model';

export const SHOW_TEXTS = {
  panic: 'Panic',
  panicTitle: 'Stop every scene in every window and silence all audio',
  stale: 'Play Show runs an earlier version',
  staleTitle: 'The document changed after Play Show was opened. Stop Show and Play Show again to play the changes.',
} as const;

interface PlayShowState {
  open: boolean;
  /** The document handed to the window, when this window opened it (unknown after a restart of this UI). */
  snapshot: ShowDocument | null;
}

export const usePlayShow = create<PlayShowState>(() => ({ open: false, snapshot: null }));

export function markPlayShowOpen(snapshot: ShowDocument | null): void {
  usePlayShow.setState({ open: true, snapshot });
}

export function markPlayShowClosed(): void {
  usePlayShow.setState({ open: false, snapshot: null });
}

/** This window's runs end, the audio stops (with the patch's stop fade), and the lights go to the patch's end state. */
export function stopThisWindowsShow(): void {
  windowModel().showEngine.stopShow();
}

/** The same, silenced at once: no stop fade. */
function panicThisWindow(): void {
  windowModel().showEngine.stopShow({ immediate: true });
}

/** Says which window sent a panic, so the sender, which has already stopped, does not stop twice. */
const THIS_WINDOW = newUuid();

/** Every window's runs end and everything falls silent. */
export async function panic(): Promise<void> {
  // This window first, so that a core that cannot relay still stops what it can here.
  panicThisWindow();
  try {
    await getShell().broadcast(PANIC_EVENT, { from: THIS_WINDOW });
  } catch (err) {
    console.error('Panic could not reach the other windows:', err);
  }
}

/** Every other window's panic stops this one; the returned function stops listening. */
export function listenForPanic(): () => void {
  return getShell().onBroadcast(PANIC_EVENT, (detail) => {
    if ((detail as { from?: unknown } | null)?.from !== THIS_WINDOW) panicThisWindow();
  });
}
