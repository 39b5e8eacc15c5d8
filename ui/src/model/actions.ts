// Every edit of the show document is a named action: a plain function from
// (document, payload) to the new document. An action builds new records along
// the path to what it changes and keeps every other record as it was, so a
// changed part is told by identity. An action that finds nothing to change
// returns the document it was given.
import { newProjectDocument } from './defaults';
import type {
  AudioConfig,
  Cue,
  DashboardConfig,
  DeviceId,
  FrameworkId,
  LightingConfig,
  MediaItem,
  OscConfig,
  Scene,
  SceneList,
  ShowDocument,
  SnappingConfig,
  Widget,
} from './records';

export interface DocumentAction<P> {
  readonly name: string;
  perform(doc: ShowDocument, payload: P): ShowDocument;
}

function action<P>(name: string, perform: (doc: ShowDocument, payload: P) => ShowDocument): DocumentAction<P> {
  return { name, perform };
}

/** Replaces the element with `id` by `change(element)`; the same array when nothing changed. */
function replaceById<T extends { readonly id: string }>(items: readonly T[], id: string, change: (item: T) => T): readonly T[] {
  const i = items.findIndex((item) => item.id === id);
  if (i < 0) return items;
  const next = change(items[i]);
  if (next === items[i]) return items;
  const copy = items.slice();
  copy[i] = next;
  return copy;
}

function removeById<T extends { readonly id: string }>(items: readonly T[], id: string): readonly T[] {
  const next = items.filter((item) => item.id !== id);
  return next.length === items.length ? items : next;
}

/** Merges `fields` into `record`; the same record when every field already has that value. */
function merge<T extends object>(record: T, fields: Partial<NoInfer<T>>): T {
  const keys = Object.keys(fields) as (keyof T)[];
  if (keys.every((k) => Object.is(record[k], fields[k]) && (k in record || fields[k] === undefined))) return record;
  return { ...record, ...fields };
}

function withPart<K extends keyof ShowDocument>(doc: ShowDocument, key: K, value: ShowDocument[K]): ShowDocument {
  return value === doc[key] ? doc : { ...doc, [key]: value };
}

/** Applies `change` to the scene with `sceneId`, wherever it is. */
function changeScene(doc: ShowDocument, sceneId: string, change: (scene: Scene) => Scene): ShowDocument {
  for (const list of doc.lists) {
    if (!list.nodes.some((s) => s.id === sceneId)) continue;
    const lists = replaceById(doc.lists, list.id, (l) => {
      const nodes = replaceById(l.nodes, sceneId, change);
      return nodes === l.nodes ? l : { ...l, nodes };
    });
    return withPart(doc, 'lists', lists);
  }
  return doc;
}

export type ListFields = Partial<Pick<SceneList, 'name' | 'type'>>;
export type SceneFields = Partial<Pick<Scene, 'isLooping' | 'durationMode' | 'manualDurationSeconds'>>;
export type CueFields = Partial<Omit<Cue, 'id'>>;
export type MediaFields = Partial<Omit<MediaItem, 'id' | 'type'>> & Record<string, unknown>;

