import { clickMonitorCell, expect, openApp, openEditorOn, openRecorder, test } from './editorSupport';

// The DMX recorder against the real core's recorder service and its loop
// sample: record with auto-stop, review, save both kinds.

test('record the loop sample until it loops, review it, and save it as a sequence and as a static look', async ({ page, audioCore }) => {
  test.setTimeout(60_000);
  const { core } = audioCore;
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'dmx-loop-1');
  await expect(rec.getByLabel('Select Source')).toHaveValue('dmx-loop-1');
  await expect(rec.getByLabel('Universe')).toHaveValue('1');
  await rec.getByLabel('Recording Name').fill('Ramp');
  await rec.getByLabel('Auto-stop at Perfect Loop').check();
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('LIVE RECORDING 44Hz')).toBeVisible();
  await expect(rec.getByRole('button', { name: 'Save as Dynamic Cue' })).toBeDisabled();
  // One period of the pattern is 440 frames, about 10 s at 22 ms.
  await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
  await expect(rec.getByTestId('rec-duration')).toHaveText('00:09.97');
  await expect(rec.getByTestId('rec-channels')).toHaveText('1');
  await page.screenshot({ path: test.info().outputPath('recorder-review.png') });

  // Review: focus channel 5 and scrub to the middle of the take, where the ramp peaks.
  await clickMonitorCell(page, rec, 4);
  await expect(rec.getByText('DMX Timeline - Channel 5')).toBeVisible();
  await expect(rec.getByLabel('Include')).toBeChecked();
  const strip = (await rec.locator('[data-testid="channel-timeline"] canvas').boundingBox())!;
  // The strip spans 20 s; the peak is at 5 s.
  await page.mouse.click(strip.x + strip.width * 0.25, strip.y + 50);
  await expect(rec.getByTestId('rec-time')).toHaveText('00:05.00');
  // The ramp's top (255 at exactly 5 s, 253 a frame before).
  await expect(rec.getByText(/^DMX value 25[3-5]$/)).toBeVisible();

  await rec.getByRole('button', { name: 'Save as Static Cue' }).click();
  await expect(rec).toHaveCount(0);
  const saved = await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary);
  expect(saved).toHaveLength(1);
  expect(saved[0]).toMatchObject({ name: 'Ramp (Static)', type: 'dmx_static', duration: 10, dmxActiveChannels: [4] });
  expect(Object.keys(saved[0].dmxStaticValues)).toEqual(['4']);
  expect(saved[0].dmxStaticValues['4']).toBeGreaterThanOrEqual(253);

  // Again, saved as a sequence this time: 440 frames of channel 5.
  await page.getByRole('button', { name: 'Record DMX' }).click();
  await rec.getByLabel('Auto-stop at Perfect Loop').check();
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
  await rec.getByRole('button', { name: 'Save as Dynamic Cue' }).click();
  const seq = (await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary))[1];
  expect(seq).toMatchObject({ name: 'New DMX Recording', type: 'dmx_sequence', dmxActiveChannels: [4] });
  expect(seq.dmxSequenceData).toHaveLength(440);
  expect(seq.duration).toBeCloseTo((439 * 1000) / 44 / 1000, 6);
});

test('closing the recorder while it records stops the recording', async ({ page, audioCore }) => {
  const { core } = audioCore;
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'dmx-sim-1');
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect.poll(async () => Number(await rec.getByTestId('rec-packets').textContent())).toBeGreaterThan(5);
  await rec.getByRole('button', { name: 'Close' }).click();
  await expect(rec).toHaveCount(0);
  // A new take starts at once: nothing was left recording unseen.
  await page.getByRole('button', { name: 'Record DMX' }).click();
  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect.poll(async () => Number(await rec.getByTestId('rec-packets').textContent())).toBeGreaterThan(5);
  expect(errors.filter((e) => e.includes('Already recording'))).toEqual([]);
  await rec.getByRole('button', { name: 'STOP' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible();
});
