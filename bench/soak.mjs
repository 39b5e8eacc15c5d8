// The soak: a show played for MINUTES in browser mode with real parts, and
// whether it stays healthy. Started by bench/soak.sh, which gives it a
// private PulseAudio (PULSE_SERVER) with the null sink orb_null.
//
// The show, in a Play Show window: "Loop A" loops every 4 s with eight OSC
// cues and three tones, "Loop B" loops a 3 s DMX sequence to a
// pseudo-terminal interface, and "Hit" (two OSC cues 0.5 s apart and a DMX
// look) is pressed with the pointer every few seconds. The main window shows
// Loop A in the scene editor meanwhile. bench/soak_ears.py stamps what
// arrives: OSC datagrams, DMX messages, sound at the sink's monitor.
//
// Every few minutes and at the end it prints the resident memory of the core
// and of the pages' renderer processes, the latter measured after collecting
// the page's heap (growth against the figure after the warm-up), OSC cues
// expected against received and their lateness, the DMX frame interval, sounds heard against tones played, and the core's audio
// underruns; it exits 1 when a target is missed.
//   node bench/soak.mjs [MINUTES]        (default 60)
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(ROOT, 'ui', 'package.json'));
const { chromium } = require('playwright-core');
const BINARY = process.env.ORB_BINARY || join(ROOT, 'build', 'orbelune-design');
const SINK = 'orb_null';
const SINK_NAME = 'OrbNull';

const MINUTES = Number(process.argv[2] || 60);
if (!(MINUTES > 0)) throw new Error(`MINUTES must be a positive number, not ${process.argv[2]}`);
const RUN_MS = MINUTES * 60_000;
/** Memory is compared against its figure once this much has run (5 minutes, less in a short run). */
const WARM_UP_MS = Math.min(5 * 60_000, RUN_MS / 4);
/** Memory figures are the median of the samples over this long, so one collection does not decide. */
const MEMORY_WINDOW_MS = Math.min(60_000, RUN_MS / 8);
const SAMPLE_EVERY_MS = 5_000;
const REPORT_EVERY_MS = MINUTES >= 20 ? 5 * 60_000 : 60_000;
const PRESS_EVERY_MS = 3_000;
/** soak_ears.py ends a sound after this much quiet. */
const QUIET_MS_OF_EARS = 100;
/** A cue not arrived this long after its time counts as missed. */
const MISSED_MS = 1_000;

// A run shorter than 10 minutes is the check CI runs on a loaded 2-core
// machine. It catches what goes wrong for good: a leak, a lost cue, a loop
// that drifts (its lateness grows by part of a frame each loop), a page or
// universe that stalls for a quarter of a second, a tone that does not sound. Its p99 figures leave room for other jobs taking the cores for
// a while (and memory for what a page settles into in its first minutes).
// The full soak holds the show to the figures a show needs.
const SHORT = MINUTES < 10;
const TARGETS = SHORT
  ? { memoryGrowthPct: 15, oscP50Ms: 50, oscP99Ms: 250, driftMs: 20, dmxP99Ms: 200, soundsMissed: 2 }
  : { memoryGrowthPct: 5, oscP50Ms: 5, oscP99Ms: 5, driftMs: 5, dmxP99Ms: 50, soundsMissed: 0 };

