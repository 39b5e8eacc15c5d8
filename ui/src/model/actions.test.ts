// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue, deepFreeze, doc, list, scene } from '../test/model';
import { actions } from './actions';
import { DOCUMENT_PARTS, type ShowDocument } from './records';
import { seconds } from './units';

const s1 = scene([cue({ mediaId: 'a' }), cue({ mediaId: 'b' })]);
const s2 = scene();
const song = audioItem();
const widget = { id: 'w1', type: 'button', x: 1, y: 1, linkedNodeId: null, label: 'A', color: 'zinc' } as never;
const base = (): ShowDocument => deepFreeze(doc({ lists: [list([s1]), list([s2])], mediaLibrary: [song], widgets: [widget] }));

// Every action with a payload that changes something, and the parts it may change.
const edits: [string, (d: ShowDocument) => ShowDocument, string[]][] = [
  ['addList', (d) => actions.addList.perform(d, list()), ['lists']],
  ['removeList', (d) => actions.removeList.perform(d, { listId: d.lists[0].id }), ['lists']],
  ['updateList', (d) => actions.updateList.perform(d, { listId: d.lists[0].id, fields: { name: 'New' } }), ['lists']],
  ['addNodeToList', (d) => actions.addNodeToList.perform(d, { listId: d.lists[1].id, scene: scene() }), ['lists']],
  ['updateSceneNode', (d) => actions.updateSceneNode.perform(d, { sceneId: s2.id, fields: { isLooping: true } }), ['lists']],
  ['updateSceneCues', (d) => actions.updateSceneCues.perform(d, { sceneId: s1.id, cues: [] }), ['lists']],
  ['updateCue', (d) => actions.updateCue.perform(d, { sceneId: s1.id, cueId: s1.cues[1].id, fields: { startTimeSeconds: seconds(3) } }), ['lists']],
  ['addMediaFile', (d) => actions.addMediaFile.perform(d, audioItem()), ['mediaLibrary']],
  ['removeMediaFile', (d) => actions.removeMediaFile.perform(d, { id: song.id }), ['mediaLibrary']],
  ['renameMediaFile', (d) => actions.renameMediaFile.perform(d, { id: song.id, name: 'B' }), ['mediaLibrary']],
  ['updateMediaFile', (d) => actions.updateMediaFile.perform(d, { id: song.id, fields: { waveform: [1] } }), ['mediaLibrary']],
  ['updateConfig', (d) => actions.updateConfig.perform(d, { isInitialized: true }), ['config']],
  ['addWidget', (d) => actions.addWidget.perform(d, { ...(widget as object), id: 'w2' } as never), ['widgets']],
  ['updateWidget', (d) => actions.updateWidget.perform(d, { id: 'w1', fields: { label: 'B' } }), ['widgets']],
  ['removeWidget', (d) => actions.removeWidget.perform(d, { id: 'w1' }), ['widgets']],
  ['setCapabilityEnabled', (d) => actions.setCapabilityEnabled.perform(d, { framework: 'osc', enabled: true }), ['enabledCapabilities']],
  ['setPatch', (d) => actions.setPatch.perform(d, { framework: 'dmx', deviceId: 'dmx-sim-1' }), ['patches']],
  ['updateAudioConfig', (d) => actions.updateAudioConfig.perform(d, { masterOutput: 'audio-out-1' }), ['audioConfig']],
  ['updateLightingConfig', (d) => actions.updateLightingConfig.perform(d, { blackoutFadeTime: seconds(2) }), ['lightingConfig']],
  ['updateOscConfig', (d) => actions.updateOscConfig.perform(d, { sendPort: 9001 }), ['oscConfig']],
  ['setSnappingConfig', (d) => actions.setSnappingConfig.perform(d, { time: false }), ['snappingConfig']],
];