export const actions = {
  // Scene lists and scenes
  addList: action<SceneList>('addList', (doc, list) => withPart(doc, 'lists', [...doc.lists, list])),
  removeList: action<{ listId: string }>('removeList', (doc, { listId }) => withPart(doc, 'lists', removeById(doc.lists, listId))),
  updateList: action<{ listId: string; fields: ListFields }>('updateList', (doc, { listId, fields }) =>
    withPart(doc, 'lists', replaceById(doc.lists, listId, (list) => merge(list, fields))),
  ),
  addNodeToList: action<{ listId: string; scene: Scene }>('addNodeToList', (doc, { listId, scene }) =>
    withPart(doc, 'lists', replaceById(doc.lists, listId, (list) => ({ ...list, nodes: [...list.nodes, scene] }))),
  ),
  updateSceneNode: action<{ sceneId: string; fields: SceneFields }>('updateSceneNode', (doc, { sceneId, fields }) =>
    changeScene(doc, sceneId, (scene) => merge(scene, fields)),
  ),
  updateSceneCues: action<{ sceneId: string; cues: readonly Cue[] }>('updateSceneCues', (doc, { sceneId, cues }) =>
    changeScene(doc, sceneId, (scene) => (scene.cues === cues ? scene : { ...scene, cues })),
  ),
  /** One cue's fields (the inspector's settings, enabling and disabling). */
  updateCue: action<{ sceneId: string; cueId: string; fields: CueFields }>('updateCue', (doc, { sceneId, cueId, fields }) =>
    changeScene(doc, sceneId, (scene) => {
      const cues = replaceById(scene.cues, cueId, (cue) => merge(cue, fields));
      return cues === scene.cues ? scene : { ...scene, cues };
    }),
  ),

  // Media library
  addMediaFile: action<MediaItem>('addMediaFile', (doc, item) => withPart(doc, 'mediaLibrary', [...doc.mediaLibrary, item])),
  removeMediaFile: action<{ id: string }>('removeMediaFile', (doc, { id }) =>
    withPart(doc, 'mediaLibrary', removeById(doc.mediaLibrary, id)),
  ),
  renameMediaFile: action<{ id: string; name: string }>('renameMediaFile', (doc, { id, name }) =>
    withPart(doc, 'mediaLibrary', replaceById(doc.mediaLibrary, id, (item) => merge(item, { name }))),
  ),
  updateMediaFile: action<{ id: string; fields: MediaFields }>('updateMediaFile', (doc, { id, fields }) =>
    withPart(doc, 'mediaLibrary', replaceById(doc.mediaLibrary, id, (item) => merge(item, fields as Partial<MediaItem>))),
  ),

  // Dashboard
  updateConfig: action<Partial<DashboardConfig>>('updateConfig', (doc, fields) => withPart(doc, 'config', merge(doc.config, fields))),
  addWidget: action<Widget>('addWidget', (doc, widget) => withPart(doc, 'widgets', [...doc.widgets, widget])),
  updateWidget: action<{ id: string; fields: Partial<Omit<Widget, 'id'>> }>('updateWidget', (doc, { id, fields }) =>
    withPart(doc, 'widgets', replaceById(doc.widgets, id, (w) => merge(w, fields))),
  ),
  removeWidget: action<{ id: string }>('removeWidget', (doc, { id }) => withPart(doc, 'widgets', removeById(doc.widgets, id))),

  // Patch
  setCapabilityEnabled: action<{ framework: FrameworkId; enabled: boolean }>('setCapabilityEnabled', (doc, { framework, enabled }) => {
    const has = doc.enabledCapabilities.includes(framework);
    if (has === enabled) return doc;
    const next = enabled ? [...doc.enabledCapabilities, framework] : doc.enabledCapabilities.filter((f) => f !== framework);
    return withPart(doc, 'enabledCapabilities', next);
  }),
  setPatch: action<{ framework: FrameworkId; deviceId: DeviceId | null }>('setPatch', (doc, { framework, deviceId }) =>
    withPart(doc, 'patches', merge(doc.patches, { [framework]: deviceId })),
  ),
  updateAudioConfig: action<Partial<AudioConfig>>('updateAudioConfig', (doc, fields) =>
    withPart(doc, 'audioConfig', merge(doc.audioConfig, fields)),
  ),
  updateLightingConfig: action<Partial<LightingConfig>>('updateLightingConfig', (doc, fields) =>
    withPart(doc, 'lightingConfig', merge(doc.lightingConfig, fields)),
  ),
  updateOscConfig: action<Partial<OscConfig>>('updateOscConfig', (doc, fields) =>
    withPart(doc, 'oscConfig', merge(doc.oscConfig, fields)),
  ),

  // Snapping
  setSnappingConfig: action<SnappingConfig>('setSnappingConfig', (doc, fields) =>
    withPart(doc, 'snappingConfig', merge(doc.snappingConfig, fields)),
  ),

  // Whole documents
  newProject: action<void>('newProject', (doc) => newProjectDocument(doc)),
  /** The result of applying a document text (documentText.ts). */
  replaceDocument: action<ShowDocument>('replaceDocument', (_doc, next) => next),
} as const;

export type ActionName = keyof typeof actions;
