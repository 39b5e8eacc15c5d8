// What every part of the scene editor reaches through one context: the
// window's document, the editor player, the view store and the host's
// facilities (swapped for fakes in tests).
import { createContext, useContext } from 'react';
import { invoke, listen, type Unlisten } from '../../bridge';
import { actions, newUuid, type Cue, type DocumentStore, type EditorPlayer } from '../../model';
import { getShell, type Dialogs } from '../../shell';
import type { CuePlacer } from './cuePlacement';
import type { EditorStore } from './editorStore';
import type { Device } from './libraryItems';

export interface EditorServices {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (payload: T) => void): Unlisten;
  dialogs: Pick<Dialogs, 'open' | 'confirm'>;
  alert(message: string): void;
  newId(): string;
}

export function hostServices(): EditorServices {
  const shell = getShell();
  return {
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    dialogs: shell.dialogs,
    alert: (message) => shell.alert(message),
    newId: newUuid,
  };
}

/** The elements the pointer code measures against. */
export interface EditorElements {
  /** The timeline's scroll area. */
  timeline: HTMLDivElement | null;
  /** The floating label of a library drag. */
  dragLabel: HTMLDivElement | null;
}

/** The device list of hardware discovery, as last asked for. */
export interface HardwareCache {
  devices: readonly Device[] | null;
  request: Promise<readonly Device[]> | null;
}

export interface EditorEnv {
  readonly sceneId: string;
  readonly documents: DocumentStore;
  readonly player: EditorPlayer;
  readonly store: EditorStore;
  readonly services: EditorServices;
  readonly elements: EditorElements;
  readonly hardware: HardwareCache;
  /** Writes the drawn cue boxes' places for the current zoom. */
  readonly placer: CuePlacer;
}

export const EditorContext = createContext<EditorEnv | null>(null);

export function useEditor(): EditorEnv {
  const env = useContext(EditorContext);
  if (!env) throw new Error('Scene editor parts must sit inside the scene editor.');
  return env;
}

/** The open scene's cues as they are now ([] when the scene is gone). */
export function currentCues(env: EditorEnv): readonly Cue[] {
  for (const list of env.documents.getState().doc.lists) {
    const scene = list.nodes.find((s) => s.id === env.sceneId);
    if (scene) return scene.cues;
  }
  return [];
}

/** Writes the scene's whole cue array; a scene that is found nowhere changes nothing. */
export function writeCues(env: EditorEnv, cues: readonly Cue[]): void {
  env.documents.getState().dispatch(actions.updateSceneCues, { sceneId: env.sceneId, cues });
}

/** Keys typed into text fields never reach the editor's shortcuts. */
export function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    const t = target.type;
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(t);
  }
  return false;
}
