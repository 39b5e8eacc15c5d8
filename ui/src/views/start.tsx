import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke, listen } from '../bridge';
import { errorText } from '../bridge/answer';
import { browserClock, browserRemoteHost, startRemoteLink, startWindowModel, TickClock, workerTicker } from '../model';
import { getShell, startLinkOpener, uiStore } from '../shell';
import { App } from './App';
import { listenForPanic } from './dashboards/showControl';
import { openProjectToCanvas } from './frame/projectActions';
import { startLogBuffer } from './diagnostics/logBuffer';
import { startTriggerInputs } from './triggers/triggerInputs';
import { windowKind } from './windowKind';

/** The web view's own context menu is never shown; the views draw their own where they need one. */
export function suppressContextMenu(doc: Document): () => void {
  const block = (ev: Event) => ev.preventDefault();
  doc.addEventListener('contextmenu', block);
  return () => doc.removeEventListener('contextmenu', block);
}

/** Window start: connects to the host, loads the UI store, then shows the main or the Play Show window. */
export async function startWindow(root: HTMLElement, doc: Document = document, search = window.location.search) {
  suppressContextMenu(doc);
  const kind = windowKind(search);
  // The console shows what arrives from the first moment on, whether it is open or not.
  if (kind === 'main') startLogBuffer(listen);
  getShell();
  startLinkOpener(doc);
  try {
    await uiStore().load();
  } catch (err) {
    console.error('Failed to load the UI store:', errorText(err));
  }
  const shell = getShell();
  const model = startWindowModel(kind, {
    invoke,
    dialogs: shell.dialogs,
    alert: (message) => shell.alert(message),
    uiStore: uiStore(),
    clock: browserClock(),
    showClock: new TickClock(workerTicker()),
    keyTarget: window,
  });
  // Remote play belongs to the main window only; it is off until the user switches it on.
  if (kind === 'main') {
    const remote = startRemoteLink(model, browserRemoteHost({ store: uiStore(), invoke, hostName: () => shell.hostName() }));
    window.addEventListener('pagehide', () => remote.dispose());
  }
  // A panic stop from any window ends this window's show too.
  listenForPanic();
  // Each window scans the hardware once at start.
  void model.devices.refresh();
  // OSC and MIDI triggers press the main window's buttons; Play Show takes none.
  if (kind === 'main') startTriggerInputs(model);
  createRoot(root).render(
    <StrictMode>
      <App kind={kind} />
    </StrictMode>,
  );
  if (kind === 'main') {
    // Closing the window gives up its unsaved work, as it always has: no recovery file stays behind.
    window.addEventListener('pagehide', () => model.recovery?.discard());
    // A file given on the command line (a double-click in the file manager) opens once recovery is settled.
    void model
      .offerRecovery()
      .then(() => shell.startupFile())
      .then((path) => (path ? openProjectToCanvas(path) : undefined))
      .catch((err: unknown) => console.error('Failed to open the file given at start:', errorText(err)));
  }
}
