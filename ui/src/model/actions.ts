// Every edit of the show document is a named action: a plain function from
// (document, payload) to the new document. An action builds new records along
// the path to what it changes and keeps every other record as it was, so a
// changed part is told by identity. An action that finds nothing to change
// returns the document it was given.
//
// Each action also says how undo treats it (`undo`): 'record' makes it a step
// of the history, named by its label ("Undo Move Cue"); 'fresh' puts in a new
// document and starts a fresh history (New, Open); 'skip' is a change that is
// no edit of the user's (the waveforms an opened project's analysis brings)
// and is never a step of its own.
import { applyTrim, changeCueSettings, moveCue, placeCue, removeCue, setCueEnabled, type NewCue, type TrimEdge, type TrimSpan } from './cueEdits';
import { newProjectDocument } from './defaults';
import { removeById, replaceById } from './replaceRecords';
import { sameJson } from './sameJson';
import type {
  AudioConfig,
  Cue,
  CueSettings,
  DashboardConfig,
  DeviceId,
  FrameworkId,
  LightingConfig,
  MediaItem,
  MidiTrigger,
  OscConfig,
  Scene,
  SceneList,
  ShowDocument,
  SnappingConfig,
  Widget,
} from './records';
import type { Seconds } from './units';

export type UndoKind = 'record' | 'fresh' | 'skip';

export interface ButtonTriggerFields {
  readonly id: string;
  readonly oscTrigger?: string | null;
  readonly midiTrigger?: MidiTrigger | null;
}

export interface DocumentAction<P> {
  readonly name: string;
  /** The step's name in the Edit menu: "Undo " + label. */
  readonly label: string;
  readonly undo: UndoKind;
  perform(doc: ShowDocument, payload: P): ShowDocument;
}

