// @vitest-environment node
// Benchmarks of the show model: writing and applying a large document against
// plain JSON.stringify / JSON.parse of the same object, change detection after
// a cue move, and the players' cost per frame.
//
//   cd ui && npx vitest bench --run bench/model.bench.ts
//
// Before vitest's own table, the file prints a summary of medians with the
// ratios to the plain calls and the targets.
import { bench, describe } from 'vitest';
import { actions } from '../src/model/actions';
import { ChangeTracker, documentFingerprint } from '../src/model/changeTracker';
import { ManualClock } from '../src/model/clock';
import { defaultDocument } from '../src/model/defaults';
import { createDocumentStore } from '../src/model/documentStore';
import { applyDocumentText, getFullProjectStr } from '../src/model/documentText';
import { EditorPlayer } from '../src/model/editorPlayer';
import type { CommandSink } from '../src/model/playback';
import type { Scene, ShowDocument } from '../src/model/records';
import { ShowEngine } from '../src/model/showEngine';
import { seconds } from '../src/model/units';
import { cues, largeDocument, media } from './largeDocument';

// --- a large project: largeDocument.ts ------------------------------------------------

// --- timing ----------------------------------------------------------------------------

/** Median milliseconds of `fn` over at least `runs` runs and `minMs` of running. */
function median(fn: () => void, runs = 7, minMs = 300): number {
  const times: number[] = [];
  const start = performance.now();
  while (times.length < runs || performance.now() - start < minMs) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
    if (times.length >= 10_000) break;
  }
  return middle(times);
}

function middle(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

/**
 * `fn` against `peer`, run alternately so that both meet the same machine
 * (other processes, garbage collection); medians of both and of the ratios.
 */
function versus(fn: () => void, peer: () => void, rounds = 9): { ms: number; peerMs: number; ratio: number } {
  const a: number[] = [];
  const b: number[] = [];
  const ratios: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 === 0;
    const t: number[] = [];
    for (const f of order ? [fn, peer] : [peer, fn]) {
      const t0 = performance.now();
      f();
      t.push(performance.now() - t0);
    }
    const [x, y] = order ? t : [t[1], t[0]];
    a.push(x);
    b.push(y);
    ratios.push(x / y);
  }
  return { ms: middle(a), peerMs: middle(b), ratio: middle(ratios) };
}

const noopSink: CommandSink = () => Promise.resolve(null);

// --- the measurements ---------------------------------------------------------------

const big = largeDocument();
const text = getFullProjectStr(big);
const plainObject = JSON.parse(text);

function cueMoveSetup() {
  const tracker = new ChangeTracker();
  tracker.update(big);
  const scene = big.lists[2].nodes[25];
  const target = scene.cues[10];
  let doc = big;
  let step = 0;
  return {
    move() {
      step++;
      doc = actions.updateCue.perform(doc, { sceneId: scene.id, cueId: target.id, fields: { startTimeSeconds: seconds(100 + (step % 50)) } });
      return doc;
    },
    tracker,
  };
}

function editorPlayerSetup() {
  const library = media(20, 2000);
  const scene: Scene = { id: 'scene', type: 'audio', name: 'Big', cues: cues(500, library, 1, 60) };
  const store = createDocumentStore({
    ...defaultDocument(),
    lists: [{ id: 'l', name: 'L', type: 'ordered', nodes: [scene] }],
    mediaLibrary: library,
    patches: { audio: 'audio-out-0', video: null, dmx: 'dmx-sim-1', osc: null, midi: null },
  });
  store.getState().setActiveScene('scene');
  const clock = new ManualClock();
  const player = new EditorPlayer({ store, sink: noopSink, clock, broadcast: () => {} });
  player.setView({ selectedCueId: scene.cues[0].id });
  player.play();
  return { clock, player };
}

function showEngineSetup() {
  const library = media(20, 100);
  const scenes: Scene[] = Array.from({ length: 10 }, (_, s) => ({ id: `s${s}`, type: 'audio', name: `S${s}`, cues: cues(50, library, s, 120), isLooping: true }));
  const doc: ShowDocument = {
    ...defaultDocument(),
    lists: [{ id: 'l', name: 'L', type: 'ordered', nodes: scenes }],
    mediaLibrary: library,
    patches: { audio: 'audio-out-0', video: null, dmx: null, osc: null, midi: null },
  };
  const clock = new ManualClock();
  const engine = new ShowEngine({ document: () => doc, sink: noopSink, clock });
  for (let r = 0; r < 100; r++) engine.triggerScene(`s${r % 10}`);
  return { clock, engine };
}

function summary(): void {
  const mb = (n: number) => (n / 1048576).toFixed(1);
  const compact = JSON.stringify(plainObject);
  const lines: string[] = [];
  const row = (name: string, value: number, note: string) => lines.push(`  ${name.padEnd(46)} ${value.toFixed(3).padStart(10)} ms  ${note}`);

  const write = versus(() => getFullProjectStr(big), () => JSON.stringify(plainObject, null, 2));
  const plainWriteCompact = median(() => JSON.stringify(plainObject), 3);
  const apply = versus(() => applyDocumentText(defaultDocument(), text), () => JSON.parse(text));

  const { move, tracker } = cueMoveSetup();
  const detect = median(() => tracker.update(move()), 200, 300);
  const fullFingerprint = median(() => documentFingerprint(move()), 5, 300);

  const ep = editorPlayerSetup();
  const editorFrame = median(() => ep.clock.frame(1000 / 60), 600, 500);
  const se = showEngineSetup();
  const engineFrame = median(() => se.clock.frame(1000 / 60), 600, 500);

  lines.push(`Large document: ${big.lists.length * 50} scenes of 50 cues, 20 waveforms of 60000 values; ${mb(compact.length)} MB compact, ${mb(text.length)} MB as document text`);
  row('getFullProjectStr', write.ms, `ratio ${write.ratio.toFixed(2)} to JSON.stringify(obj, null, 2) (target ≤ 1.5)`);
  row('  JSON.stringify(obj, null, 2)', write.peerMs, `(JSON.stringify(obj) compact: ${plainWriteCompact.toFixed(1)} ms)`);
  row('apply the document text (parse + check + build)', apply.ms, `ratio ${apply.ratio.toFixed(2)} to JSON.parse (target ≤ 1.5)`);
  row('  JSON.parse', apply.peerMs, '');
  row('change detection after a cue move', detect, 'target < 5 ms');
  row('  a whole-document fingerprint, for comparison', fullFingerprint, `${(fullFingerprint / detect).toFixed(0)}× the change detection`);
  row('editor player frame, 500 cues, playing', editorFrame, 'target < 1 ms');
  row('show engine frame, 100 runs of 50 cues', engineFrame, 'target < 1 ms');
  console.log(`\n${lines.join('\n')}\n`);
}

summary();

describe('document text', () => {
  bench('getFullProjectStr', () => void getFullProjectStr(big), { iterations: 5 });
  bench('JSON.stringify(obj, null, 2)', () => void JSON.stringify(plainObject, null, 2), { iterations: 5 });
  bench('applyDocumentText', () => void applyDocumentText(defaultDocument(), text), { iterations: 5 });
  bench('JSON.parse', () => void JSON.parse(text), { iterations: 5 });
});

describe('change detection', () => {
  const { move, tracker } = cueMoveSetup();
  bench('cue move', () => tracker.update(move()));
});

describe('players', () => {
  const ep = editorPlayerSetup();
  bench('editor player frame (500 cues)', () => ep.clock.frame(1000 / 60));
  const se = showEngineSetup();
  bench('show engine frame (100 runs)', () => se.clock.frame(1000 / 60));
});