// The show. Times in seconds on the scene's timeline.
const LOOP_A = { id: 'loop-a', seconds: 4, oscEvery: 0.5, oscCount: 8, tones: [0.2, 1.6, 3.0], toneSeconds: 0.6 };
const LOOP_B = { id: 'loop-b', seconds: 3, stepMs: 100 };
const HIT = { id: 'hit', seconds: 1, secondCue: 0.5 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** Milliseconds on the monotonic clock, which soak_ears.py stamps with too. */
const now = () => Number(process.hrtime.bigint()) / 1e6;
const sorted = (values) => Float64Array.from(values).sort();
const at = (s, q) => (s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN);
const median = (values) => at(sorted(values), 0.5);
const fmt = (v, digits = 1) => (Number.isFinite(v) ? v.toFixed(digits) : '-');

function tone(path, seconds, frequency) {
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', path, 'synth', String(seconds), 'sine', String(frequency), 'vol', '0.5']);
  return path;
}

/** soak_ears.py, its first two lines read; the rest lands in `heard`. */
async function startEars() {
  const child = spawn('python3', [join(ROOT, 'bench', 'soak_ears.py'), `${SINK}.monitor`], { stdio: ['ignore', 'pipe', 'inherit'] });
  const heard = { osc: new Map(), dmx: [], sound: [], quiet: [] };
  const setup = {};
  let ready;
  const started = new Promise((r) => (ready = r));
  createInterface({ input: child.stdout }).on('line', (line) => {
    const [kind, a, b] = line.split(' ');
    if (kind === 'port') setup.port = Number(a);
    else if (kind === 'pty') setup.pty = a;
    else if (kind === 'osc') {
      if (!heard.osc.has(b)) heard.osc.set(b, []);
      heard.osc.get(b).push(Number(a));
    } else if (kind === 'dmx' && b === '6') heard.dmx.push(Number(a));
    else if (kind === 'sound' || kind === 'quiet') heard[kind].push(Number(a));
    if (setup.port && setup.pty) ready();
  });
  child.once('exit', () => ready());
  await started;
  if (!setup.pty) throw new Error('soak_ears.py did not start');
  return { ...setup, heard, stop: () => child.kill('SIGTERM') };
}

/** The core in browser mode, its output in a file (an hour of it is not kept in memory). */
async function startCore(home) {
  for (const k of ['home', 'data', 'config', 'cache', 'state']) mkdirSync(join(home, k), { recursive: true });
  const log = join(home, 'core.log');
  const fd = openSync(log, 'w');
  const env = { ...process.env, HOME: join(home, 'home'), XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), XDG_STATE_HOME: join(home, 'state') };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(BINARY, ['serve', '--port', '0'], { cwd: home, env, stdio: ['ignore', fd, fd] });
  closeSync(fd);
  for (let i = 0; i < 200; i++) {
    const m = readFileSync(log, 'utf8').match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
    if (m) return { child, url: m[1], log };
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  throw new Error(`the core did not start:\n${readFileSync(log, 'utf8')}`);
}

/** A page's used JS heap in MiB. */
async function jsHeapMiB(cdp) {
  try {
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    return usedSize / 2 ** 20;
  } catch {
    return NaN;
  }
}

/**
 * Chrome's own account of its memory, allocator by allocator and process by
 * process (the memory-infra dump): { pid: { allocator: bytes } }.
 */
async function memoryDump(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], memoryDumpConfig: { triggers: [] } }, transferMode: 'ReportEvents' });
  await cdp.send('Tracing.requestMemoryDump', { deterministic: true, levelOfDetail: 'detailed' });
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  const byPid = {};
  for (const e of events) {
    const allocators = e.ph === 'v' ? e.args?.dumps?.allocators : undefined;
    if (!allocators) continue;
    const mine = (byPid[e.pid] ??= {});
    for (const [name, dump] of Object.entries(allocators)) {
      const size = dump.attrs?.size?.value;
      if (size !== undefined && name.split('/').length <= 3) mine[name] = parseInt(size, 16);
    }
  }
  return byPid;
}

/** The allocators that changed most since the first dump, per process. */
function dumpChanges(first, now) {
  const lines = [];
  for (const [pid, allocators] of Object.entries(now)) {
    const before = first[pid] ?? {};
    const changes = Object.entries(allocators)
      .map(([name, bytes]) => ({ name, bytes, delta: bytes - (before[name] ?? 0) }))
      .filter((c) => Math.abs(c.delta) >= 256 * 1024)
      .sort((a, b) => Math.abs(b.delta) - Math.abs(a.delta))
      .slice(0, 8);
    if (changes.length) lines.push(`pid ${pid}: ${changes.map((c) => `${c.name} ${fmt(c.bytes / 2 ** 20)} MiB (${c.delta > 0 ? '+' : ''}${fmt(c.delta / 2 ** 20, 2)})`).join(', ')}`);
  }
  return lines;
}

