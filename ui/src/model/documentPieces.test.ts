import { describe, expect, it } from 'vitest';
import { audioItem, cue, dmxStatic, doc, list, oscItem, scene } from '../test/model';
import { actions } from './actions';
import { defaultDocument } from './defaults';
import { documentPieces, finish, type Piece } from './documentPieces';
import { getFullProjectStr } from './documentText';
import type { ShowDocument } from './records';

const WHEN = new Date('2026-12-15T20:00:00Z');
const joined = (pieces: Piece[]) => pieces.map((p) => p.text).join('');
const textOf = (d: ShowDocument) => joined(finish(documentPieces(d, WHEN)));

const opening = scene([cue({ id: 'c1', start: 0 }), cue({ id: 'c2', start: 12, settings: { volume: 80, pan: -3 } })], { id: 's1', name: 'Opening' });
const show = doc({
  lists: [list([opening, scene([], { id: 's2', name: 'Empty "quoted"\nscene' })], { id: 'l1', name: 'Act One' }), list([], { id: 'l2' })],
  mediaLibrary: [audioItem({ id: 'a1', waveform: [0.1, 0.25, 1e-7, 0] }), dmxStatic({ 1: 255, 2: 0 }, { id: 'd1' }), oscItem('/go', [{ type: 'float', value: 0.5 }])],
});
const step = <P,>(d: ShowDocument, action: { perform(doc: ShowDocument, payload: P): ShowDocument }, payload: P) => action.perform(d, payload);

describe('the document text in pieces', () => {
  // Edits at every depth of the document, each checked against the text a save writes.
  const edits: [string, (d: ShowDocument) => ShowDocument][] = [
    ['nothing changed', (d) => d],
    ['a top-level member (the dashboard config)', (d) => step(d, actions.updateConfig, { name: 'Renamed' })],
    ['a list', (d) => step(d, actions.updateList, { listId: 'l1', fields: { name: 'Act 1' } })],
    ['a scene', (d) => step(d, actions.updateSceneNode, { sceneId: 's1', fields: { isLooping: true } })],
    ['a cue, deep in a scene', (d) => step(d, actions.moveCue, { sceneId: 's1', cueId: 'c2', start: 30 })],
    ['a cue setting, deeper still', (d) => step(d, actions.changeCueSettings, { sceneId: 's1', cueId: 'c2', settings: { pan: 4 } })],
    ['a deleted cue', (d) => step(d, actions.deleteCue, { sceneId: 's1', cueId: 'c1' })],
    ['a renamed media item', (d) => step(d, actions.renameMediaFile, { id: 'a1', name: 'Intro \u2028 line.wav' })],
    ['a new waveform', (d) => step(d, actions.storeWaveform, { id: 'a1', waveform: [0.5, 0.75] })],
    ['the last list gone', (d) => step(d, actions.removeList, { listId: 'l2' })],
    ['all lists gone', (d) => step(step(d, actions.removeList, { listId: 'l1' }), actions.removeList, { listId: 'l2' })],
    ['a new project', (d) => step(d, actions.newProject, undefined)],
  ];

  it.each(edits)('is the saved text after %s, and again after a further edit', (_name, edit) => {
    textOf(show); // every record's text known before the edit
    const edited = edit(show);
    expect(textOf(edited)).toBe(getFullProjectStr(edited, WHEN));
    const further = step(edited, actions.updateConfig, { name: 'Later' });
    expect(textOf(further)).toBe(getFullProjectStr(further, WHEN));
  });

  it.each([
    ['the start document', defaultDocument()],
    ['values JSON writes in its own way', { ...show, config: { ...show.config, odd: [undefined, NaN, -0, Infinity, () => 1], gone: undefined, empty: {}, none: [], nested: [[], [{}], { a: [[1]] }] } } as unknown as ShowDocument],
    ['absent and empty parts', { ...show, patches: undefined, widgets: [], snappingConfig: undefined, config: {} } as unknown as ShowDocument],
    ['a record shared at two depths', { ...show, config: { ...show.config, same: show.lists[0] }, lists: [show.lists[0]] } as unknown as ShowDocument],
  ])('is the saved text for %s', (_name, d) => {
    expect(textOf(d)).toBe(getFullProjectStr(d, WHEN));
    expect(textOf(d)).toBe(getFullProjectStr(d, WHEN));
  });

  it('names the record of each element of a top-level part, and pauses while it works', () => {
    const pieces = finish(documentPieces(show, WHEN));
    expect(pieces.filter((p) => p.record).map((p) => p.record)).toEqual(expect.arrayContaining([...show.lists, ...show.mediaLibrary]));
    expect(pieces.find((p) => p.record === show.lists[0])?.text).toBe(JSON.stringify(show.lists[0], null, 2).replace(/\n/g, '\n    '));

    // A long list of values is written in shares.
    const long = step(show, actions.storeWaveform, { id: 'a1', waveform: Array.from({ length: 10_000 }, (_, i) => i / 7) });
    const work = documentPieces(long, WHEN);
    let pauses = 0;
    let next = work.next();
    for (; !next.done; next = work.next()) pauses++;
    expect(pauses).toBeGreaterThanOrEqual(5);
    expect(joined(next.value)).toBe(getFullProjectStr(long, WHEN));
  });
});
