// @vitest-environment node
// The undo history on the large project (about 20 MB of document text): the
// memory 500 steps keep (target: under 2x the document's own size), undo and
// redo time p99 (target: under 5 ms), and what recording adds to an edit
// (target: under 1 ms). Prints a summary before vitest's own table.
//
//   cd ui && npx vitest bench --run bench/history.bench.ts
import v8 from 'node:v8';
import vm from 'node:vm';
import { bench, describe } from 'vitest';
import { actions } from '../src/model/actions';
import { createDocumentStore } from '../src/model/documentStore';
import { HISTORY_LIMIT } from '../src/model/history';
import type { ShowDocument } from '../src/model/records';
import { largeDocument } from './largeDocument';

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc') as () => void;
const heapUsed = () => {
  gc();
  gc();
  return process.memoryUsage().heapUsed;
};

const STEPS = HISTORY_LIMIT;

/** The i-th edit of a session: moves, settings and renames spread over the whole project. */
function edit(doc: ShowDocument, i: number): [keyof typeof actions, unknown] {
  const list = doc.lists[i % doc.lists.length];
  const scene = list.nodes[(i * 7) % list.nodes.length];
  const cue = scene.cues[(i * 13) % scene.cues.length];
  switch (i % 3) {
    case 0:
      return ['moveCue', { sceneId: scene.id, cueId: cue.id, start: 1 + (i % 500) }];
    case 1:
      return ['changeCueSettings', { sceneId: scene.id, cueId: cue.id, settings: { volume: 1 + (i % 199) } }];
    default:
      return ['renameMediaFile', { id: doc.mediaLibrary[i % doc.mediaLibrary.length].id, name: `Take ${i}` }];
  }
}

const p = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const fmt = (ms: number) => `${ms.toFixed(3)} ms`;
const mb = (bytes: number) => `${(bytes / 2 ** 20).toFixed(1)} MB`;

function summary(): void {
  const empty = heapUsed();
  const doc = largeDocument();
  const docBytes = heapUsed() - empty;

  // Recording: a dispatch into a store with history against the same action performed alone.
  const store = createDocumentStore(doc);
  const withHistory: number[] = [];
  const performOnly: number[] = [];
  let bare = doc;
  for (let i = 0; i < STEPS; i++) {
    const [name, payload] = edit(store.getState().doc, i);
    const action = actions[name] as (typeof actions)['moveCue'];
    let t0 = performance.now();
    bare = action.perform(bare, payload as never);
    performOnly.push(performance.now() - t0);
    t0 = performance.now();
    store.getState().dispatch(action, payload as never);
    withHistory.push(performance.now() - t0);
  }
  const historyBytes = heapUsed() - empty - docBytes;

  const undo: number[] = [];
  while (true) {
    const t0 = performance.now();
    if (!store.getState().undo()) break;
    undo.push(performance.now() - t0);
  }
  const redo: number[] = [];
  while (true) {
    const t0 = performance.now();
    if (!store.getState().redo()) break;
    redo.push(performance.now() - t0);
  }
  const added = withHistory.map((t, i) => t - performOnly[i]);
  console.log(
    [
      `History of ${undo.length} steps on the large project (document ${mb(docBytes)} on the heap):`,
      `  memory kept by the history (and the edited document)  ${mb(historyBytes)} = ${(historyBytes / docBytes).toFixed(2)}x the document (target < 2x)`,
      `  undo  p50 ${fmt(p(undo, 0.5))}  p99 ${fmt(p(undo, 0.99))}  (target p99 < 5 ms)`,
      `  redo  p50 ${fmt(p(redo, 0.5))}  p99 ${fmt(p(redo, 0.99))}  (target p99 < 5 ms)`,
      `  edit alone p50 ${fmt(p(performOnly, 0.5))}, dispatched with history p50 ${fmt(p(withHistory, 0.5))}`,
      `  added by recording  p50 ${fmt(p(added, 0.5))}  p99 ${fmt(p(added, 0.99))}  (target < 1 ms)`,
    ].join('\n'),
  );
}

summary();

describe('undo history on the large project', () => {
  const store = createDocumentStore(largeDocument());
  let i = 0;
  bench('dispatch one recorded edit', () => {
    const [name, payload] = edit(store.getState().doc, i++);
    store.getState().dispatch(actions[name] as never, payload as never);
  });
  bench('undo and redo one step', () => {
    store.getState().undo();
    store.getState().redo();
  });
});
