// Show time in browser mode against the real core, printed, not asserted:
// - latency: a real pointer press (page.mouse) on a button of the Play Show
//   window, to the first non-silent sample captured at the private null sink
//   and to the OSC datagram at a UDP receiver, over PRESSES presses (p50, p95,
//   p99), with the stages: press → the bridge request leaves the page (the
//   WebSocket frame, from Chrome's network events), request → first sample,
//   request → the core's answer back in the page (a round trip through the
//   dispatcher, which bounds page → core), and inside the core arrival →
//   stream ready (the offset its PLAY_AUDIO line reports). A silent stream
//   keeps the sink awake meanwhile.
// - a dashboard of 200 buttons while 20 looping scenes run and further
//   presses come in: processor time per frame from Chrome's trace.
//
//   cd ui && ORB_BINARY=... npx playwright test -c playwright.tools.config.ts show-latency
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { openSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { expect, makeTone, SINK, SINK_NAME, test, type Pulse } from '../e2e/editorSupport';
import { busyPerSecond, frameTimes, percentiles } from './frameTrace';

const HERE = dirname(fileURLToPath(import.meta.url));
const PRESSES = 110;
const WARM_UP = 10;
const TONE_SECONDS = 0.3;
/** A press not heard by then is counted as missed. */
const MISSED_MS = 2000;
/** show_receiver.py reports quiet this long after the last loud sample. */
const QUIET_MS = 100;
const RATE = 48000;
const BUTTONS = 200;
const LOOPING_SCENES = 20;
const TARGETS = { soundP99: 30, oscP99: 10 } as const;

/** Milliseconds on the monotonic clock, which Chrome's network timestamps also use. */
const now = () => Number(process.hrtime.bigint()) / 1e6;

function sortedAt(values: number[], q: number) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(q * v.length))] ?? NaN;
}

/**
 * The receiving end, in a process of its own (show_receiver.py) so that this
 * driver's event loop does not delay the time stamps: OSC arrivals, sound
 * onsets and quiet at the sink, in monotonic milliseconds. A silent stream
 * keeps the sink awake, as an idle null sink wakes slowly.
 */
async function startEars(pulse: Pulse) {
  const env = { ...process.env, PULSE_SERVER: pulse.server };
  const keepAwake = spawn('pacat', ['--playback', '-d', SINK, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=2', '--latency-msec=20'], {
    env,
    stdio: [openSync('/dev/zero', 'r'), 'ignore', 'ignore'],
  });
  const ears = spawn('python3', [join(HERE, 'show_receiver.py'), `${SINK}.monitor`], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const heard = { osc: [] as number[], sound: [] as number[], quiet: [] as number[] };
  let rest = '';
  let resolvePort!: (port: number) => void;
  const port = new Promise<number>((r) => (resolvePort = r));
  ears.stdout!.setEncoding('utf8').on('data', (d: string) => {
    const lines = (rest + d).split('\n');
    rest = lines.pop()!;
    for (const line of lines) {
      const [kind, value] = line.split(' ');
      if (kind === 'port') resolvePort(Number(value));
      else if (kind === 'osc' || kind === 'sound' || kind === 'quiet') heard[kind].push(Number(value));
    }
  });
  return {
    port: await port,
    heard,
    stop() {
      ears.kill('SIGTERM');
      keepAwake.kill('SIGTERM');
    },
  };
}

/** A UDP receiver: the arrival time of every datagram whose OSC address starts with `prefix`. */
async function oscArrivals(prefix: string) {
  const socket = createSocket('udp4');
  const times: number[] = [];
  socket.on('message', (msg) => {
    if (msg.toString('latin1', 0, prefix.length) === prefix) times.push(now());
  });
  await new Promise<void>((r) => socket.bind(0, '127.0.0.1', () => r()));
  return { port: socket.address().port, times, close: () => socket.close() };
}

/** When each bridge request of `cmd` left the page, from Chrome's own network events (monotonic ms). */
async function requestsSent(page: Page, cmd: string) {
  const cdp = await page.context().newCDPSession(page);
  const times: number[] = [];
  // How long after its time stamp each event reached this driver: small and positive when the clocks agree.
  const lag: number[] = [];
  // From the request leaving the page to the core's answer arriving there: a round trip through the core's dispatcher.
  const roundTrip: number[] = [];
  const waiting = new Map<unknown, number>();
  const idOf = (payload: string) => {
    try {
      return (JSON.parse(payload) as { id?: unknown }).id;
    } catch {
      return undefined;
    }
  };
  cdp.on('Network.webSocketFrameSent', (e) => {
    if (!e.response.payloadData.includes(`"${cmd}"`)) return;
    times.push(e.timestamp * 1000);
    lag.push(now() - e.timestamp * 1000);
    waiting.set(idOf(e.response.payloadData), e.timestamp * 1000);
  });
  cdp.on('Network.webSocketFrameReceived', (e) => {
    const id = idOf(e.response.payloadData);
    const sent = waiting.get(id);
    if (id === undefined || sent === undefined) return;
    waiting.delete(id);
    roundTrip.push(e.timestamp * 1000 - sent);
  });
  await cdp.send('Network.enable');
  return Object.assign(times, { lag, roundTrip });
}

/** A new project in the main window, set up by `build` in the page, opened in a Play Show window. */
async function openPlayShow(page: Page, url: string, build: (arg: { sinkName: string; oscPort: number; tone: string; buttons: number; scenes: number }) => void, arg: Parameters<typeof build>[0]) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(url);
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  const deviceId = await page.evaluate(async (name) => {
    const devices = (await window.__orbeluneBridge!.invoke('get_available_hardware')) as { id: string; name: string }[];
    return devices.find((d) => d.name === name && d.id.startsWith('audio-out'))?.id ?? null;
  }, arg.sinkName);
  expect(deviceId, 'the null sink among the audio outputs').not.toBeNull();
  // As an import would: the core plays only what it has analysed.
  if (arg.tone) await page.evaluate((path) => window.__orbeluneBridge!.invoke('analyze_audio_file', { id: 'tone', path }), arg.tone);
  await page.evaluate(build, { ...arg, sinkName: deviceId! });
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
  await popup.setViewportSize({ width: 1440, height: 900 });
  await expect(popup.getByTestId('play-dashboard')).toBeVisible();
  return popup;
}

