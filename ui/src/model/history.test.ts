// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue, deepFreeze, doc, list, scene } from '../test/model';
import { actions, type ActionName } from './actions';
import { ChangeTracker } from './changeTracker';
import { createDocumentStore, type DocumentStore } from './documentStore';
import { getFullProjectStr } from './documentText';
import { menuText, UndoHistory } from './history';
import type { ShowDocument } from './records';
import { seconds } from './units';

const STAMP = new Date(0);
const text = (d: ShowDocument) => getFullProjectStr(d, STAMP);

const s1 = scene([cue({ id: 'c1', mediaId: 'a', start: 0, duration: 8 }), cue({ id: 'c2', mediaId: 'b', start: 2, duration: 4, trackLayer: 1 })]);
const s2 = scene();
const song = audioItem();
const widget = { id: 'w1', type: 'button', x: 1, y: 1, linkedNodeId: null, label: 'A', color: 'zinc' } as never;
const base = (): ShowDocument => deepFreeze(doc({ lists: [list([s1]), list([s2])], mediaLibrary: [song], widgets: [widget] }));

type Run = (store: DocumentStore, d: ShowDocument) => void;
const run =
  <P,>(name: ActionName, payload: (d: ShowDocument) => P): [ActionName, Run] => [
    name,
    (store, d) => store.getState().dispatch(actions[name] as never, payload(d) as never),
  ];

// Every action with a payload that changes something.
const edits: [ActionName, Run][] = [
  run('addList', () => list()),
  run('removeList', (d) => ({ listId: d.lists[0].id })),
  run('updateList', (d) => ({ listId: d.lists[0].id, fields: { name: 'New' } })),
  run('addNodeToList', (d) => ({ listId: d.lists[1].id, scene: scene() })),
  run('updateSceneNode', () => ({ sceneId: s2.id, fields: { isLooping: true } })),
  run('updateSceneCues', () => ({ sceneId: s1.id, cues: [] })),
  run('updateCue', () => ({ sceneId: s1.id, cueId: 'c2', fields: { startTimeSeconds: seconds(3) } })),
  run('placeCue', () => ({ sceneId: s1.id, cue: { id: 'c3', mediaId: song.id, type: 'audio' as const, duration: 5 }, start: 1 })),
  run('moveCue', () => ({ sceneId: s1.id, cueId: 'c2', start: 9 })),
  run('trimCue', () => ({ sceneId: s1.id, cueId: 'c1', edge: 'left' as const, span: { start: 1, duration: 7, offset: 1 } })),
  run('deleteCue', () => ({ sceneId: s1.id, cueId: 'c1' })),
  run('setCueEnabled', () => ({ sceneId: s1.id, cueId: 'c1', enabled: false })),
  run('changeCueSettings', () => ({ sceneId: s1.id, cueId: 'c1', settings: { volume: 150 } })),
  run('addMediaFile', () => audioItem()),
  run('removeMediaFile', () => ({ id: song.id })),
  run('removeMediaFiles', () => ({ ids: [song.id] })),
  run('renameMediaFile', () => ({ id: song.id, name: 'B' })),
  run('updateMediaFile', () => ({ id: song.id, fields: { name: 'C' } })),
  run('storeWaveform', () => ({ id: song.id, waveform: [1, 0.5] })),
  run('relinkMedia', () => ({ items: [{ id: song.id, path: '/found/song.wav', duration: seconds(4), waveform: [0.5] }] })),
  run('updateConfig', () => ({ isInitialized: true })),
  run('addWidget', () => ({ ...(widget as object), id: 'w2' })),
  run('updateWidget', () => ({ id: 'w1', fields: { label: 'B' } })),
  run('setButtonTrigger', () => ({ id: 'w1', oscTrigger: '/go', midiTrigger: { kind: 'note', channel: 1, number: 60 } })),
  run('removeWidget', () => ({ id: 'w1' })),
  run('setCapabilityEnabled', () => ({ framework: 'osc', enabled: true })),
  run('setPatch', () => ({ framework: 'dmx', deviceId: 'dmx-sim-1' })),
  run('updateAudioConfig', () => ({ masterOutput: 'audio-out-1' })),
  run('updateLightingConfig', () => ({ blackoutFadeTime: seconds(2) })),
  run('updateOscConfig', () => ({ sendPort: 9001 })),
  run('setSnappingConfig', () => ({ time: false })),
  run('newProject', () => undefined),
  run('replaceDocument', () => doc({ lists: [list()] })),
];

