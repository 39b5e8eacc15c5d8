import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from '../bridge';
import { errorText } from '../bridge/answer';
import { browserClock, startWindowModel } from '../model';
import { getShell, startLinkOpener, uiStore } from '../shell';
import { App } from './App';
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
  getShell();
  startLinkOpener(doc);
  try {
    await uiStore().load();
  } catch (err) {
    console.error('Failed to load the UI store:', errorText(err));
  }
  const kind = windowKind(search);
  const shell = getShell();
  startWindowModel(kind, {
    invoke,
    dialogs: shell.dialogs,
    alert: (message) => shell.alert(message),
    uiStore: uiStore(),
    clock: browserClock(),
    keyTarget: window,
  });
  createRoot(root).render(
    <StrictMode>
      <App kind={kind} />
    </StrictMode>,
  );
}
