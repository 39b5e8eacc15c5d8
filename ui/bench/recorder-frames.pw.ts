// The DMX recorder with a long take: a 10-minute take (26 400 frames) of a full
// universe whose every channel changes, then 10 s more recorded at 44 events a
// second while the dialog's frames are measured, then the time to save the take
// as a sequence. The frames come from the page itself (the core's recorder is
// stopped at once), so the take's content is known and the run is short.
import { expect, openApp, openEditorOn, openRecorder, test } from '../e2e/editorSupport';
import { frameTimes, percentiles, report } from './frameTrace';

const TAKE_FRAMES = 26_400;

test('DMX recorder: frames while a 10-minute take grows, and saving it', async ({ page, audioCore }) => {
  test.setTimeout(300_000);
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, audioCore.core);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'dmx-sim-1');
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('LIVE RECORDING 44Hz')).toBeVisible();
  // The core's own stream stops; the dialog records on and hears this page's frames.
  await page.evaluate(() => window.__orbeluneBridge!.invoke('stop_dmx_record'));

  const fill = Date.now();
  await page.evaluate(async (n) => {
    const frame = (i: number) => ({ source_id: 'dmx-sim-1', universe: 1, packet_count: i + 1, data: Array.from({ length: 512 }, (_, ch) => (i * 7 + ch * 13) % 256) });
    for (let i = 0; i < n; i += 400) {
      for (let j = i; j < Math.min(n, i + 400); j++) window.__orbeluneBridge!.emitLocal!('dmx_traffic_update', frame(j));
      await new Promise((r) => setTimeout(r, 0));
    }
  }, TAKE_FRAMES);
  // A few frames of the core's own stream may have come in before it stopped.
  await expect(rec.getByTestId('rec-duration')).toHaveText(/^(09:59|10:0)/, { timeout: 120_000 });
  console.log(`take of ${TAKE_FRAMES} frames filled in ${((Date.now() - fill) / 1000).toFixed(1)} s`);

  const frames = await frameTimes(page, () =>
    page.evaluate(
      (start) =>
        new Promise<void>((done) => {
          let i = start;
          const timer = setInterval(() => {
            window.__orbeluneBridge!.emitLocal!('dmx_traffic_update', {
              source_id: 'dmx-sim-1',
              universe: 1,
              packet_count: i + 1,
              data: Array.from({ length: 512 }, (_, ch) => (i * 7 + ch * 13) % 256),
            });
            if (++i >= start + 440) {
              clearInterval(timer);
              done();
            }
          }, 1000 / 44);
        }),
      TAKE_FRAMES,
    ),
  );
  report(`recording at 44 Hz with a take of ${TAKE_FRAMES}–${TAKE_FRAMES + 440} frames`, frames);

  // STOP needs a recording in the core to stop: one on a universe the dialog does not listen to.
  await page.evaluate(() => window.__orbeluneBridge!.invoke('start_dmx_record', { sourceId: 'dmx-sim-1', universe: 9 }));
  await rec.getByRole('button', { name: 'STOP' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible();
  await expect(rec.getByTestId('rec-channels')).toHaveText('512');

  const saves = await page.evaluate(async () => {
    const m = window.__orbeluneModel!;
    const before = m.documents.getState().doc.mediaLibrary.length;
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Save as Dynamic Cue')!;
    const t0 = performance.now();
    button.click();
    const t1 = performance.now();
    return { ms: t1 - t0, added: m.documents.getState().doc.mediaLibrary.length - before };
  });
  expect(saves.added).toBe(1);
  console.log(`saving the take as a sequence (click to the item in the library): ${saves.ms.toFixed(1)} ms`);
  console.log(`(processor time per frame while recording: ${percentiles(frames.cpu)})`);
});