describe('document actions', () => {
  it.each(edits)('%s replaces records instead of changing them, and keeps the other parts', (_name, edit, changed) => {
    const before = base();
    const after = edit(before); // the frozen document would throw on any change in place
    expect(after).not.toBe(before);
    for (const part of DOCUMENT_PARTS) {
      if (changed.includes(part)) expect(after[part], part).not.toBe(before[part]);
      else expect(after[part], part).toBe(before[part]);
    }
  });

  it('keeps untouched records of a changed part', () => {
    const before = base();
    const after = actions.updateCue.perform(before, { sceneId: s1.id, cueId: s1.cues[1].id, fields: { isEnabled: false } });
    expect(after.lists[1]).toBe(before.lists[1]);
    expect(after.lists[0].nodes[0].cues[0]).toBe(before.lists[0].nodes[0].cues[0]);
    expect(after.lists[0].nodes[0].cues[1]).toEqual({ ...s1.cues[1], isEnabled: false });
  });

  it.each([
    ['an unknown list', (d: ShowDocument) => actions.updateList.perform(d, { listId: 'nope', fields: { name: 'x' } })],
    ['an unknown scene', (d: ShowDocument) => actions.updateSceneNode.perform(d, { sceneId: 'nope', fields: { isLooping: true } })],
    ['an unknown media item', (d: ShowDocument) => actions.removeMediaFile.perform(d, { id: 'nope' })],
    ['a value it already has', (d: ShowDocument) => actions.updateConfig.perform(d, { name: 'dashboard-1' })],
    ['enabling an enabled framework', (d: ShowDocument) => actions.setCapabilityEnabled.perform(actions.setCapabilityEnabled.perform(d, { framework: 'osc', enabled: true }), { framework: 'osc', enabled: true })],
  ])('changes nothing for %s', (_name, edit) => {
    const before = base();
    const once = edit(before);
    expect(edit(once)).toBe(once);
  });

  it('enables frameworks at the end and disables by removing', () => {
    let d = base();
    for (const framework of ['audio', 'dmx', 'osc'] as const) d = actions.setCapabilityEnabled.perform(d, { framework, enabled: true });
    d = actions.setCapabilityEnabled.perform(d, { framework: 'audio', enabled: false });
    d = actions.setCapabilityEnabled.perform(d, { framework: 'audio', enabled: true });
    expect(d.enabledCapabilities).toEqual(['dmx', 'osc', 'audio']);
  });

  it('New keeps the lighting and OSC settings and resets the rest', () => {
    let d = actions.updateLightingConfig.perform(base(), { emptyTimelineBehavior: 'last_value' });
    d = actions.updateOscConfig.perform(d, { host: '10.0.0.9' });
    const fresh = actions.newProject.perform(d, undefined);
    expect(fresh.lightingConfig).toBe(d.lightingConfig);
    expect(fresh.oscConfig).toBe(d.oscConfig);
    expect(fresh.lists).toEqual([]);
    expect(fresh.snappingConfig).toEqual({ time: true, same: true, others: true, playhead: true });
  });

  it('relinks missing files in one step: new paths and analyses, cues untouched, other items kept', () => {
    const a = audioItem({ id: 'a', path: '/old/a.wav', duration: 1 });
    const b = audioItem({ id: 'b', path: '/old/b.wav', duration: 2 });
    const c = audioItem({ id: 'c', path: '/kept/c.wav' });
    const s = scene([cue({ mediaId: 'a' }), cue({ mediaId: 'b' })]);
    const before = deepFreeze(doc({ mediaLibrary: [a, b, c], lists: [list([s])] }));
    const after = actions.relinkMedia.perform(before, {
      items: [
        { id: 'a', path: '/new/a.wav', duration: seconds(3), waveform: [0.5] },
        { id: 'b', path: '/new/b.wav', duration: seconds(4), waveform: [0.25] },
        { id: 'gone', path: '/new/x.wav', duration: seconds(1), waveform: [] },
      ],
    });
    expect(after.mediaLibrary.map((i) => i.path)).toEqual(['/new/a.wav', '/new/b.wav', '/kept/c.wav']);
    expect(after.mediaLibrary[0]).toMatchObject({ id: 'a', name: a.name, duration: 3, waveform: [0.5] });
    expect(after.mediaLibrary[2]).toBe(c);
    expect(after.lists).toBe(before.lists);
    expect(actions.relinkMedia.undo).toBe('record');
  });
});
