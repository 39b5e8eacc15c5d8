// What the scene editor's end-to-end tests need besides the core: a private
// PulseAudio with a null sink the core plays into, a capture of that sink, a
// generated WAV file, an OSC receiver, and a quick way into the editor.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test as base, expect, type Locator, type Page } from '@playwright/test';
import { startServer, type CoreServer } from './server';

const HERE = dirname(fileURLToPath(import.meta.url));
const PULSE_SCRIPT = resolve(HERE, '../../scripts/test-pulse.sh');
export const SINK = 'orb_null';
export const SINK_NAME = 'OrbNull';

export interface Pulse {
  dir: string;
  server: string;
  stop(): void;
}

export function startPulse(): Pulse {
  const dir = mkdtempSync(join(tmpdir(), 'orb-e2e-pulse-'));
  const out = execFileSync(PULSE_SCRIPT, ['start', dir], { encoding: 'utf8' });
  const server = /PULSE_SERVER=(\S+)/.exec(out)?.[1];
  if (!server) throw new Error(`the private PulseAudio did not start: ${out}`);
  return {
    dir,
    server,
    stop() {
      try {
        execFileSync(PULSE_SCRIPT, ['stop', dir]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

/** A core playing into a PulseAudio null sink of its own; the caller stops both. */
export async function startAudioCore(): Promise<{ core: CoreServer; pulse: Pulse }> {
  const pulse = startPulse();
  const saved = process.env.PULSE_SERVER;
  process.env.PULSE_SERVER = pulse.server;
  try {
    return { core: await startServer(), pulse };
  } catch (err) {
    pulse.stop();
    throw err;
  } finally {
    if (saved === undefined) delete process.env.PULSE_SERVER;
    else process.env.PULSE_SERVER = saved;
  }
}

/** One core per worker, playing into its own PulseAudio null sink. */
export const test = base.extend<object, { audioCore: { core: CoreServer; pulse: Pulse } }>({
  audioCore: [
    async ({}, use) => {
      const { core, pulse } = await startAudioCore();
      try {
        await use({ core, pulse });
      } finally {
        await core.stop();
        pulse.stop();
      }
    },
    { scope: 'worker' },
  ],
});

export { expect };

/** A sine tone as 16-bit stereo WAV at 48 kHz. */
export function makeTone(path: string, seconds: number, frequency = 440): string {
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', path, 'synth', String(seconds), 'sine', String(frequency), 'vol', '0.5']);
  return path;
}

/** When each piece of a capture arrived: `frames` captured in all by wall-clock time `at` (ms). */
export interface Arrival {
  frames: number;
  at: number;
}

/** Records what the sink plays (s16le stereo 48 kHz) until stopped; `arrivals` tells when each piece came in. */
export function captureSink(pulse: Pulse): { stop(): Promise<Int16Array>; started: Promise<void>; arrivals: Arrival[] } {
  const child: ChildProcess = spawn('parec', ['-d', `${SINK}.monitor`, '--raw', '--format=s16le', '--rate=48000', '--channels=2', '--latency-msec=20'], {
    env: { ...process.env, PULSE_SERVER: pulse.server },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const chunks: Buffer[] = [];
  let resolveStarted!: () => void;
  const started = new Promise<void>((r) => (resolveStarted = r));
  const arrivals: Arrival[] = [];
  let bytes = 0;
  child.stdout!.on('data', (d: Buffer) => {
    chunks.push(d);
    bytes += d.length;
    arrivals.push({ frames: Math.floor(bytes / 4), at: Date.now() });
    resolveStarted();
  });
  return {
    started,
    arrivals,
    stop: () =>
      new Promise((resolveStop) => {
        child.once('exit', () => {
          const all = Buffer.concat(chunks);
          resolveStop(new Int16Array(all.buffer, all.byteOffset, Math.floor(all.length / 2)));
        });
        child.kill('SIGTERM');
      }),
  };
}

/**
 * The loudest 200 ms window's RMS and the frequency heard there, from zero
 * crossings of the left channel: 200 ms tells the frequency to 5 Hz, so one
 * crossing lost at a window edge or in a short gap does not move it far.
 */
export function analyseCapture(samples: Int16Array): { peakRms: number; frequency: number } {
  const frames = Math.floor(samples.length / 2);
  const win = 9600;
  let best = 0;
  let bestAt = 0;
  for (let start = 0; start + win <= frames; start += win) {
    let sum = 0;
    for (let i = start; i < start + win; i++) sum += samples[2 * i] ** 2;
    const rms = Math.sqrt(sum / win);
    if (rms > best) {
      best = rms;
      bestAt = start;
    }
  }
  let crossings = 0;
  for (let i = bestAt + 1; i < bestAt + win; i++) if (samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) crossings++;
  return { peakRms: best, frequency: crossings / (win / 48000) };
}

export async function freeUdpPort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => resolvePort(port));
    });
  });
}

/** oscdump on a port: every message it prints, as lines, with the time it arrived. */
export function oscReceiver(port: number): { lines: { text: string; at: number }[]; stop(): void; ready: Promise<void> } {
  const child = spawn('oscdump', ['-L', String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const lines: { text: string; at: number }[] = [];
  let rest = '';
  child.stdout!.setEncoding('utf8').on('data', (d: string) => {
    rest += d;
    const parts = rest.split('\n');
    rest = parts.pop()!;
    for (const text of parts) if (text.trim()) lines.push({ text: text.trim(), at: Date.now() });
  });
  // oscdump binds at once; give it a moment before the first message can arrive.
  const ready = new Promise<void>((r) => setTimeout(r, 300));
  return { lines, stop: () => child.kill('SIGTERM'), ready };
}

const MIME: Record<string, string> = { '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2' };

/**
 * With ORB_UI_DIST set, the page's scripts and styles come from that folder
 * (a fresh `vite build --outDir ...`) instead of the bundle compiled into the
 * core, so a UI change can be tried without building the core again. The core
 * still serves the page itself (a page from anywhere else may not reach the
 * loopback bridge), so a built file stands in for the one of the same name
 * before its hash ("assets/index-1a2b.js"). This is that file for an asset's
 * address, or null when the build has none of that name.
 */
export function builtAsset(dist: string, url: string): { body: Buffer; contentType: string } | null {
  const built = readdirSync(join(dist, 'assets'));
  // Vite names a file NAME-HASH.EXT with a hash of 8 letters, digits, "-" or "_".
  const stem = (name: string) => name.replace(/-[\w-]{8}(\.\w+)$/, '$1');
  const name = decodeURIComponent(new URL(url).pathname.replace(/^\/assets\//, ''));
  const match = built.find((f) => f === name) ?? built.find((f) => stem(f) === stem(name));
  return match ? { body: readFileSync(join(dist, 'assets', match)), contentType: MIME[extname(match)] ?? 'application/octet-stream' } : null;
}

async function serveUiFrom(page: Page, core: CoreServer, dist: string) {
  await page.route(`${core.origin}/assets/**`, (route) => {
    const file = builtAsset(dist, route.request().url());
    // Never the core's own file instead: the page would quietly run the old UI.
    if (!file) return route.abort();
    return route.fulfill({ body: file.body, contentType: file.contentType });
  });
}

export async function openApp(page: Page, core: CoreServer) {
  const dist = process.env.ORB_UI_DIST;
  if (dist) await serveUiFrom(page, core, resolve(dist));
  await page.goto(core.url);
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel && !!window.__orbeluneNavigation)).toBe(true);
}

/** A list "Act One" holding the scene "Opening" (empty unless cues are given), opened in the editor. */
export async function openEditorOn(page: Page, setup: { cues?: unknown[]; media?: unknown[]; frameworks?: string[]; fields?: Record<string, unknown> } = {}) {
  await page.evaluate((s) => {
    const m = window.__orbeluneModel!;
    // Loosely typed: the records are written out plainly here.
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    const a = m.actions;
    for (const item of s.media ?? []) dispatch(a.addMediaFile, item);
    for (const framework of s.frameworks ?? []) dispatch(a.setCapabilityEnabled, { framework, enabled: true });
    dispatch(a.addList, { id: 'list-1', name: 'Act One', type: 'ordered', nodes: [] });
    dispatch(a.addNodeToList, { listId: 'list-1', scene: { id: 'scene-1', type: 'audio', name: 'Opening', cues: s.cues ?? [], ...(s.fields ?? {}) } });
    window.__orbeluneNavigation!.getState().openEditor('scene-1');
  }, setup);
  await expect(page.getByTestId('scene-editor')).toBeVisible();
  await expect(page.getByTestId('editor-scene-name')).toHaveText('Opening');
}

/** Patches `input` as the DMX input and opens the recorder from the library's "DMX Records"; the dialog. */
export async function openRecorder(page: Page, input: string) {
  await page.evaluate((id) => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.updateLightingConfig, { inputs: [id] });
  }, input);
  await page.getByTestId('library-dmx').getByRole('button', { name: 'DMX', exact: true }).click();
  await page.getByRole('button', { name: 'DMX Records' }).click();
  await page.getByRole('button', { name: 'Record DMX' }).click();
  const rec = page.getByTestId('dmx-recorder');
  await expect(rec).toBeVisible();
  return rec;
}

/**
 * Where channel `channel` (0-based) sits on the recorder's monitor grid: the
 * centre of its cell, 32 cells to a row and 16 rows, as a hand would find it.
 */
export async function monitorCell(rec: Locator, channel: number) {
  const box = (await rec.getByTestId('monitor-grid').boundingBox())!;
  return { x: box.x + ((channel % 32) + 0.5) * (box.width / 32), y: box.y + (Math.floor(channel / 32) + 0.5) * (box.height / 16) };
}

/** Clicks a channel's cell on the recorder's monitor grid. */
export async function clickMonitorCell(page: Page, rec: Locator, channel: number, options: { modifiers?: ('Shift' | 'Control' | 'Meta')[]; button?: 'left' | 'right' } = {}) {
  const at = await monitorCell(rec, channel);
  for (const key of options.modifiers ?? []) await page.keyboard.down(key);
  await page.mouse.click(at.x, at.y, { button: options.button ?? 'left' });
  for (const key of options.modifiers ?? []) await page.keyboard.up(key);
}

export const sceneCues = (page: Page) =>
  page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.lists[0].nodes[0].cues as unknown as Record<string, unknown>[]);