/** A snapshot of the page's heap written to `path`, for Chrome's memory tools to compare. */
async function heapSnapshot(cdp, path) {
  const chunks = [];
  const onChunk = ({ chunk }) => chunks.push(chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  try {
    await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  } finally {
    cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
  }
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, chunks.join(''));
}

/** Resident memory of a process in MiB, from /proc. */
function rssMiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
}

/** The browser's renderer processes: those below this driver whose command line says so. */
function rendererPids() {
  const parent = new Map();
  const renderers = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--type=renderer')) renderers.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const mine = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 20; p = parent.get(p) ?? 0, hops++) if (p === process.pid) return true;
    return false;
  };
  return renderers.filter(mine);
}

/** Resident memory of each renderer process and their total, in MiB. */
function renderersMiB() {
  const each = rendererPids().map((pid) => rssMiB(pid) || 0);
  return { each, total: each.reduce((sum, mib) => sum + mib, 0) };
}

/** The show document, built in the main window as the editor's actions would. */
function buildShow({ deviceId, oscPort, pty, tones, loopA, loopB, hit }) {
  const m = window.__orbeluneModel;
  const dispatch = m.documents.getState().dispatch;
  const a = m.actions;
  dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
  dispatch(a.setCapabilityEnabled, { framework: 'dmx', enabled: true });
  dispatch(a.setPatch, { framework: 'audio', deviceId });
  dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
  dispatch(a.updateLightingConfig, { output: `serial-${pty}` });
  tones.forEach((path, i) => dispatch(a.addMediaFile, { id: `tone-${i}`, type: 'audio', name: `tone-${i}.wav`, path, duration: loopA.toneSeconds }));
  for (let k = 0; k < loopA.oscCount; k++)
    dispatch(a.addMediaFile, { id: `osc-a-${k}`, type: 'osc_message', name: `A ${k}`, path: '', oscMessageData: { address: `/soak/a/${k}`, args: [{ type: 'int', value: k }] } });
  for (const name of ['hit', 'hit2'])
    dispatch(a.addMediaFile, { id: `osc-${name}`, type: 'osc_message', name, path: '', oscMessageData: { address: `/soak/${name}`, args: [] } });
  const steps = (loopB.seconds * 1000) / loopB.stepMs;
  dispatch(a.addMediaFile, {
    id: 'chase', type: 'dmx_sequence', name: 'Chase', path: 'chase', duration: loopB.seconds, dmxActiveChannels: [0, 1],
    dmxSequenceData: Array.from({ length: steps + 1 }, (_, i) => ({ timeMs: i * loopB.stepMs, vals: { 0: (i * 8) % 256, 1: 255 - ((i * 8) % 256) } })),
  });
  dispatch(a.addMediaFile, { id: 'look', type: 'dmx_static', name: 'Look', path: 'look', duration: 1, dmxActiveChannels: [9], dmxStaticValues: { 9: 200 } });
  dispatch(a.addList, { id: 'act', name: 'Soak', type: 'ordered', nodes: [] });
  const looping = (s) => ({ isLooping: true, durationMode: 'manual', manualDurationSeconds: s });
  const aCues = [
    ...Array.from({ length: loopA.oscCount }, (_, k) => ({ id: `a-osc-${k}`, mediaId: `osc-a-${k}`, type: 'osc', startTimeSeconds: k * loopA.oscEvery, durationSeconds: 0.1, trackLayer: 0 })),
    ...loopA.tones.map((t, i) => ({ id: `a-tone-${i}`, mediaId: `tone-${i}`, type: 'audio', startTimeSeconds: t, durationSeconds: loopA.toneSeconds, trackLayer: 1 })),
  ];
  dispatch(a.addNodeToList, { listId: 'act', scene: { id: loopA.id, type: 'audio', name: 'Loop A', cues: aCues, ...looping(loopA.seconds) } });
  dispatch(a.addNodeToList, {
    listId: 'act',
    scene: { id: loopB.id, type: 'dmx', name: 'Loop B', cues: [{ id: 'b-chase', mediaId: 'chase', type: 'dmx', startTimeSeconds: 0, durationSeconds: loopB.seconds, trackLayer: 0 }], ...looping(loopB.seconds) },
  });
  dispatch(a.addNodeToList, {
    listId: 'act',
    scene: {
      id: hit.id, type: 'osc', name: 'Hit', durationMode: 'manual', manualDurationSeconds: hit.seconds,
      cues: [
        { id: 'h-1', mediaId: 'osc-hit', type: 'osc', startTimeSeconds: 0, durationSeconds: 0.1, trackLayer: 0 },
        { id: 'h-2', mediaId: 'osc-hit2', type: 'osc', startTimeSeconds: hit.secondCue, durationSeconds: 0.1, trackLayer: 0 },
        { id: 'h-look', mediaId: 'look', type: 'dmx', startTimeSeconds: 0, durationSeconds: hit.seconds, trackLayer: 1 },
      ],
    },
  });
  dispatch(a.updateConfig, { name: 'Soak', isInitialized: true });
  [loopA.id, loopB.id, hit.id].forEach((id, i) =>
    dispatch(a.addWidget, { id: `w-${id}`, type: 'button', x: 5 + i * 30, y: 10, width: 25, height: 30, linkedNodeId: id, label: id, color: 'emerald' }),
  );
}

