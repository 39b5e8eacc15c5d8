// One window's model: its document, lifecycle, show engine and the editor
// players it makes, wired to the host the window runs in. The view layer
// builds it at window start with the real bridge, shell and clock.
import { actions } from './actions';
import type { FrameClock } from './clock';
import { DeviceDiscovery } from './devices';
import { createDocumentStore, type DocumentStore } from './documentStore';
import { getFullProjectStr } from './documentText';
import { EditorPlayer } from './editorPlayer';
import { ProjectLifecycle, type LifecycleHost } from './lifecycle';
import type { CommandSink } from './playback';
import { newUuid } from './ids';
import { offerRecovery, RecoveryWriter } from './recovery';
import { installEditShortcuts, installProjectShortcuts } from './shortcuts';
import { ShowEngine } from './showEngine';
import { applyPlayShowSnapshot } from './snapshot';

export interface WindowModelHost extends Omit<LifecycleHost, 'clock' | 'invoke'> {
  invoke: CommandSink & LifecycleHost['invoke'];
  clock: FrameClock;
  /** The clock the show engine keeps time by; `clock` when not given. */
  showClock?: FrameClock;
  /** Where the project keys are listened for (the window). */
  keyTarget?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

export interface WindowModel {
  readonly documents: DocumentStore;
  readonly lifecycle: ProjectLifecycle;
  readonly showEngine: ShowEngine;
  readonly actions: typeof actions;
  /** The devices hardware discovery last listed (scanned at window start). */
  readonly devices: DeviceDiscovery;
  /** The main window's recovery file writer; null in the play-show window. */
  readonly recovery: RecoveryWriter | null;
  /** Main window start: offers the work a crash left behind; true when some was restored. */
  offerRecovery(): Promise<boolean>;
  /** The document text of the window's document as it is now (saving, the play-show snapshot). */
  documentText(): string;
  /** The scene editor opens: a player for the scene open in it. Dispose it when the editor closes. */
  createEditorPlayer(): EditorPlayer;
  dispose(): void;
}

declare global {
  interface Window {
    /** The window's model, for scripts and end-to-end tests. */
    __orbeluneModel?: WindowModel;
  }
}

export function createWindowModel(kind: 'main' | 'play-show', host: WindowModelHost): WindowModel {
  // The play-show window plays a snapshot; nothing is edited there, so it keeps no history.
  const documents = createDocumentStore(undefined, { historyLimit: kind === 'play-show' ? 0 : undefined });
  const lifecycle = new ProjectLifecycle(documents, host);
  const sink: CommandSink = (cmd, args) => host.invoke(cmd, args);
  // A running show must not depend on the page being drawn: a hidden or
  // minimized window gets no display frames and its timers are held back, so
  // the show engine keeps time by the show clock (a worker's ticks in the
  // app) while the editor's player and the views stay on display frames.
  // The engine itself stays on the page's thread, behind the same interface
  // as before: a long task there (the editor redrawing thousands of cues)
  // still delays it, which only handing the schedule to the core would end.
  const showEngine = new ShowEngine({ document: () => documents.getState().doc, sink, clock: host.showClock ?? host.clock });
  const removeProjectKeys = host.keyTarget ? installProjectShortcuts(host.keyTarget, lifecycle) : () => {};
  const removeEditKeys = host.keyTarget && kind === 'main' ? installEditShortcuts(host.keyTarget, documents) : () => {};
  if (kind === 'play-show') applyPlayShowSnapshot(documents, host.uiStore);
  const recovery = kind === 'main' ? new RecoveryWriter(documents, lifecycle, host, newUuid()) : null;
  return {
    documents,
    lifecycle,
    showEngine,
    actions,
    devices: new DeviceDiscovery((cmd, args) => host.invoke(cmd, args ?? {})),
    recovery,
    offerRecovery: () => (recovery ? offerRecovery(lifecycle, host, () => documents.getState().doc) : Promise.resolve(false)),
    documentText: () => getFullProjectStr(documents.getState().doc),
    createEditorPlayer: () => new EditorPlayer({ store: documents, sink, clock: host.clock }),
    dispose() {
      removeProjectKeys();
      removeEditKeys();
      recovery?.dispose();
      showEngine.dispose();
    },
  };
}

let current: WindowModel | null = null;

/** Builds the window's model once; later calls give the same one. */
export function startWindowModel(kind: 'main' | 'play-show', host: WindowModelHost): WindowModel {
  if (!current) {
    current = createWindowModel(kind, host);
    if (typeof window !== 'undefined') window.__orbeluneModel = current;
  }
  return current;
}

/** The model built by startWindowModel; views call this after the window has started. */
export function windowModel(): WindowModel {
  if (!current) throw new Error('The window model has not been started.');
  return current;
}
