import { join } from 'node:path';
import { analyzeAndFindSink, captureSink, expect, makeTone, openApp, openEditorOn, sceneCues, test } from './editorSupport';

// Fades in the real UI against the real core, heard through a private
// PulseAudio null sink: a fade-in dragged on the timeline rises over its time,
// and Stop with the patch's stop fade fades the sound out before it ends.

const RATE = 48000;

/** RMS of the left channel over [from, from + length) seconds of a stereo capture. */
function rms(samples: Int16Array, from: number, length: number): number {
  const a = Math.round(from * RATE);
  const b = Math.round((from + length) * RATE);
  let sum = 0;
  for (let i = a; i < b; i++) sum += samples[2 * i] ** 2;
  return Math.sqrt(sum / Math.max(1, b - a));
}

/** Seconds into the capture where sound first rises above the sink's digital silence. */
function onset(samples: Int16Array): number {
  for (let i = 0; i < samples.length; i += 2) if (Math.abs(samples[i]) > 100) return i / 2 / RATE;
  return Number.NaN;
}

test('a fade-in dragged on the timeline is heard rising over its time, and Stop fades out over the patch stop fade', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const wav = makeTone(join(core.home, 'fade440.wav'), 5);
  await openApp(page, core);
  const deviceId = await analyzeAndFindSink(page, wav, 'fade-tone');
  await openEditorOn(page, {
    frameworks: ['audio'],
    media: [{ id: 'fade-tone', name: 'fade440.wav', type: 'audio', path: wav, duration: 5, waveform: [0.5, 0.5, 0.5] }],
    cues: [{ id: 'c1', mediaId: 'fade-tone', type: 'audio', startTimeSeconds: 0.5, durationSeconds: 4, trackLayer: 0 }],
  });
  await page.evaluate((id) => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.setPatch, { framework: 'audio', deviceId: id });
    m.documents.getState().dispatch(m.actions.updateAudioConfig, { stopFadeSeconds: 1 });
  }, deviceId);

  // Drag the top-left handle 150 px (1.5 s at the first zoom) to the right.
  const cue = page.getByTestId('cue');
  await cue.hover();
  const handle = (await page.getByTestId('fade-handle-in').boundingBox())!;
  const from = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 75, from.y, { steps: 5 });
  await page.mouse.move(from.x + 150, from.y, { steps: 5 });
  await page.mouse.up();
  const [faded] = await sceneCues(page);
  expect(faded.startTimeSeconds).toBe(0.5);
  expect((faded.settings as { fade_in: number }).fade_in).toBeCloseTo(1.5, 1);
  await expect(page.getByTestId('fade-shading')).toBeVisible();
  await expect(page.getByTestId('fade-in')).toHaveValue(String((faded.settings as { fade_in: number }).fade_in));

  // Play from 0: silence for 0.5 s, then the tone rising for 1.5 s, then full.
  const capture = captureSink(pulse);
  await capture.started;
  await page.getByTestId('play-pause').click();
  await expect(page.getByTestId('play-pause')).toHaveAttribute('aria-pressed', 'true');
  await page.waitForTimeout(3200);
  await page.getByRole('button', { name: 'Stop' }).click();
  await page.waitForTimeout(1800);
  const samples = await capture.stop();

  const start = onset(samples);
  expect(Number.isFinite(start)).toBe(true);
  const windows = [0, 0.3, 0.6, 0.9, 1.2].map((t) => rms(samples, start + t, 0.3));
  const full = rms(samples, start + 1.7, 0.5);
  expect(full).toBeGreaterThan(5000);
  // A linear rise: each 0.3 s window louder than the one before, the first
  // near a tenth of full level and the last near nine tenths.
  for (let i = 1; i < windows.length; i++) expect(windows[i]).toBeGreaterThan(windows[i - 1]);
  expect(windows[0] / full).toBeLessThan(0.25);
  expect(windows[4] / full).toBeGreaterThan(0.7);
  expect(windows[4] / full).toBeLessThan(1);

  // Stop: from full level to silence in about the stop fade's second, not at once.
  const step = 0.05;
  const levels: number[] = [];
  for (let t = start + 1.7; t + step <= samples.length / 2 / RATE; t += step) levels.push(rms(samples, t, step));
  const lastFull = levels.findLastIndex((v) => v > 0.9 * full);
  const silentAt = levels.findIndex((v, i) => i > lastFull && v < 0.02 * full);
  expect(lastFull).toBeGreaterThan(0);
  expect(silentAt).toBeGreaterThan(lastFull);
  const decay = (silentAt - lastFull) * step;
  expect(decay).toBeGreaterThan(0.6);
  expect(decay).toBeLessThan(1.3);
  expect(levels.slice(silentAt).every((v) => v < 0.02 * full)).toBe(true);
});
