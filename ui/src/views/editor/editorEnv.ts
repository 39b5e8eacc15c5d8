// What every part of the scene editor reaches through one context: the
// window's document, the editor player, the view store and the host's
// facilities (swapped for fakes in tests).
import { createContext, useContext } from 'react';
import { invoke, listen, type Unlisten } from '../../bridge';
import { actions, newUuid, windowModel, type Cue, type CueSettings, type DeviceDiscovery, type DocumentAction, type DocumentStore, type EditorPlayer, type MediaStatusStore } from '../../model';
import { getShell, uiStore, type Dialogs, type UiStore } from '../../shell';
import type { CuePlacer } from './cuePlacement';
import type { EditorStore } from './editorStore';

export interface EditorServices {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (payload: T) => void): Unlisten;
  dialogs: Pick<Dialogs, 'open' | 'confirm'>;
  alert(message: string): void;
  newId(): string;
  /** The persistent UI store (EQ presets). */
  uiStore: Pick<UiStore, 'get' | 'set'>;
  /** The window's hardware discovery (the live input picker's and the DMX recorder's devices). */
  devices: DeviceDiscovery;
  /** The media files the core could not read (shown as missing, offered "Locate…"). */
  media: MediaStatusStore;
}

export function hostServices(): EditorServices {
  const shell = getShell();
  return {
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    dialogs: shell.dialogs,
    alert: (message) => shell.alert(message),
    newId: newUuid,
    uiStore: uiStore(),
    devices: windowModel().devices,
    media: windowModel().lifecycle.media,
  };
}

/** The elements the pointer code measures against. */
export interface EditorElements {
  /** The timeline's scroll area. */
  timeline: HTMLDivElement | null;
  /** The floating label of a library drag. */
  dragLabel: HTMLDivElement | null;
}

export interface EditorEnv {
  readonly sceneId: string;
  readonly documents: DocumentStore;
  readonly player: EditorPlayer;
  readonly store: EditorStore;
  readonly services: EditorServices;
  readonly elements: EditorElements;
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

/** Runs a document action on the open scene; a scene that is found nowhere changes nothing. */
export function editScene<P extends { sceneId: string }>(env: EditorEnv, action: DocumentAction<P>, payload: Omit<P, 'sceneId'>): void {
  env.documents.getState().dispatch(action, { ...payload, sceneId: env.sceneId } as P);
}

/** Merges a settings change into the cue (creating its settings). */
export function updateCueSettings(env: EditorEnv, cueId: string, change: Partial<CueSettings>): void {
  editScene(env, actions.changeCueSettings, { cueId, settings: change });
}

/** Switches a cue on or off (the inspector's button, the cue's menu). */
export function toggleEnabled(env: EditorEnv, cueId: string): void {
  const cue = currentCues(env).find((c) => c.id === cueId);
  if (cue) editScene(env, actions.setCueEnabled, { cueId, enabled: cue.isEnabled === false });
}