describe('undo and redo of every action', () => {
  it('the table has a row for every action', () => {
    expect(edits.map(([name]) => name).sort()).toEqual(Object.keys(actions).sort());
  });

  it.each(edits)('%s', (name, edit) => {
    const before = base();
    // An earlier step, so that a fresh history is told from an empty one.
    const store = createDocumentStore(before);
    store.getState().dispatch(actions.updateConfig, { name: 'earlier' });
    const start = store.getState().doc;
    edit(store, start);
    const after = store.getState().doc;
    expect(text(after)).not.toBe(text(start));
    const kind = actions[name].undo;
    if (kind === 'record') {
      expect(store.getState().history.undo).toBe(actions[name].label);
      expect(store.getState().undo()).toBe(true);
      expect(store.getState().doc).toBe(start);
      expect(text(store.getState().doc)).toBe(text(start));
      expect(store.getState().history.redo).toBe(actions[name].label);
      expect(store.getState().redo()).toBe(true);
      expect(store.getState().doc).toBe(after);
      expect(text(store.getState().doc)).toBe(text(after));
    } else if (kind === 'fresh') {
      // New and Open begin a history of their own: nothing before them can be undone.
      expect(store.getState().history).toEqual({ undo: null, redo: null });
      expect(store.getState().undo()).toBe(false);
      expect(store.getState().doc).toBe(after);
    } else {
      // Not a step: the earlier edit is still the one undo takes back.
      expect(store.getState().history.undo).toBe(actions.updateConfig.label);
    }
  });

  it('undoes a run of edits one by one back to the first document, and redoes them forward', () => {
    const store = createDocumentStore(base());
    const texts = [text(store.getState().doc)];
    for (const [name, edit] of edits) {
      if (actions[name].undo !== 'record') continue;
      const before = store.getState().doc;
      edit(store, before);
      // Some rows find nothing left to change after the earlier ones (the song is gone).
      if (store.getState().doc !== before) texts.push(text(store.getState().doc));
    }
    for (let i = texts.length - 2; i >= 0; i--) {
      expect(store.getState().undo()).toBe(true);
      expect(text(store.getState().doc)).toBe(texts[i]);
    }
    expect(store.getState().undo()).toBe(false);
    for (let i = 1; i < texts.length; i++) {
      store.getState().redo();
      expect(text(store.getState().doc)).toBe(texts[i]);
    }
    expect(store.getState().redo()).toBe(false);
  });

  it('a new edit after an undo drops what could be redone', () => {
    const store = createDocumentStore(base());
    store.getState().dispatch(actions.updateConfig, { name: 'one' });
    store.getState().undo();
    store.getState().dispatch(actions.updateConfig, { name: 'two' });
    expect(store.getState().history).toEqual({ undo: actions.updateConfig.label, redo: null });
    expect(store.getState().redo()).toBe(false);
  });

  it('an action that changes nothing is no step', () => {
    const store = createDocumentStore(base());
    store.getState().dispatch(actions.moveCue, { sceneId: s1.id, cueId: 'c1', start: 0 });
    store.getState().dispatch(actions.removeMediaFile, { id: 'nope' });
    expect(store.getState().history.undo).toBeNull();
  });

  it('names the menu items after the step', () => {
    expect(menuText('undo', actions.moveCue.label)).toBe('Undo Move Cue');
    expect(menuText('redo', null)).toBe('Redo');
  });
});