function action<P>(name: string, label: string, perform: (doc: ShowDocument, payload: P) => ShowDocument, undo: UndoKind = 'record'): DocumentAction<P> {
  return { name, label, undo, perform };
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

/** Applies `change` to the cue array of the scene with `sceneId`. */
function changeCues(doc: ShowDocument, sceneId: string, change: (cues: readonly Cue[]) => readonly Cue[]): ShowDocument {
  return changeScene(doc, sceneId, (scene) => {
    const cues = change(scene.cues);
    return cues === scene.cues ? scene : { ...scene, cues };
  });
}

export type ListFields = Partial<Pick<SceneList, 'name' | 'type'>>;
export type SceneFields = Partial<Pick<Scene, 'isLooping' | 'durationMode' | 'manualDurationSeconds'>>;
export type CueFields = Partial<Omit<Cue, 'id'>>;
/** A relinked audio file: its new path and its analysis. */
export interface RelinkedFile {
  readonly id: string;
  readonly path: string;
  readonly duration: Seconds;
  readonly waveform: readonly number[];
}
export type MediaFields = Partial<Omit<MediaItem, 'id' | 'type'>> & Record<string, unknown>;

export const actions = {
  // Scene lists and scenes
  addList: action<SceneList>('addList', 'Add List', (doc, list) => withPart(doc, 'lists', [...doc.lists, list])),
  removeList: action<{ listId: string }>('removeList', 'Delete List', (doc, { listId }) => withPart(doc, 'lists', removeById(doc.lists, listId))),
  updateList: action<{ listId: string; fields: ListFields }>('updateList', 'Edit List', (doc, { listId, fields }) =>
    withPart(doc, 'lists', replaceById(doc.lists, listId, (list) => merge(list, fields))),
  ),
  addNodeToList: action<{ listId: string; scene: Scene }>('addNodeToList', 'Add Scene', (doc, { listId, scene }) =>
    withPart(doc, 'lists', replaceById(doc.lists, listId, (list) => ({ ...list, nodes: [...list.nodes, scene] }))),
  ),
  updateSceneNode: action<{ sceneId: string; fields: SceneFields }>('updateSceneNode', 'Change Scene', (doc, { sceneId, fields }) =>
    changeScene(doc, sceneId, (scene) => merge(scene, fields)),
  ),
  /** The whole cue array at once (imports and tools that rebuild a scene); the timeline uses the cue actions below. */
  updateSceneCues: action<{ sceneId: string; cues: readonly Cue[] }>('updateSceneCues', 'Change Cues', (doc, { sceneId, cues }) =>
    changeCues(doc, sceneId, () => cues),
  ),
  /** One cue's fields. */
  updateCue: action<{ sceneId: string; cueId: string; fields: CueFields }>('updateCue', 'Change Cue', (doc, { sceneId, cueId, fields }) =>
    changeCues(doc, sceneId, (cues) => replaceById(cues, cueId, (cue) => merge(cue, fields))),
  ),

  // Cues of the timeline
  /** A library item dropped at `start` (never before 0), on the lowest free row of its track. */
  placeCue: action<{ sceneId: string; cue: NewCue; start: number }>('placeCue', 'Place Cue', (doc, { sceneId, cue, start }) =>
    changeCues(doc, sceneId, (cues) => placeCue(cues, cue, start)),
  ),
  /** A new start; the cue goes to the lowest row where it overlaps nothing of its type. */
  moveCue: action<{ sceneId: string; cueId: string; start: number }>('moveCue', 'Move Cue', (doc, { sceneId, cueId, start }) =>
    changeCues(doc, sceneId, (cues) => moveCue(cues, cueId, start)),
  ),
  /** A trimmed span (from trimCue in cueEdits.ts); the row stays. */
  trimCue: action<{ sceneId: string; cueId: string; edge: TrimEdge; span: TrimSpan }>('trimCue', 'Trim Cue', (doc, { sceneId, cueId, edge, span }) =>
    changeCues(doc, sceneId, (cues) => applyTrim(cues, cueId, edge, span)),
  ),
  deleteCue: action<{ sceneId: string; cueId: string }>('deleteCue', 'Delete Cue', (doc, { sceneId, cueId }) =>
    changeCues(doc, sceneId, (cues) => removeCue(cues, cueId)),
  ),
  setCueEnabled: action<{ sceneId: string; cueId: string; enabled: boolean }>('setCueEnabled', 'Enable Cue', (doc, { sceneId, cueId, enabled }) =>
    changeCues(doc, sceneId, (cues) => setCueEnabled(cues, cueId, enabled)),
  ),
  /** The inspector's settings (volume, pan, the processing switches), merged into the cue's. */
  changeCueSettings: action<{ sceneId: string; cueId: string; settings: Partial<CueSettings> }>(
    'changeCueSettings',
    'Change Cue Settings',
    (doc, { sceneId, cueId, settings }) => changeCues(doc, sceneId, (cues) => changeCueSettings(cues, cueId, settings)),
  ),

  // Media library
  addMediaFile: action<MediaItem>('addMediaFile', 'Add Media', (doc, item) => withPart(doc, 'mediaLibrary', [...doc.mediaLibrary, item])),
  removeMediaFile: action<{ id: string }>('removeMediaFile', 'Delete Media', (doc, { id }) =>
    withPart(doc, 'mediaLibrary', removeById(doc.mediaLibrary, id)),
  ),
  renameMediaFile: action<{ id: string; name: string }>('renameMediaFile', 'Rename Media', (doc, { id, name }) =>
    withPart(doc, 'mediaLibrary', replaceById(doc.mediaLibrary, id, (item) => merge(item, { name }))),
  ),
  /** Several items at once (the library's selection): one step. */
  removeMediaFiles: action<{ ids: readonly string[] }>('removeMediaFiles', 'Delete Media', (doc, { ids }) => {
    const gone = new Set(ids);
    const next = doc.mediaLibrary.filter((item) => !gone.has(item.id));
    return next.length === doc.mediaLibrary.length ? doc : withPart(doc, 'mediaLibrary', next);
  }),
  updateMediaFile: action<{ id: string; fields: MediaFields }>('updateMediaFile', 'Change Media', (doc, { id, fields }) =>
    withPart(doc, 'mediaLibrary', replaceById(doc.mediaLibrary, id, (item) => merge(item, fields as Partial<MediaItem>))),
  ),
  /**
   * Missing files found again ("Locate…"): each item gets its new path and
   * what the analysis of that file answered, all in one step. Cues name their
   * item by id, so every cue that uses one follows it.
   */
  relinkMedia: action<{ items: readonly RelinkedFile[] }>('relinkMedia', 'Relink Media', (doc, { items }) => {
    let library = doc.mediaLibrary;
    for (const { id, path, duration, waveform } of items)
      library = replaceById(library, id, (item) =>
        item.type === 'audio' ? merge(item, { path, duration, waveform }) : item,
      );
    return withPart(doc, 'mediaLibrary', library);
  }),
  /** The waveform the core's analysis gives back for an opened project's file: no edit of the user's. */
  storeWaveform: action<{ id: string; waveform: readonly number[] }>(
    'storeWaveform',
    'Change Media',
    (doc, { id, waveform }) => withPart(doc, 'mediaLibrary', replaceById(doc.mediaLibrary, id, (item) => merge(item, { waveform } as Partial<MediaItem>))),
    'skip',
  ),

  // Dashboard
  updateConfig: action<Partial<DashboardConfig>>('updateConfig', 'Change Dashboard', (doc, fields) => withPart(doc, 'config', merge(doc.config, fields))),
  addWidget: action<Widget>('addWidget', 'Add Button', (doc, widget) => withPart(doc, 'widgets', [...doc.widgets, widget])),
  updateWidget: action<{ id: string; fields: Partial<Omit<Widget, 'id'>> }>('updateWidget', 'Change Button', (doc, { id, fields }) =>
    withPart(doc, 'widgets', replaceById(doc.widgets, id, (w) => merge(w, fields))),
  ),
  /** Gives a button its OSC or MIDI trigger (null takes it away; an absent key leaves it). */
  setButtonTrigger: action<ButtonTriggerFields>('setButtonTrigger', 'Change Button Trigger', (doc, { id, oscTrigger, midiTrigger }) =>
    withPart(
      doc,
      'widgets',
      replaceById(doc.widgets, id, (w) => {
        const next: { -readonly [K in keyof Widget]?: Widget[K] } = { ...w };
        if (oscTrigger === null) delete next.oscTrigger;
        else if (oscTrigger !== undefined) next.oscTrigger = oscTrigger;
        if (midiTrigger === null) delete next.midiTrigger;
        else if (midiTrigger !== undefined) next.midiTrigger = midiTrigger;
        return sameJson(next, w) ? w : (next as Widget);
      }),
    ),
  ),
  removeWidget: action<{ id: string }>('removeWidget', 'Delete Button', (doc, { id }) => withPart(doc, 'widgets', removeById(doc.widgets, id))),

  // Patch
  setCapabilityEnabled: action<{ framework: FrameworkId; enabled: boolean }>('setCapabilityEnabled', 'Switch Framework', (doc, { framework, enabled }) => {
    const has = doc.enabledCapabilities.includes(framework);
    if (has === enabled) return doc;
    const next = enabled ? [...doc.enabledCapabilities, framework] : doc.enabledCapabilities.filter((f) => f !== framework);
    return withPart(doc, 'enabledCapabilities', next);
  }),
  setPatch: action<{ framework: FrameworkId; deviceId: DeviceId | null }>('setPatch', 'Change Patch', (doc, { framework, deviceId }) =>
    withPart(doc, 'patches', merge(doc.patches, { [framework]: deviceId })),
  ),
  updateAudioConfig: action<Partial<AudioConfig>>('updateAudioConfig', 'Change Audio Setup', (doc, fields) =>
    withPart(doc, 'audioConfig', merge(doc.audioConfig, fields)),
  ),
  updateLightingConfig: action<Partial<LightingConfig>>('updateLightingConfig', 'Change Lighting Setup', (doc, fields) =>
    withPart(doc, 'lightingConfig', merge(doc.lightingConfig, fields)),
  ),
  updateOscConfig: action<Partial<OscConfig>>('updateOscConfig', 'Change OSC Setup', (doc, fields) =>
    withPart(doc, 'oscConfig', merge(doc.oscConfig, fields)),
  ),

  // Snapping
  setSnappingConfig: action<SnappingConfig>('setSnappingConfig', 'Change Snapping', (doc, fields) =>
    withPart(doc, 'snappingConfig', merge(doc.snappingConfig, fields)),
  ),

  // Whole documents
  newProject: action<void>('newProject', 'New Project', (doc) => newProjectDocument(doc), 'fresh'),
  /** The result of applying a document text (documentText.ts). */
  replaceDocument: action<ShowDocument>('replaceDocument', 'Open Project', (_doc, next) => next, 'fresh'),
} as const;

export type ActionName = keyof typeof actions;
