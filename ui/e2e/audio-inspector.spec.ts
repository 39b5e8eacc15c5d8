import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { captureSink, expect, makeTone, openApp, openEditorWithAudio, openSection, sceneCues, test, type Arrival, type Pulse } from './editorSupport';

// The audio clip inspector in the real UI against the real core, heard
// through a private PulseAudio null sink: each change made while the scene
// plays must be audible in the captured output, soon after the press.

const RATE = 48000;
/** Level windows of 5 ms, one every millisecond. */
const WIN = 240;
const HOP = 48;

/** RMS of one channel (0 left, 1 right) over `frames` frames from `from`. */
function rms(samples: Int16Array, channel: number, from: number, frames: number): number {
  let sum = 0;
  for (let i = from; i < from + frames; i++) sum += samples[2 * i + channel] ** 2;
  return Math.sqrt(sum / Math.max(1, frames));
}

/**
 * The typical level over a stretch: the median of its 20 ms RMS windows, so
 * a short gap in the capture (the machine is shared) does not pull it down.
 */
function level(samples: Int16Array, channel: number, from: number, frames: number): number {
  const w = 960;
  const levels: number[] = [];
  for (let f = Math.max(0, Math.round(from)); f + w <= from + frames; f += w) levels.push(rms(samples, channel, f, w));
  levels.sort((a, b) => a - b);
  return levels.length ? levels[Math.floor(levels.length / 2)] : Number.NaN;
}

const db = (ratio: number) => 20 * Math.log10(Math.max(ratio, 1e-9));

class Heard {
  constructor(
    readonly samples: Int16Array,
    private readonly arrivals: Arrival[],
  ) {}

  get frames(): number {
    return Math.floor(this.samples.length / 2);
  }

  /** Wall-clock time at which frame `f` had reached the test. */
  arrivedAt(f: number): number {
    return (this.arrivals.find((a) => a.frames > f) ?? this.arrivals[this.arrivals.length - 1]).at;
  }

  /** The first frame that arrived after wall-clock time `t`. */
  firstAfter(t: number): number {
    const i = this.arrivals.findIndex((a) => a.at > t);
    return i <= 0 ? 0 : this.arrivals[i - 1].frames;
  }

  /** The steady level of a channel over the 300 ms that arrived before `t`. */
  levelBefore(t: number, channel: number): number {
    const end = this.firstAfter(t);
    return level(this.samples, channel, end - 0.35 * RATE, 0.3 * RATE);
  }

  /**
   * Where, after `t`, a channel's level first lies `dropDb` under `before`
   * and stays there for 100 ms (searched from what arrived just before `t`,
   * as it still held the old sound): the frame, and the milliseconds from `t`
   * until it had arrived. A loaded machine can starve the sound server for a
   * moment, which also reads as silence: `sounding` (another channel that
   * must still be heard there) tells such a gap from the change.
   */
  dropAfter(t: number, channel: number, before: number, dropDb: number, sounding?: { channel: number; level: number }): { frame: number; ms: number } {
    const limit = before * 10 ** (-dropDb / 20);
    for (let f = Math.max(0, this.firstAfter(t - 50)); f + WIN <= this.frames; f += HOP) {
      if (rms(this.samples, channel, f, WIN) > limit) continue;
      if (!(level(this.samples, channel, f, 0.1 * RATE) <= limit)) continue;
      if (sounding && !(rms(this.samples, sounding.channel, f, WIN) > sounding.level / 2)) continue;
      return { frame: f, ms: this.arrivedAt(f + WIN) - t };
    }
    return { frame: Number.NaN, ms: Number.NaN };
  }

  /** The level from `seconds` after frame `f`, over 0.2 s of sound (not of arrival: the capture may stall). */
  levelFrom(f: number, channel: number, seconds = 0.1): number {
    return level(this.samples, channel, f + seconds * RATE, 0.2 * RATE);
  }
}

/** Starts the capture, runs `act` while it records, and hands back what the sink played. */
async function hear(pulse: Pulse, act: () => Promise<void>): Promise<Heard> {
  const capture = captureSink(pulse);
  await capture.started;
  await act();
  const samples = await capture.stop();
  return new Heard(samples, capture.arrivals);
}

