// Trigger latency: from an OSC message (or a MIDI note) arriving at the
// program to the first OSC cue of the scene it starts leaving the program.
// The real core in browser mode, the real UI in Chromium, a UDP socket as the
// receiver. Prints p50/p99 in milliseconds; target p99 < 10 ms.
//   node bench/trigger_latency.mjs [PRESSES]      default 300
// The MIDI half runs when jackd and build/orb_midi_sender are there; it
// starts a JACK server of its own with the dummy driver.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import { existsSync, mkdirSync, mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(ROOT, 'ui', 'package.json'));
const { chromium } = require('playwright-core');
const BINARY = process.env.ORB_BINARY || join(ROOT, 'build', 'orbelune-design');
const SENDER = join(dirname(BINARY), 'orb_midi_sender');
const PRESSES = Number(process.argv[2] || 300);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function startCore(env) {
  const home = mkdtempSync(join(tmpdir(), 'orb-trig-bench-'));
  for (const k of ['home', 'data', 'config', 'cache']) mkdirSync(join(home, k));
  const child = spawn(BINARY, ['serve', '--port', '0'], {
    cwd: home,
    env: { ...env, HOME: join(home, 'home'), XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache'), DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolveUrl, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m);
      if (m) resolveUrl({ child, url: m[1] });
    });
    child.on('exit', () => reject(new Error(`the core ended: ${out}`)));
  });
}

function udp() {
  const sock = dgram.createSocket('udp4');
  return new Promise((r) => sock.bind(0, '127.0.0.1', () => r(sock)));
}

/** An OSC message without arguments. */
function oscMessage(address) {
  const pad = (b) => Buffer.concat([b, Buffer.alloc(4 - (b.length % 4))]);
  return Buffer.concat([pad(Buffer.from(address)), pad(Buffer.from(','))]);
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

function report(name, samples) {
  const s = [...samples].sort((a, b) => a - b);
  console.log(`${name}: n=${s.length} p50=${percentile(s, 50).toFixed(2)} ms p99=${percentile(s, 99).toFixed(2)} ms max=${s[s.length - 1].toFixed(2)} ms`);
}

async function seed(page, cuePort, inputPort, button) {
  await page.evaluate(
    ({ cuePort, inputPort, button }) => {
      const m = window.__orbeluneModel;
      const d = m.documents.getState().dispatch;
      const a = m.actions;
      d(a.updateOscConfig, { host: '127.0.0.1', sendPort: cuePort, inputPort });
      d(a.addMediaFile, { id: 'media_1', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/cue', args: [] } });
      d(a.addList, { id: 'l1', name: 'L', type: 'ordered', nodes: [] });
      d(a.addNodeToList, { listId: 'l1', scene: { id: 's1', type: 'audio', name: 'S', cues: [{ id: 'c1', mediaId: 'media_1', type: 'osc', startTimeSeconds: 0, durationSeconds: 0.1, trackLayer: 0 }] } });
      d(a.updateConfig, { isInitialized: true });
      d(a.addWidget, { id: 'w1', type: 'button', x: 0, y: 0, linkedNodeId: 's1', label: 'Go', color: 'zinc', ...button });
    },
    { cuePort, inputPort, button },
  );
}

/** Times `press` until the cue arrives, PRESSES times (after a warm-up). */
async function measure(receiver, press) {
  const samples = [];
  const lost = [];
  let arrived = null;
  receiver.on('message', () => arrived?.());
  for (let i = 0; i < PRESSES + 20; i++) {
    const got = new Promise((r) => (arrived = () => r(true)));
    const t0 = process.hrtime.bigint();
    press();
    const came = await Promise.race([got, sleep(2000).then(() => false)]);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    // A press whose cue never came is a lost trigger, not a slow one.
    if (i >= 20) {
      if (came) samples.push(ms);
      else lost.push(i);
    }
    await sleep(20);
  }
  if (lost.length) console.log(`  LOST: ${lost.length} presses got no cue within 2 s (press numbers ${lost.join(', ')})`);
  return samples;
}

async function main() {
  console.log(`load average before: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  const jackName = `orbbench${process.pid}`;
  const withMidi = existsSync(SENDER) && existsSync('/usr/bin/jackd');
  const jack = withMidi ? spawn('jackd', ['--no-realtime', '-n', jackName, '-d', 'dummy', '-r', '48000', '-p', '256'], { stdio: 'ignore' }) : null;
  const env = { ...process.env, JACK_DEFAULT_SERVER: jackName };
  let midi = null;
  if (withMidi) {
    for (let i = 0; i < 50 && !midi; i++) {
      await sleep(200);
      const p = spawn(SENDER, ['BenchPad', 'out'], { env, stdio: ['pipe', 'pipe', 'ignore'] });
      const ok = await new Promise((r) => {
        p.stdout.once('data', (d) => r(String(d).includes('ready')));
        p.once('exit', () => r(false));
      });
      if (ok) midi = p;
    }
  }
  const { child, url } = await startCore(env);
  const browser = await chromium.launch({
    executablePath: process.env.ORB_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(url);
    while (!(await page.evaluate(() => !!window.__orbeluneModel))) await sleep(50);
    const receiver = await udp();
    const sender = await udp();
    const probe = await udp();
    const inputPort = probe.address().port;
    probe.close();
    await seed(page, receiver.address().port, inputPort, { oscTrigger: '/go', midiTrigger: { kind: 'note', channel: 1, number: 60 } });
    while (!(await page.evaluate(() => window.__orbeluneBridge.invoke('get_trigger_input_status'))).osc) await sleep(50);
    const go = oscMessage('/go');
    let oscSent = 0;
    report('OSC trigger → first OSC cue', await measure(receiver, () => (oscSent++, sender.send(go, inputPort, '127.0.0.1'))));
    const oscStatus = await page.evaluate(() => window.__orbeluneBridge.invoke('get_trigger_input_status'));
    console.log(`  OSC messages sent ${oscSent}, received by the core ${oscStatus.osc.messages} (malformed ${oscStatus.osc.malformed}, dropped ${oscStatus.osc.dropped})`);
    if (midi) {
      await page.evaluate(() => window.__orbeluneModel.devices.refresh());
      await page.evaluate(() => window.__orbeluneModel.documents.getState().dispatch(window.__orbeluneModel.actions.setPatch, { framework: 'midi', deviceId: 'midi-in:BenchPad:out' }));
      while (!(await page.evaluate(() => window.__orbeluneBridge.invoke('get_trigger_input_status'))).midi) await sleep(50);
      let sent = 0;
      report('MIDI note → first OSC cue', await measure(receiver, () => (sent++, midi.stdin.write('90 3c 64\n'))));
      // Where a lost press went missing: before the core (the MIDI path) or after it.
      const status = await page.evaluate(() => window.__orbeluneBridge.invoke('get_trigger_input_status'));
      console.log(`  MIDI notes sent ${sent}, received by the core ${status.midi.messages} (ignored ${status.midi.ignored}, dropped ${status.midi.dropped})`);
    } else {
      console.log('MIDI: skipped (no jackd or build/orb_midi_sender)');
    }
    console.log(`load average after: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
    receiver.close();
    sender.close();
  } finally {
    await browser.close();
    child.kill('SIGTERM');
    midi?.kill();
    jack?.kill('SIGTERM');
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