/** In the page: how many runs its show engine has (the e2e typings leave the engine out). */
const runCount = () => (window.__orbeluneModel as unknown as { showEngine: { activeRuns: unknown[] } }).showEngine.activeRuns.length;

test.describe.configure({ timeout: 300_000 });

test('show-time latency: press to sound and to OSC', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const ears = await startEars(pulse);
  const { heard } = ears;
  const tone = makeTone(join(core.home, 'go.wav'), TONE_SECONDS, 1000);
  try {
    const popup = await openPlayShow(
      page,
      core.url,
      ({ sinkName, oscPort, tone: path }) => {
        const m = window.__orbeluneModel!;
        const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
        const a = m.actions;
        dispatch(a.addMediaFile, { id: 'tone', type: 'audio', name: 'go.wav', path, duration: 0.3 });
        dispatch(a.addMediaFile, { id: 'go', type: 'osc_message', name: 'Go', path: '', oscMessageData: { address: '/bench/go', args: [{ type: 'int', value: 1 }] } });
        dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
        dispatch(a.setPatch, { framework: 'audio', deviceId: sinkName });
        dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
        dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
        dispatch(a.addNodeToList, {
          listId: 'l1',
          scene: {
            id: 'go-scene', type: 'audio', name: 'Go',
            cues: [
              { id: 'cue-tone', mediaId: 'tone', type: 'audio', startTimeSeconds: 0, durationSeconds: 0.3, trackLayer: 0 },
              { id: 'cue-go', mediaId: 'go', type: 'osc', startTimeSeconds: 0, durationSeconds: 0.1, trackLayer: 1 },
            ],
          },
        });
        dispatch(a.updateConfig, { name: 'Latency', isInitialized: true });
        dispatch(a.addWidget, { id: 'go', type: 'button', x: 30, y: 30, width: 40, height: 40, linkedNodeId: 'go-scene', label: 'Go', color: 'emerald' });
      },
      { sinkName: SINK_NAME, oscPort: ears.port, tone, buttons: 1, scenes: 1 },
    );
    const audioSent = await requestsSent(popup, 'play_audio');
    const oscSent = await requestsSent(popup, 'send_osc_message');
    const box = (await popup.locator('[data-widget-id="go"]').boundingBox())!;
    await popup.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

    // In the page's own clock: when the press reached the button's handler, and when play_audio was sent.
    await popup.evaluate(() => {
      const w = window as unknown as { __press: number[]; __sent: number[] };
      w.__press = [];
      w.__sent = [];
      window.addEventListener('pointerdown', () => w.__press.push(performance.now()), true);
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === 'string' && data.includes('"play_audio"')) w.__sent.push(performance.now());
        return send.call(this, data);
      };
    });
    const rows: { press: number; sound: number; osc: number }[] = [];
    for (let i = 0; i < PRESSES; i++) {
      // The last tone has ended and the sink has been quiet a while.
      for (const start = now(); heard.quiet.length < heard.sound.length && now() - start < 5000; ) await new Promise((r) => setTimeout(r, 10));
      if (heard.quiet.length < heard.sound.length) {
        const last = (k: keyof typeof heard) => heard[k].slice(-3).map((t) => (t - now()).toFixed(0));
        console.log(`  before press ${i} the sink did not fall quiet: last onsets ${last('sound')}, quiet ${last('quiet')}, OSC ${last('osc')} ms ago`);
      }
      // Presses fall anywhere in the page's frame, as a hand's would.
      await popup.waitForTimeout(Math.random() * 17);
      const soundBefore = heard.sound.length;
      const oscBefore = heard.osc.length;
      const press = now();
      await popup.mouse.down();
      await popup.mouse.up();
      const both = () => heard.sound.length > soundBefore && heard.osc.length > oscBefore;
      for (const start = now(); !both() && now() - start < MISSED_MS; ) await new Promise((r) => setTimeout(r, 5));
      // A press that was not heard is counted and left out of the figures, not waited for.
      rows.push({ press, sound: heard.sound[soundBefore] ?? NaN, osc: heard.osc[oscBefore] ?? NaN });
    }
    // Chrome's network events may come after the sound: one frame of each per press.
    await expect.poll(() => Math.min(audioSent.length, oscSent.length)).toBeGreaterThanOrEqual(PRESSES);
    const inPage = await popup.evaluate(() => {
      const w = window as unknown as { __press: number[]; __sent: number[] };
      return w.__sent.map((t, i) => t - w.__press[i]);
    });
    // The core's arrival → stream ready, one PLAY_AUDIO line per press.
    const ready = [...core.output().matchAll(/PLAY_AUDIO: Session cue-tone, Offset ([\d.]+)/g)].map((m) => Number(m[1]) * 1000);
    const measured = rows.slice(WARM_UP);
    const coreReady = ready.slice(WARM_UP, PRESSES);
    const d = (f: (r: (typeof rows)[number], i: number) => number) => measured.map((r, i) => f(r, i + WARM_UP)).filter((v) => !Number.isNaN(v));
    const missed = (k: 'sound' | 'osc') => measured.filter((r) => Number.isNaN(r[k])).length;
    const sound = d((r) => r.sound - r.press);
    const toOsc = d((r) => r.osc - r.press);
    console.log(`show-time latency over ${measured.length} presses (after ${WARM_UP} to warm up), pointer press in the Play Show window:`);
    console.log(`  not heard within ${MISSED_MS} ms: ${missed('sound')} sounds, ${missed('osc')} OSC datagrams`);
    // How much of each ${TONE_SECONDS} s tone the sink played: the time from an onset to the quiet after it
    // (more onsets than presses when the sound broke off for QUIET_MS or more).
    const lengths = heard.sound.map((t, k) => heard.quiet[k] - QUIET_MS - t).filter((v) => !Number.isNaN(v));
    console.log(`  sound heard per onset (${lengths.length} onsets): ${percentiles(lengths)}`);
    console.log(`  press → first sample at the sink: ${percentiles(sound)}  (target p99 < ${TARGETS.soundP99} ms)`);
    console.log(`  press → OSC datagram at the receiver: ${percentiles(toOsc)}  (target p99 < ${TARGETS.oscP99} ms)`);
    console.log(`  stages of the sound: press → play_audio leaves the page ${percentiles(d((r, i) => audioSent[i] - r.press))}`);
    console.log(`                       of which in the page, pointerdown reaches it → request sent ${percentiles(inPage.slice(WARM_UP))}`);
    console.log(`                       request → first sample ${percentiles(d((r, i) => r.sound - audioSent[i]))}`);
    console.log(`                       request → the core's answer back in the page ${percentiles(audioSent.roundTrip.slice(WARM_UP))}`);
    console.log(`                       of which in the core, arrival → stream ready ${percentiles(coreReady)} (${coreReady.length} PLAY_AUDIO lines)`);
    console.log(`  stages of the OSC:   press → send_osc_message leaves the page ${percentiles(d((r, i) => oscSent[i] - r.press))}`);
    console.log(`                       request → datagram ${percentiles(d((r, i) => r.osc - oscSent[i]))}`);
    console.log(`                       request → the core's answer back in the page ${percentiles(oscSent.roundTrip.slice(WARM_UP))}`);
    console.log(`  (Chrome's frame events reached the driver ${percentiles(audioSent.lag)} after their time stamps)`);
    console.log(`  p99 sound ${sortedAt(sound, 0.99).toFixed(1)} ms, OSC ${sortedAt(toOsc, 0.99).toFixed(1)} ms`);
  } finally {
    ears.stop();
  }
});