/** Wall-clock time of the next press anywhere in the page (taken when the page sees it). */
async function watchPress(page: Page): Promise<() => Promise<number>> {
  await page.evaluate(() => {
    const w = window as unknown as { __pressAt: number };
    w.__pressAt = 0;
    window.addEventListener('pointerdown', () => (w.__pressAt = Date.now()), { capture: true, once: true });
  });
  return () => page.evaluate(() => (window as unknown as { __pressAt: number }).__pressAt);
}

/** Presses a slider at `fraction` of its bar (below 0 or above 1 for its ends). */
async function pressSlider(page: Page, name: string, fraction: number) {
  const slider = page.getByRole('slider', { name, exact: true });
  await slider.scrollIntoViewIfNeeded();
  const box = (await slider.boundingBox())!;
  await page.mouse.click(box.x + box.width * fraction, box.y + box.height / 2);
}

async function playCue(page: Page, wav: string, seconds: number) {
  await openEditorWithAudio(page, wav, [{ id: 'c1', startTimeSeconds: 0, durationSeconds: seconds }], seconds);
  await page.locator('[data-cue-id="c1"]').click({ position: { x: 200, y: 20 } });
}

/** Plays and waits until the sound has settled. */
async function startPlaying(page: Page) {
  await page.getByTestId('play-pause').click();
  await page.waitForTimeout(1200);
}

/** Presses a section's "OFF" button. */
const switchOn = (page: Page, section: string) => page.getByTestId(`section-${section}`).getByRole('button', { name: 'OFF', exact: true }).click();

// The core outlives the page: a session still playing would take the next test's settings for the same cue id.
test.afterEach(async ({ page }) => {
  await page.evaluate(() => window.__orbeluneBridge?.invoke('stop_all_audio', {}));
});

const cueSettings = async (page: Page) => (await sceneCues(page))[0].settings as Record<string, unknown>;

test('pan full left silences the right channel at once', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const wav = makeTone(join(core.home, 'stereo440.wav'), 10);
  await openApp(page, core);
  await playCue(page, wav, 10);
  await openSection(page, 'level');
  let pressedAt = 0;
  const heard = await hear(pulse, async () => {
    await page.getByTestId('play-pause').click();
    await page.waitForTimeout(1500);
    const pressed = await watchPress(page);
    await pressSlider(page, 'Pan (L/R)', -0.02);
    pressedAt = await pressed();
    await page.waitForTimeout(700);
  });
  expect(await cueSettings(page)).toEqual({ pan: -100 });
  const right = heard.levelBefore(pressedAt, 1);
  expect(right).toBeGreaterThan(3000);
  const left = heard.levelBefore(pressedAt, 0);
  const drop = heard.dropAfter(pressedAt, 1, right, 30, { channel: 0, level: left });
  console.log(`pan full left: the right channel fell 30 dB ${drop.ms.toFixed(0)} ms after the press (captured at the sink's monitor)`);
  expect(drop.ms).toBeLessThanOrEqual(100);
  expect(db(heard.levelFrom(drop.frame, 1) / right)).toBeLessThan(-30);
  // The left channel carries it all now: √2 louder.
  expect(db(heard.levelFrom(drop.frame, 0) / left)).toBeCloseTo(3, 0);
});

