// Frame times of the timeline while the recovery file is written: a project
// of about 20 MB of document text (20 audio files with long waveforms) and a
// scene of 500 cues open in the editor, scrolled frame by frame while the
// recovery writer writes the unsaved document several times, against the same
// scrolling without writes. No limits are asserted; the figures are for reading.
import { expect, openApp, test } from '../e2e/editorSupport';
import { frameTimes, report } from './frameTrace';

test('timeline frames while the recovery file is written', async ({ page, audioCore }) => {
  test.setTimeout(180_000);
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, audioCore.core);
  const textBytes = await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    const a = m.actions;
    let seed = 7;
    const random = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    for (let k = 0; k < 20; k++)
      dispatch(a.addMediaFile, { id: `a${k}`, name: `Track ${k}.wav`, type: 'audio', path: `/show/${k}.wav`, duration: 30, waveform: Array.from({ length: 60000 }, () => Math.fround(random())) });
    dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
    const cues = Array.from({ length: 500 }, (_, i) => ({ id: `cue-${i}`, mediaId: `a${i % 20}`, type: 'audio', startTimeSeconds: i * 1.5, durationSeconds: 4, trackLayer: i % 3 }));
    dispatch(a.addList, { id: 'list-1', name: 'Big', type: 'ordered', nodes: [] });
    dispatch(a.addNodeToList, { listId: 'list-1', scene: { id: 'scene-1', type: 'audio', name: '500 cues', cues } });
    window.__orbeluneNavigation!.getState().openEditor('scene-1');
    return m.documentText().length;
  });
  await expect(page.getByTestId('cue').first()).toBeVisible();
  expect(await page.evaluate(() => window.__orbeluneModel!.lifecycle.state.getState().isDirty)).toBe(true);
  console.log(`document text: ${(textBytes / 2 ** 20).toFixed(1)} MB`);

  const scroll = (writes: boolean) =>
    page.evaluate(async (w) => {
      const edit = () => {
        const m = window.__orbeluneModel!;
        m.documents.getState().dispatch(m.actions.updateConfig, { name: `edit ${performance.now()}` });
      };
      const m = window.__orbeluneModel! as unknown as { recovery: { flush(): Promise<void> } };
      const el = document.querySelector('[data-testid="timeline"]') as HTMLElement;
      el.scrollLeft = 0;
      const writes: number[] = [];
      for (let i = 0; i < 240; i++) {
        if (w && i % 60 === 30) {
          edit(); // a change since the last write, as in use
          const t0 = performance.now();
          void m.recovery.flush();
          writes.push(performance.now() - t0);
        }
        await new Promise((r) => requestAnimationFrame(r));
        el.scrollLeft += 60;
      }
      return writes;
    }, writes);

  let writes: number[] = [];
  const quiet = await frameTimes(page, async () => void (await scroll(false)));
  report('scrolling, no recovery write', quiet);
  const writing = await frameTimes(page, async () => void (writes = await scroll(true)));
  report('scrolling, 4 recovery writes', writing);
  // The first write also builds the JSON of the parts no edit has touched since (the media library); later ones reuse it.
  console.log(`synchronous part of each recovery write (text built and handed to the bridge): ${writes.map((t) => `${t.toFixed(1)} ms`).join(', ')}`);
});
