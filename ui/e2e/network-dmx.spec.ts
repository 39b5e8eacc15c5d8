import { chromium, type Browser, type Page } from '@playwright/test';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, openApp, openEditorOn, openRecorder, test } from './editorSupport';
import { fileMenu } from './mainWindowSupport';
import { startServer, type CoreServer } from './server';

// Art-Net and sACN between the program and OLA's daemon, the field's
// reference implementation. Two network namespaces joined by a veth pair keep
// every packet off the machine's own network: the core and Chromium in one,
// olad in the other (both sides bind the protocols' ports).

const NS = { ours: `orb-nd-a-${process.pid}`, ola: `orb-nd-b-${process.pid}` };
const OURS = { dev: 'nda0', address: '10.77.0.1' };
const OLA = { dev: 'ndb0', address: '10.77.0.2' };
const PREFIX = 24;
/** OLA universes: 1 sends Art-Net port address 1 to us, 2 takes our sACN universe 2. */
const OLA_OUT = 1;
const OLA_IN = 2;

const sh = (cmd: string, args: string[]) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
const inOla = (args: string[]) => sh('ip', ['netns', 'exec', NS.ola, ...args]);

/** Why these tests cannot run here, or null when they can. */
function unavailable(): string | null {
  if (process.getuid?.() !== 0) return 'network namespaces need root';
  try {
    sh('which', ['olad', 'ola_set_dmx', 'ola_recorder', 'ola_patch']);
  } catch {
    return "OLA's tools are not installed (Debian package ola)";
  }
  try {
    sh('ip', ['netns', 'add', NS.ours]);
    sh('ip', ['netns', 'add', NS.ola]);
  } catch (err) {
    return `this machine cannot make network namespaces: ${(err as Error).message}`;
  }
  return null;
}

function linkNamespaces() {
  sh('ip', ['-n', NS.ours, 'link', 'add', OURS.dev, 'type', 'veth', 'peer', 'name', OLA.dev, 'netns', NS.ola]);
  for (const [ns, side] of [
    [NS.ours, OURS],
    [NS.ola, OLA],
  ] as const) {
    sh('ip', ['-n', ns, 'addr', 'add', `${side.address}/${PREFIX}`, 'broadcast', '10.77.0.255', 'dev', side.dev]);
    sh('ip', ['-n', ns, 'link', 'set', side.dev, 'up']);
    sh('ip', ['-n', ns, 'link', 'set', 'lo', 'up']);
  }
}

/** olad with only its Art-Net and E1.31 plugins, on the OLA side of the link, run as "nobody" (it refuses root). */
async function startOlad(dir: string): Promise<ChildProcess> {
  for (const plugin of ['dummy', 'espnet', 'ftdidmx', 'gpio', 'karate', 'kinet', 'milinst', 'opendmx', 'openpixelcontrol', 'osc', 'pathport', 'renard', 'sandnet', 'shownet', 'spi', 'stageprofi', 'uartdmx', 'usbdmx', 'usbserial'])
    writeFileSync(join(dir, `ola-${plugin}.conf`), 'enabled = false\n');
  // Always broadcast: our recorder listens without subscribing as a node would.
  writeFileSync(join(dir, 'ola-artnet.conf'), `enabled = true\nip = ${OLA.address}\nalways_broadcast = true\n`);
  writeFileSync(join(dir, 'ola-e131.conf'), `enabled = true\nip = ${OLA.address}\n`);
  chmodSync(dir, 0o777);
  sh('chown', ['-R', 'nobody', dir]);
  const daemon = spawn('ip', ['netns', 'exec', NS.ola, 'runuser', '-u', 'nobody', '--', 'olad', '-c', dir, '--no-http', '--no-register-with-dns-sd'], {
    stdio: 'ignore',
    detached: true,
  });
  let devices = '';
  for (let i = 0; i < 100 && !(devices.includes('ArtNet') && devices.includes('E1.31')); i++) {
    await new Promise((r) => setTimeout(r, 100));
    try {
      devices = inOla(['ola_dev_info']);
    } catch {
      devices = '';
    }
  }
  const artnet = /Device (\d+): ArtNet/.exec(devices)?.[1];
  const e131 = /Device (\d+): E1\.31/.exec(devices)?.[1];
  if (!artnet || !e131) throw new Error(`olad did not list its network devices:\n${devices}`);
  inOla(['ola_patch', '-d', artnet, '-p', '0', '-u', String(OLA_OUT)]);
  inOla(['ola_patch', '-i', '-d', e131, '-p', '0', '-u', String(OLA_IN)]);
  return daemon;
}