/** How many times a cue `offsetMs` into a loop that began at `anchor` was due by `until` (with time to arrive). */
const dueCount = (anchor, offsetMs, loopMs, until) => Math.max(0, Math.floor((until - MISSED_MS - anchor - offsetMs) / loopMs) + 1);

/**
 * Loop A's OSC cues against the schedule its first cue set: cue k of loop n
 * is due at anchor + n × loop + k × step, so a loop that drifts shows as
 * growing lateness. Hit's second cue is due `secondCue` after its first.
 */
function oscFigures(heard, pressTimes, until) {
  const late = [];
  const loopLate = [];
  let expected = 0;
  let received = 0;
  let duplicates = 0;
  const a0 = heard.osc.get('/soak/a/0') ?? [];
  if (a0.length) {
    const anchor = a0[0];
    const loopMs = LOOP_A.seconds * 1000;
    for (let k = 0; k < LOOP_A.oscCount; k++) {
      const offset = k * LOOP_A.oscEvery * 1000;
      const due = dueCount(anchor, offset, loopMs, until);
      expected += due;
      const seen = new Set();
      for (const t of heard.osc.get(`/soak/a/${k}`) ?? []) {
        const n = Math.max(0, Math.round((t - anchor - offset) / loopMs));
        if (n >= due) continue; // not due yet by `until`
        if (seen.has(n)) duplicates++;
        else {
          seen.add(n);
          received++;
          if (k > 0 || n > 0) {
            late.push(t - (anchor + n * loopMs + offset));
            loopLate.push({ t, late: late[late.length - 1] });
          }
        }
      }
    }
  }
  // Each press due by `until` is answered by a first cue and, HIT.secondCue later, a second.
  const hits = heard.osc.get('/soak/hit') ?? [];
  const seconds = heard.osc.get('/soak/hit2') ?? [];
  let unanswered = 0;
  let pressesDue = 0;
  for (const p of pressTimes) {
    if (p > until - MISSED_MS - HIT.secondCue * 1000) break;
    pressesDue++;
    const first = hits.find((t) => t >= p && t < p + MISSED_MS);
    const second = first === undefined ? undefined : seconds.find((t) => t > first && t < first + HIT.secondCue * 1000 + MISSED_MS);
    if (second === undefined) unanswered++;
    else late.push(second - first - HIT.secondCue * 1000);
  }
  // A loop that drifts is later and later: the median lateness of the run's last quarter against its first.
  loopLate.sort((x, y) => x.t - y.t);
  const quarter = Math.floor(loopLate.length / 4);
  const drift = quarter ? median(loopLate.slice(-quarter).map((x) => x.late)) - median(loopLate.slice(0, quarter).map((x) => x.late)) : NaN;
  return { expected, received, duplicates, late: sorted(late), drift, pressesDue, unanswered };
}