describe('gestures', () => {
  it('coalesces every change of a gesture into one step named after the first action', () => {
    const store = createDocumentStore(base());
    const start = store.getState().doc;
    const end = store.getState().beginGesture();
    for (const start of [1, 2, 3]) store.getState().dispatch(actions.moveCue, { sceneId: s1.id, cueId: 'c2', start });
    store.getState().dispatch(actions.changeCueSettings, { sceneId: s1.id, cueId: 'c2', settings: { volume: 20 } });
    end();
    const after = store.getState().doc;
    expect(store.getState().history).toEqual({ undo: 'Move Cue', redo: null });
    store.getState().undo();
    expect(store.getState().doc).toBe(start);
    expect(store.getState().history.undo).toBeNull();
    store.getState().redo();
    expect(store.getState().doc).toBe(after);
  });

  it.each([
    ['changes nothing', (_store: DocumentStore) => {}],
    ['ends where it began', (store: DocumentStore) => {
      store.getState().dispatch(actions.changeCueSettings, { sceneId: s1.id, cueId: 'c1', settings: { volume: 120 } });
      store.getState().dispatch(actions.changeCueSettings, { sceneId: s1.id, cueId: 'c1', settings: { volume: 100 } });
    }],
  ])('records nothing when it %s', (_name, body) => {
    const d = actions.changeCueSettings.perform(base(), { sceneId: s1.id, cueId: 'c1', settings: { volume: 100 } });
    const store = createDocumentStore(d);
    store.getState().dispatch(actions.updateConfig, { name: 'earlier' });
    const end = store.getState().beginGesture();
    body(store);
    end();
    expect(store.getState().history).toEqual({ undo: actions.updateConfig.label, redo: null });
  });

  it('joins nested gestures into the outer one, and ends each once', () => {
    const store = createDocumentStore(base());
    const outer = store.getState().beginGesture();
    const inner = store.getState().beginGesture();
    store.getState().dispatch(actions.updateConfig, { name: 'a' });
    inner();
    inner();
    store.getState().dispatch(actions.updateConfig, { name: 'b' });
    outer();
    store.getState().dispatch(actions.updateConfig, { name: 'c' });
    store.getState().undo();
    store.getState().undo();
    expect(store.getState().doc.config.name).toBe(base().config.name);
  });

  it('is ended by undo: later changes are steps of their own', () => {
    const store = createDocumentStore(base());
    store.getState().dispatch(actions.updateConfig, { name: 'a' });
    const end = store.getState().beginGesture();
    store.getState().dispatch(actions.updateConfig, { name: 'b' });
    store.getState().undo();
    store.getState().dispatch(actions.updateConfig, { name: 'c' });
    store.getState().dispatch(actions.updateConfig, { name: 'd' });
    end();
    store.getState().undo();
    expect(store.getState().doc.config.name).toBe('c');
  });
});

describe('history limits', () => {
  it('keeps the newest steps up to the limit', () => {
    const store = createDocumentStore(base(), { historyLimit: 3 });
    for (let i = 1; i <= 5; i++) store.getState().dispatch(actions.updateConfig, { name: `n${i}` });
    let undone = 0;
    while (store.getState().undo()) undone++;
    expect(undone).toBe(3);
    expect(store.getState().doc.config.name).toBe('n2');
  });

  it('keeps no history at limit 0 (the play-show window)', () => {
    const store = createDocumentStore(base(), { historyLimit: 0 });
    const end = store.getState().beginGesture();
    store.getState().dispatch(actions.updateConfig, { name: 'x' });
    end();
    expect(store.getState().history).toEqual({ undo: null, redo: null });
    expect(store.getState().undo()).toBe(false);
    expect(store.getState().doc.config.name).toBe('x');
  });

  it('gives the same document back, sharing what the edits did not touch', () => {
    const h = new UndoHistory(10);
    const d0 = base();
    const d1 = actions.updateCue.perform(d0, { sceneId: s1.id, cueId: 'c1', fields: { isEnabled: false } });
    h.record('x', d0);
    expect(h.undo(d1)).toBe(d0);
    expect(d1.mediaLibrary).toBe(d0.mediaLibrary);
  });
});

describe('the saved point', () => {
  it('undoing back to the saved document clears the unsaved mark, and redoing sets it again', () => {
    const store = createDocumentStore(base());
    const marks: boolean[] = [];
    const tracker = new ChangeTracker((dirty) => marks.push(dirty));
    tracker.update(store.getState().doc);
    store.subscribe((now) => tracker.update(now.doc));
    store.getState().dispatch(actions.moveCue, { sceneId: s1.id, cueId: 'c2', start: 5 });
    tracker.markSaved(store.getState().doc); // saved here
    store.getState().dispatch(actions.deleteCue, { sceneId: s1.id, cueId: 'c1' });
    store.getState().dispatch(actions.renameMediaFile, { id: song.id, name: 'X' });
    expect(tracker.dirty).toBe(true);
    store.getState().undo();
    expect(tracker.dirty).toBe(true);
    store.getState().undo();
    expect(tracker.dirty).toBe(false);
    store.getState().undo(); // before the saved point: changed again
    expect(tracker.dirty).toBe(true);
    store.getState().redo();
    expect(tracker.dirty).toBe(false);
    store.getState().redo();
    expect(tracker.dirty).toBe(true);
  });
});