/** Presses at the centre of `from` and releases at (x, y), moving in steps like a hand would. */
export async function dragTo(page: Page, from: { x: number; y: number }, to: { x: number; y: number }) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 5 });
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
}

/** Viewport x of time t on the timeline at the current scroll and zoom (zoom 1 unless given). */
export async function timelineX(page: Page, t: number, zoom = 1) {
  const box = (await page.getByTestId('timeline').boundingBox())!;
  const scroll = await page.getByTestId('timeline').evaluate((el) => el.scrollLeft);
  return box.x + 192 + t * 100 * zoom - scroll;
}

/**
 * Analyses `wav` in the core under the media id `id` and returns the null
 * sink's output device id from hardware discovery (failing the test if the
 * sink is not listed).
 */
export async function analyzeAndFindSink(page: Page, wav: string, id: string): Promise<string> {
  const deviceId = await page.evaluate(
    async ({ path, id, name }) => {
      const bridge = window.__orbeluneBridge!;
      await bridge.invoke('analyze_audio_file', { path, id });
      const devices = (await bridge.invoke('get_available_hardware')) as { id: string; name: string }[];
      return devices.find((d) => d.name === name && d.id.startsWith('audio-out'))?.id ?? null;
    },
    { path: wav, id, name: SINK_NAME },
  );
  expect(deviceId).not.toBeNull();
  return deviceId!;
}

/**
 * Analyses `wav` in the core, patches the null sink as the audio output and
 * opens the editor on a scene whose audio cues (given without media) play it.
 */
export async function openEditorWithAudio(page: Page, wav: string, cues: Record<string, unknown>[], seconds: number) {
  const deviceId = await analyzeAndFindSink(page, wav, 'tone');
  await openEditorOn(page, {
    frameworks: ['audio'],
    media: [{ id: 'tone', name: wav.split('/').pop(), type: 'audio', path: wav, duration: seconds, waveform: Array.from({ length: 100 }, () => 0.5) }],
    cues: cues.map((c) => ({ mediaId: 'tone', type: 'audio', trackLayer: 0, ...c })),
  });
  await page.evaluate((id) => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.setPatch, { framework: 'audio', deviceId: id });
  }, deviceId);
}

/** Opens an inspector section by its title unless it is open. */
export async function openSection(page: Page, id: string) {
  const bar = page.getByTestId(`section-${id}`).locator('[aria-expanded]').first();
  if ((await bar.getAttribute('aria-expanded')) !== 'true') await bar.click();
}
