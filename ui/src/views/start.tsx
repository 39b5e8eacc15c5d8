import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke, listen } from '../bridge';
import { errorText } from '../bridge/answer';
import { browserClock, browserRemoteHost, restorePageSession, startRemoteLink, startWindowModel, takePageSession, TickClock, workerTicker, writePageSession } from '../model';
import { getShell, startLinkOpener, uiStore } from '../shell';
import { App } from './App';
import { listenForPanic } from './dashboards/showControl';
import { openProjectToCanvas } from './common/projectActions';
import { showScenes } from './common/scenes';
import { followWindowTitle } from './frame/windowTitle';
import { PLAY_SHOW } from './dashboards/PlayShowButton';
import { useNavigation } from './navigation';
import { startLogBuffer } from './diagnostics/logBuffer';
import { startTriggerInputs } from './triggers/triggerInputs';
import { windowKind } from './windowKind';

/** The web view's own context menu is never shown; the views draw their own where they need one. */
export function suppressContextMenu(doc: Document): () => void {
  const block = (ev: Event) => ev.preventDefault();
  doc.addEventListener('contextmenu', block);
  return () => doc.removeEventListener('contextmenu', block);
}

/**
 * After the offer of recovered work: restored work is shown as an opened
 * project is (the scene canvas, or the editor on its open scene), so nothing
 * leaves the user on the welcome screen to open the project again over it.
 * Answers the file given on the command line, unless it is the project just
 * restored (opening that would only offer to throw the restored work away).
 */
export async function afterRecovery(
  recovered: boolean,
  lifecycle: { readonly currentFile: string | null },
  shell: { startupFile(): Promise<string | null> },
): Promise<string | null> {
  if (recovered) showScenes();
  const path = await shell.startupFile();
  return recovered && path !== null && path === lifecycle.currentFile ? null : path;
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
  // The title names the project and marks unsaved changes; the Play Show window keeps its own.
  if (kind === 'main') followWindowTitle(model.lifecycle.state, doc);
  else doc.title = PLAY_SHOW.title;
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
  // A reload hands the runs (and the main window's project) over to the next page.
  const session = takePageSession(window.sessionStorage);
  window.addEventListener('pagehide', () =>
    writePageSession(window.sessionStorage, kind === 'main' ? model : { showEngine: model.showEngine }, kind === 'main' ? useNavigation.getState().view : undefined),
  );
  const resumed = (session ? restorePageSession(model, session) : Promise.resolve(false)).catch((err: unknown) => {
    console.error('The page could not take up its state after the reload:', errorText(err));
    return false;
  });
  if (kind === 'main') {
    // Closing the window gives up its unsaved work, as it always has: no recovery file stays behind.
    window.addEventListener('pagehide', () => model.recovery?.discard());
    // A file given on the command line (a double-click in the file manager) opens once recovery is settled;
    // after a reload the page takes up its own project instead.
    void resumed
      .then((restored) => {
        if (!restored) return false;
        if (session?.view === 'dashboards') useNavigation.getState().show('dashboards');
        else showScenes();
        return true;
      })
      .then((restored) => (restored ? null : model.offerRecovery().then((recovered) => afterRecovery(recovered, model.lifecycle, shell))))
      .then((path) => (path ? openProjectToCanvas(path) : undefined))
      .catch((err: unknown) => console.error('Failed to open the file given at start:', errorText(err)));
  }
}