/** Chromium started inside our namespace, where the core listens on its loopback. */
async function browserInNamespace(dir: string): Promise<Browser> {
  const wrapper = join(dir, 'chromium-in-ns');
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec ${NS.ours} ${process.env.ORB_CHROMIUM || '/usr/bin/chromium'} "$@"\n`);
  chmodSync(wrapper, 0o755);
  return chromium.launch({
    executablePath: wrapper,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

/** The distinct looks of a channel, in order, as a receiver saw them (repeats of one look folded). */
function looksOf(values: number[]): number[] {
  return values.filter((v, i) => i === 0 || v !== values[i - 1]);
}

let why: string | null = null;
let dir = '';
let olad: ChildProcess | null = null;
let core: CoreServer | null = null;
let browser: Browser | null = null;
let page: Page;

test.beforeAll(async () => {
  test.setTimeout(60_000);
  why = unavailable();
  if (why) return;
  dir = mkdtempSync(join(tmpdir(), 'orb-netdmx-'));
  linkNamespaces();
  olad = await startOlad(dir);
  core = await startServer({ prefix: ['ip', 'netns', 'exec', NS.ours] });
  browser = await browserInNamespace(dir);
  page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await openApp(page, core);
});

test.afterAll(async () => {
  await browser?.close();
  await core?.stop();
  if (olad?.pid) {
    try {
      process.kill(-olad.pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
  for (const ns of [NS.ours, NS.ola]) {
    try {
      sh('ip', ['netns', 'del', ns]);
    } catch {
      // never made
    }
  }
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test("OLA's Art-Net output, recorded through the recorder dialog, arrives frame by frame", async () => {
  test.skip(why !== null, `Skipped: ${why}`);
  test.setTimeout(90_000);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'artnet');
  await expect(rec.getByLabel('Select Source')).toHaveValue('artnet');
  await rec.getByLabel('Universe', { exact: true }).fill('0:0:1');
  await rec.getByLabel('Interface').selectOption(OURS.dev);
  await rec.getByLabel('Recording Name').fill('From OLA');
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('LIVE RECORDING 44Hz')).toBeVisible();

  // Each look is held for several of the recorder's ticks, so every one is seen.
  const sent = Array.from({ length: 24 }, (_, i) => 10 * i + 5);
  for (const level of sent) {
    inOla(['ola_set_dmx', '-u', String(OLA_OUT), '-d', `${level},${255 - level},0,77`]);
    await page.waitForTimeout(120);
  }
  await expect(rec.getByTestId('rec-senders')).toHaveText('1');
  await page.screenshot({ path: test.info().outputPath('recorder-network-source.png') });
  await rec.getByRole('button', { name: 'STOP' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible();
  await rec.getByRole('button', { name: 'Save as Dynamic Cue' }).click();
  const item = await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary.at(-1));
  expect(item.dmxActiveChannels).toEqual([0, 1, 3]);
  const frames = item.dmxSequenceData as { vals: Record<string, number> }[];
  // Before OLA's first frame the universe is dark; after it, exactly the looks sent, in order.
  const channel1 = looksOf(frames.map((f) => f.vals['0'])).filter((v, i) => !(i === 0 && v === 0));
  expect(channel1).toEqual(sent);
  const channel2 = looksOf(frames.map((f) => f.vals['1'])).filter((v, i) => !(i === 0 && v === 0));
  expect(channel2).toEqual(sent.map((v) => 255 - v));
  expect(frames.at(-1)!.vals['3']).toBe(77);
});

test('a sequence played to an sACN output patched in patch setup arrives in OLA', async () => {
  test.skip(why !== null, `Skipped: ${why}`);
  test.setTimeout(90_000);
  // Ten looks 100 ms apart on channel 1, a fixed level on channel 512.
  const looks = Array.from({ length: 10 }, (_, i) => 20 * i + 30);
  const sequence = {
    id: 'dmx-seq-1',
    path: 'dmx-seq-1',
    name: 'Chase',
    type: 'dmx_sequence',
    duration: 1,
    dmxActiveChannels: [0, 511],
    dmxSequenceData: [...looks.map((v, i) => ({ timeMs: i * 100, vals: { '0': v, '511': 200 } })), { timeMs: 1000, vals: { '0': 255, '511': 200 } }],
  };
  const opened = await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.lists.some((l: { id: string }) => l.id === 'list-1'));
  if (!opened) await openEditorOn(page, { frameworks: ['dmx'] });
  await page.evaluate((item) => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    dispatch(m.actions.addMediaFile, item);
  }, sequence);

  // Patch setup: Lighting, the sACN output, universe 2 to OLA's address.
  await fileMenu(page, 'Patch Setup...');
  const patch = page.getByTestId('patch-setup');
  await expect(patch).toBeVisible();
  await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'Lighting' }).click();
  await patch.getByRole('button', { name: 'Master DMX Output' }).click();
  await patch.getByRole('option', { name: 'sACN (E1.31)' }).click();
  const settings = patch.getByTestId('network-output');
  await settings.getByLabel('Universe').fill(String(OLA_IN));
  await settings.getByLabel('Universe').press('Enter');
  await settings.getByLabel('Destination').fill(OLA.address);
  await settings.getByLabel('Destination').press('Enter');
  await settings.getByLabel('Interface').selectOption(OURS.dev);
  await expect(patch.getByTestId('output-problem')).toHaveCount(0);
  await page.screenshot({ path: test.info().outputPath('lighting-network-output.png') });
  // A patch naming an interface this machine does not have keeps it, marked, and the slot says why nothing goes out.
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    const network = m.documents.getState().doc.lightingConfig.outputNetwork;
    dispatch(m.actions.updateLightingConfig, { outputNetwork: { ...network, interface: 'eth-gone' } });
  });
  await expect(settings.getByLabel('Interface')).toHaveValue('eth-gone');
  await expect(settings.getByTestId('interface-note')).toBeVisible();
  await expect(patch.getByTestId('output-problem')).toContainText('The network interface is not on this machine: eth-gone');
  await page.screenshot({ path: test.info().outputPath('lighting-network-output-problem.png') });
  await settings.getByLabel('Interface').selectOption(OURS.dev);
  await expect(patch.getByTestId('output-problem')).toHaveCount(0);
  await patch.getByRole('button', { name: 'Confirm' }).click();

  const show = join(dir, 'received.show');
  const recorder = spawn('ip', ['netns', 'exec', NS.ola, 'runuser', '-u', 'nobody', '--', 'ola_recorder', '-r', show, '-u', String(OLA_IN)], {
    stdio: 'ignore',
    detached: true,
  });
  await page.waitForTimeout(500);
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    dispatch(m.actions.updateSceneCues, {
      sceneId: 'scene-1',
      cues: [{ id: 'cue-1', mediaId: 'dmx-seq-1', type: 'dmx', startTimeSeconds: 0, durationSeconds: 2, trackLayer: 0 }],
    });
  });
  await page.getByTestId('play-pause').click();
  await page.waitForTimeout(2500);
  await page.getByTestId('play-pause').click();
  await page.waitForTimeout(300);
  process.kill(-recorder.pid!, 'SIGINT');
  await new Promise((r) => recorder.once('exit', r));

  const received = readFileSync(show, 'utf8')
    .split('\n')
    .filter((line) => line.startsWith(`${OLA_IN} `))
    .map((line) => line.slice(String(OLA_IN).length + 1).split(',').map(Number));
  expect(received.length).toBeGreaterThan(0);
  expect(received.every((levels) => levels.length === 512)).toBe(true);
  const seen = looksOf(received.map((levels) => levels[0])).filter((v) => v !== 0);
  expect(seen).toEqual([...looks, 255]);
  // Every lit frame carries channel 512; after the cue, the empty timeline goes black.
  expect(received.filter((levels) => levels[0] !== 0).every((levels) => levels[511] === 200)).toBe(true);
  expect(received.at(-1)!.every((v) => v === 0)).toBe(true);
});