test('a low cut at 600 Hz takes a 100 Hz tone down, and so does the preset saved with it', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const wav = makeTone(join(core.home, 'stereo100.wav'), 20, 100);
  await openApp(page, core);
  await playCue(page, wav, 20);
  await openSection(page, 'eq');
  const eq = page.getByTestId('eq-editor');
  const times: Record<string, number> = {};
  const heard = await hear(pulse, async () => {
    await startPlaying(page);
    times.start = Date.now();
    await switchOn(page, 'eq');
    await eq.getByRole('button', { name: 'LC', exact: true }).click();
    await page.waitForTimeout(300);
    let pressed = await watchPress(page);
    await pressSlider(page, 'LC FREQ', 1.02);
    times.cut = await pressed();
    await page.waitForTimeout(700);
    await expect(page.getByTestId('eq-lowcut-freq')).toHaveText('600Hz');
    // Save it, reset, and recall it.
    await eq.getByLabel('Save current EQ as preset').click();
    await page.getByPlaceholder('Preset name...').fill('  Thin  ');
    await page.keyboard.press('Enter');
    await eq.getByRole('button', { name: 'Reset', exact: true }).click();
    times.reset = Date.now();
    await page.waitForTimeout(800);
    await eq.getByRole('button', { name: 'Presets', exact: true }).click();
    pressed = await watchPress(page);
    await page.getByRole('menuitem', { name: 'Thin' }).click();
    times.preset = await pressed();
    await page.waitForTimeout(700);
  });
  // Before the equaliser was switched on: the low cut's first 80 Hz already takes 1.5 dB off 100 Hz.
  const before = heard.levelBefore(times.start, 0);
  expect(before).toBeGreaterThan(3000);
  const cut = heard.dropAfter(times.cut, 0, heard.levelBefore(times.cut, 0), 20);
  const preset = heard.dropAfter(times.preset, 0, heard.levelBefore(times.preset, 0), 20);
  const cutDrop = db(heard.levelFrom(cut.frame, 0) / before);
  const restored = db(heard.levelBefore(times.preset - 100, 0) / before);
  const presetDrop = db(heard.levelFrom(preset.frame, 0) / before);
  const [cutMs, presetMs] = [cut.ms, preset.ms];
  console.log(
    `low cut 600 Hz on 100 Hz: ${cutDrop.toFixed(1)} dB, heard ${cutMs.toFixed(0)} ms after the press; after Reset ${restored.toFixed(1)} dB; ` +
      `preset recalled: ${presetDrop.toFixed(1)} dB, heard ${presetMs.toFixed(0)} ms after the press`,
  );
  expect(cutDrop).toBeLessThan(-25);
  expect(Math.abs(restored)).toBeLessThan(1);
  expect(presetDrop).toBeLessThan(-25);
  // Printed above; bounded loosely here, as the shared machine's load shows in single presses.
  expect(cutMs).toBeLessThanOrEqual(250);
  expect(presetMs).toBeLessThanOrEqual(250);
  expect((await cueSettings(page)).eq).toMatchObject({ lowcut: { freq: 600, enabled: true } });
});

test('the gate switched on holds a quiet passage at its shown threshold, and raising the threshold silences it', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  // A tone at about -26 dB full scale: the gate's default threshold of -40 dB lets it through.
  const wav = join(core.home, 'quiet.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '10', 'sine', '440', 'vol', '0.05']);
  await openApp(page, core);
  await playCue(page, wav, 10);
  await openSection(page, 'gate');
  const times: Record<string, number> = {};
  const heard = await hear(pulse, async () => {
    await startPlaying(page);
    times.on = Date.now();
    await switchOn(page, 'gate');
    await page.waitForTimeout(800);
    // The quickest close: no hold, the shortest release.
    await pressSlider(page, 'Hold', -0.02);
    await pressSlider(page, 'Release', -0.02);
    await page.waitForTimeout(300);
    const pressed = await watchPress(page);
    await pressSlider(page, 'Threshold', 2 / 3); // -20 dB
    times.raised = await pressed();
    await page.waitForTimeout(1200);
  });
  expect(await cueSettings(page)).toMatchObject({ gate_enabled: true, gate: { threshold: -20, attack: 10, hold: 0, release: 10 } });
  const before = heard.levelBefore(times.on, 0);
  expect(before).toBeGreaterThan(500);
  const withDefaults = db(heard.levelBefore(times.raised, 0) / before);
  // With a 10 ms release the gain falls 40 dB in about 46 ms once the gate shuts.
  const drop = heard.dropAfter(times.raised, 0, before, 40);
  const silenced = db(heard.levelFrom(drop.frame, 0, 0.15) / before);
  const ms = drop.ms;
  console.log(`gate: switched on (shown -40 dB) ${withDefaults.toFixed(1)} dB; threshold -20 dB: ${silenced.toFixed(1)} dB, 40 dB down ${ms.toFixed(0)} ms after the press`);
  // A shared machine's capture may drop a few windows; the median keeps this within a decibel or two.
  expect(Math.abs(withDefaults)).toBeLessThan(2);
  expect(silenced).toBeLessThan(-40);
  // The press reaches the core in a few milliseconds; the rest is the gate's own closing and the sink.
  expect(ms).toBeLessThanOrEqual(400);
});