/** Intervals between consecutive DMX frames the interface received. */
function dmxFigures(heard, from, until) {
  const gaps = [];
  let prev = NaN;
  for (const t of heard.dmx) {
    if (t < from) {
      prev = t;
      continue;
    }
    if (t > until) break;
    if (Number.isFinite(prev)) gaps.push(t - prev);
    prev = t;
  }
  return sorted(gaps);
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'orb-soak-'));
  const env = { ...process.env };
  const keepAwake = spawn('pacat', ['--playback', '-d', SINK, '--raw', '--format=s16le', '--rate=48000', '--channels=2', '--latency-msec=20'], {
    env,
    stdio: [openSync('/dev/zero', 'r'), 'ignore', 'ignore'],
  });
  const ears = await startEars();
  const core = await startCore(home);
  const browser = await chromium.launch({
    executablePath: process.env.ORB_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  let failed = false;
  try {
    console.log(`soak: ${MINUTES} min; load average before ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(`main window: ${e.message}`));
    await page.goto(core.url);
    await page.getByRole('button', { name: 'Create New Project' }).click();
    await page.getByRole('button', { name: 'Confirm' }).click();
    const tones = [440, 660, 880].map((f, i) => tone(join(home, `tone-${i}.wav`), LOOP_A.toneSeconds, f));
    const deviceId = await page.evaluate(async ({ name, tones }) => {
      const bridge = window.__orbeluneBridge;
      for (const [i, path] of tones.entries()) await bridge.invoke('analyze_audio_file', { id: `tone-${i}`, path });
      const devices = await bridge.invoke('get_available_hardware');
      return devices.find((d) => d.name === name && d.id.startsWith('audio-out'))?.id ?? null;
    }, { name: SINK_NAME, tones });
    if (!deviceId) throw new Error('the null sink is not among the audio outputs');
    await page.evaluate(buildShow, { deviceId, oscPort: ears.port, pty: ears.pty, tones, loopA: LOOP_A, loopB: LOOP_B, hit: HIT });

    // The Play Show window plays; the main window goes to the editor on Loop A.
    await page.getByRole('tab', { name: 'Dashboards' }).click();
    const [show] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
    show.on('pageerror', (e) => errors.push(`Play Show: ${e.message}`));
    await show.setViewportSize({ width: 1440, height: 900 });
    await show.getByTestId('play-dashboard').waitFor();
    await page.evaluate((id) => window.__orbeluneNavigation.getState().openEditor(id), LOOP_A.id);
    await page.getByTestId('scene-editor').waitFor();

    const press = async (id) => {
      const box = await show.locator(`[data-widget-id="w-${id}"]`).boundingBox();
      await show.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    };
    const start = now();
    await press(LOOP_A.id);
    await press(LOOP_B.id);
    const { heard } = ears;
    const memory = [];
    const pressTimes = [];
    let nextPress = start + PRESS_EVERY_MS;
    let nextSample = start;
    let nextReport = start + REPORT_EVERY_MS;
    // The JS heap from the page's own counters (precise, unlike performance.memory).
    const showCdp = await show.context().newCDPSession(show);
    const mainCdp = await page.context().newCDPSession(page);
    const audioStatus = () => show.evaluate(() => window.__orbeluneBridge.invoke('get_audio_status'));

    // Resident memory of a page rides its collector's sawtooth (tens of MiB
    // of garbage come and go), so the page is compared at the same point of
    // it: at each report its heap is collected, and a second later its
    // renderers' resident memory, its JS heap, DOM nodes and event listeners
    // are read. What the page still holds then is what a leak would grow.
    // Both windows share one renderer and one heap. The core has no
    // collector: its figure is the median of the samples.
    const retained = [];
    const dumps = [];
    const retainedNow = async () => {
      await mainCdp.send('HeapProfiler.collectGarbage');
      await sleep(1000);
      const heap = await jsHeapMiB(mainCdp);
      const counts = async (cdp) => cdp.send('Memory.getDOMCounters').catch(() => ({}));
      const [m, s] = await Promise.all([counts(mainCdp), counts(showCdp)]);
      return { t: now(), rss: renderersMiB().total, heap, nodes: (m.nodes ?? NaN) + (s.nodes ?? NaN), listeners: (m.jsEventListeners ?? NaN) + (s.jsEventListeners ?? NaN) };
    };
    const pct = (from, to) => (100 * (to - from)) / from;
    const memoryGrowth = (until) => {
      const window = (from) => memory.filter((m) => m.t >= from && m.t < from + MEMORY_WINDOW_MS);
      const base = window(start + WARM_UP_MS);
      const last = memory.filter((m) => m.t > until - MEMORY_WINDOW_MS && m.t <= until);
      const growth = (key) => (base.length && last.length ? pct(median(base.map((m) => m[key])), median(last.map((m) => m[key]))) : NaN);
      const final = last.length ? last[last.length - 1] : memory[memory.length - 1];
      // Reports come every REPORT_EVERY_MS from the start; the first at or after the warm-up is the base.
      const held = retained.filter((r) => r.t >= start + WARM_UP_MS - 1000);
      const page = (key) => (held.length >= 2 ? pct(held[0][key], held[held.length - 1][key]) : NaN);
      return {
        core: growth('core'),
        renderer: page('rss'),
        heldHeap: page('heap'),
        samples: growth('renderer'),
        final,
        measured: base.length > 0 && held.length >= 2 && until - start >= WARM_UP_MS + 2 * MEMORY_WINDOW_MS,
      };
    };

    const report = async (label, until) => {
      const held = await retainedNow();
      retained.push(held);
      const mem = memoryGrowth(until);
      if (process.env.ORB_SOAK_MEMORY_DUMPS) {
        const dump = await memoryDump(browser);
        dumps.push(dump);
        // The first dump makes the trace buffers the later ones are counted with: compare from the second.
        if (dumps.length > 2) for (const line of dumpChanges(dumps[1], dump)) console.log(`  ${line}`);
        writeFileSync(process.env.ORB_SOAK_MEMORY_DUMPS, JSON.stringify(dumps));
      }
      if (process.env.ORB_SOAK_HEAP_SNAPSHOTS) await heapSnapshot(mainCdp, join(process.env.ORB_SOAK_HEAP_SNAPSHOTS, `heap-${retained.length}.heapsnapshot`));
      const osc = oscFigures(heard, pressTimes, until);
      const dmx = dmxFigures(heard, start + 2000, until);
      const status = await audioStatus();
      // Three tones per loop of Loop A; a sound that broke off for a while counts twice.
      const anchor = heard.osc.get('/soak/a/0')?.[0];
      const tonesDue = anchor === undefined ? 0 : LOOP_A.tones.reduce((sum, t) => sum + dueCount(anchor, t * 1000, LOOP_A.seconds * 1000, until), 0);
      const sounds = heard.sound.filter((t) => t <= until - MISSED_MS).length;
      console.log(`--- ${label}: ${fmt((until - start) / 60_000, 1)} min, ${pressTimes.length} presses, load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
      console.log(`  memory (MiB)    core ${fmt(mem.final?.core)}, renderers ${fmt(mem.final?.renderer)} (${(mem.final?.each ?? []).map((mib) => fmt(mib)).join(' + ')}), JS heap ${fmt(mem.final?.heap)} (last sample)`);
      console.log(`  page, collected renderers ${fmt(held.rss)} MiB, JS heap ${fmt(held.heap, 2)} MiB, DOM nodes ${held.nodes}, event listeners ${held.listeners}`);
      console.log(`  memory growth   core ${fmt(mem.core)} % (median over ${MEMORY_WINDOW_MS / 1000} s after ${fmt(WARM_UP_MS / 60_000)} min against the last ${MEMORY_WINDOW_MS / 1000} s); page, collected: renderers ${fmt(mem.renderer)} %, JS heap ${fmt(mem.heldHeap)} % (report after ${fmt(WARM_UP_MS / 60_000)} min against this one); renderers' samples, garbage included ${fmt(mem.samples)} %`);
      console.log(`  OSC cues        Loop A expected ${osc.expected}, received ${osc.received}, duplicates ${osc.duplicates}; Hit presses due ${osc.pressesDue}, without both cues ${osc.unanswered}`);
      console.log(`  OSC lateness    p50 ${fmt(at(osc.late, 0.5), 2)} ms, p99 ${fmt(at(osc.late, 0.99), 2)} ms, max ${fmt(osc.late[osc.late.length - 1], 2)} ms (${osc.late.length} cues against the schedule); drift ${fmt(osc.drift, 2)} ms (median, last quarter against first)`);
      console.log(`  DMX frames      ${dmx.length + 1} received; interval p50 ${fmt(at(dmx, 0.5), 2)} ms, p99 ${fmt(at(dmx, 0.99), 2)} ms, max ${fmt(dmx[dmx.length - 1], 2)} ms`);
      console.log(`  audio           tones due ${tonesDue}, sounds heard ${sounds} (more than tones: a tone broke off for ${QUIET_MS_OF_EARS} ms or more); underruns ${status.underruns}, sessions running ${status.sessions}`);
      return { mem, osc, dmx, status, tonesDue, sounds };
    };

    while (now() - start < RUN_MS) {
      const t = now();
      if (t >= nextSample) {
        const renderers = renderersMiB();
        memory.push({ t, core: rssMiB(core.child.pid), renderer: renderers.total, each: renderers.each, heap: await jsHeapMiB(showCdp) });
        nextSample += SAMPLE_EVERY_MS;
      }
      if (t >= nextPress) {
        pressTimes.push(now());
        await press(HIT.id);
        nextPress += PRESS_EVERY_MS;
      }
      if (t >= nextReport) {
        await report('so far', now());
        nextReport += REPORT_EVERY_MS;
      }
      await sleep(Math.max(1, Math.min(nextPress, nextSample, nextReport) - now()));
    }
    // The last presses' cues and sounds come in.
    const end = now();
    await sleep(MISSED_MS + 500);
    const last = await report('end', end);

    const checks = [
      ['core memory growth under', TARGETS.memoryGrowthPct, '%', last.mem.core, (v, t) => v < t],
      ['page memory growth (renderers, collected) under', TARGETS.memoryGrowthPct, '%', last.mem.renderer, (v, t) => v < t],
      ['OSC cues missed (Loop A) at most', 0, '', last.osc.expected - last.osc.received, (v, t) => v <= t],
      ['Hit presses without both cues at most', 0, '', last.osc.unanswered, (v, t) => v <= t],
      ['OSC lateness p50 under', TARGETS.oscP50Ms, 'ms', at(last.osc.late, 0.5), (v, t) => v < t],
      ['loop drift under', TARGETS.driftMs, 'ms', Math.abs(last.osc.drift), (v, t) => v < t],
      ['OSC lateness p99 under', TARGETS.oscP99Ms, 'ms', at(last.osc.late, 0.99), (v, t) => v < t],
      ['DMX frame interval p99 under', TARGETS.dmxP99Ms, 'ms', at(last.dmx, 0.99), (v, t) => v < t],
      ['sounds missing at most', TARGETS.soundsMissed, '', last.tonesDue - last.sounds, (v, t) => v <= t],
      ['errors thrown in the pages', 0, '', errors.length, (v, t) => v <= t],
      ['the core still running', 1, '', core.child.exitCode === null ? 1 : 0, (v, t) => v >= t],
    ];
    console.log(`targets (${SHORT ? 'short run, a loaded CI machine' : 'full soak'}):`);
    console.log('  | figure | target | measured | |');
    console.log('  |---|---|---|---|');
    for (const [name, target, unit, value, ok] of checks) {
      const pass = Number.isFinite(value) && ok(value, target);
      if (!pass) failed = true;
      console.log(`  | ${name} | ${target} ${unit} | ${fmt(value, 2)} ${unit} | ${pass ? 'ok' : 'MISSED'} |`);
    }
    console.log(`  audio underruns: ${last.status.underruns} (reported, not a target: a null sink on a shared machine)`);
    if (!last.mem.measured) console.log('  (the run was too short for a memory figure after the warm-up)');
    for (const e of errors.slice(0, 5)) console.log(`  page error: ${e}`);
  } finally {
    await browser.close();
    core.child.kill('SIGTERM');
    ears.stop();
    keepAwake.kill('SIGTERM');
    if (!failed) rmSync(home, { recursive: true, force: true });
    else console.log(`the core's log and the files are kept in ${home}`);
  }
  process.exitCode = failed ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