test('show-time frames: 200 buttons while 20 scenes run', async ({ page, audioCore }) => {
  const osc = await oscArrivals('/bench/');
  try {
    const popup = await openPlayShow(
      page,
      audioCore.core.url,
      ({ oscPort, buttons, scenes }) => {
        const m = window.__orbeluneModel!;
        const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
        const a = m.actions;
        dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
        dispatch(a.addMediaFile, { id: 'tick', type: 'osc_message', name: 'Tick', path: '', oscMessageData: { address: '/bench/tick', args: [] } });
        dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
        // Looping scenes of OSC cues every half second, and short ones that end while the next presses come.
        for (let s = 0; s < scenes * 2; s++) {
          const looping = s < scenes;
          const cues = Array.from({ length: 8 }, (_, c) => ({ id: `c${s}-${c}`, mediaId: 'tick', type: 'osc', startTimeSeconds: c * 0.5, durationSeconds: 0.1, trackLayer: 0 }));
          dispatch(a.addNodeToList, { listId: 'l1', scene: { id: `s${s}`, type: 'osc', name: `Scene ${s + 1}`, cues, isLooping: looping, durationMode: 'manual', manualDurationSeconds: looping ? 4 : 1 } });
        }
        dispatch(a.updateConfig, { name: 'Busy', isInitialized: true });
        const colors = ['emerald', 'cyan', 'amber', 'rose', 'purple', 'zinc'];
        for (let i = 0; i < buttons; i++)
          dispatch(a.addWidget, { id: `b${i}`, type: 'button', x: (i % 20) * 5, y: Math.floor(i / 20) * 10, width: 4.6, height: 9, linkedNodeId: `s${i % (scenes * 2)}`, label: `Cue ${i + 1}`, color: colors[i % colors.length] });
      },
      { sinkName: SINK_NAME, oscPort: osc.port, tone: '', buttons: BUTTONS, scenes: LOOPING_SCENES },
    );
    // Where the buttons are, found before the measurement so that finding them is not measured.
    const boxes = await popup.evaluate((n) =>
      Array.from({ length: n }, (_, i) => {
        const r = document.querySelector(`[data-widget-id="b${i}"]`)!.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      }),
    BUTTONS);
    const press = (i: number) => popup.mouse.click(boxes[i].x, boxes[i].y);
    // Twenty looping scenes run.
    for (let i = 0; i < LOOPING_SCENES; i++) await press(i);
    await expect.poll(() => popup.evaluate(runCount)).toBe(LOOPING_SCENES);
    await popup.waitForTimeout(1000);

    // Idle with the runs going, then with a press every 200 ms on a scene that ends after a second.
    const idle = await frameTimes(popup, () => popup.waitForTimeout(4000));
    const pressed = await frameTimes(popup, async () => {
      for (let k = 0; k < 25; k++) {
        await press(LOOPING_SCENES + (k % LOOPING_SCENES));
        await popup.waitForTimeout(200);
      }
    });
    const runs = await popup.evaluate(runCount);
    console.log(`dashboard of ${BUTTONS} buttons, ${LOOPING_SCENES} looping scenes running (${runs} runs at the end), ${osc.times.length} OSC cues received:`);
    // With runs going and nothing pressed the window has nothing to redraw, so Chrome may draw no
    // frame at all: then what the runs cost the page is its main thread's time, not a frame time.
    const idleFrames = idle.cpu.length ? `processor time per frame ${percentiles(idle.cpu)}; wall ${percentiles(idle.wall)}` : 'nothing to redraw';
    console.log(`  runs only: ${idle.cpu.length} frames (${idleFrames}); ${busyPerSecond(idle)}`);
    console.log(`  with a press every 200 ms: ${pressed.cpu.length} frames; processor time per frame ${percentiles(pressed.cpu, 'frames while pressing')}; wall ${percentiles(pressed.wall, 'frames while pressing')}; ${busyPerSecond(pressed)}`);
  } finally {
    osc.close();
  }
});
