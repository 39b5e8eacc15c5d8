// Frame times of the timeline while the recovery file is written: a project
// of about 20 MB of document text (20 audio files with long waveforms) and a
// scene of 500 cues open in the editor, scrolled frame by frame while the
// recovery writer writes the unsaved document several times, against the same
// scrolling without writes, and what each write cost the page's main thread.
// No limits are asserted; the figures are for reading.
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
    // No write yet: the first falls in the measured scrolling below.
    m.recovery!.discard();
    return m.documentText().length;
  });
  await expect(page.getByTestId('cue').first()).toBeVisible();
  expect(await page.evaluate(() => window.__orbeluneModel!.lifecycle.state.getState().isDirty)).toBe(true);
  console.log(`document text: ${(textBytes / 2 ** 20).toFixed(1)} MB`);

  // Scrolls frame by frame; at the given frames, a recovery write (after an
  // edit, as in use, when `edits`), and on until the last write is done. Each
  // write's cost comes back when it is done.
  const scroll = (writeAt: number[], edits: boolean) =>
    page.evaluate(
      async ({ writeAt, edits }) => {
        const m = window.__orbeluneModel!;
        const edit = () => m.documents.getState().dispatch(m.actions.updateConfig, { name: `edit ${performance.now()}` });
        const recovery = m.recovery!;
        const el = document.querySelector('[data-testid="timeline"]') as HTMLElement;
        el.scrollLeft = 0;
        const costs: Promise<unknown>[] = [];
        let pending = 0;
        for (let i = 0; i < 240 || (pending > 0 && i < 3000); i++) {
          if (writeAt.includes(i)) {
            if (edits) edit();
            const started = performance.now();
            pending++;
            costs.push(
              recovery.flush().then(() => {
                pending--;
                return { ...recovery.lastWrite, elapsedMs: performance.now() - started };
              }),
            );
          }
          await new Promise((r) => requestAnimationFrame(r));
          el.scrollLeft = el.scrollLeft + 60 >= el.scrollWidth - el.clientWidth ? 0 : el.scrollLeft + 60;
        }
        return Promise.all(costs);
      },
      { writeAt, edits },
    );

  type Cost = { busyMs: number; longestShareMs: number; shares: number; requests: number; sentChars: number; elapsedMs: number };
  const print = (label: string, costs: Cost[]) =>
    costs.forEach((c, i) =>
      console.log(
        `${label} ${i + 1}: main thread ${c.busyMs.toFixed(1)} ms in ${c.shares} shares (longest ${c.longestShareMs.toFixed(1)} ms), ` +
          `${c.requests} requests, ${(c.sentChars / 2 ** 20).toFixed(3)} MB of new text, written after ${c.elapsedMs.toFixed(0)} ms`,
      ),
    );
  let costs: Cost[] = [];
  // The first write formats the whole document and sends all of it.
  const first = await frameTimes(page, async () => void (costs = (await scroll([30], false)) as Cost[]));
  report('scrolling, the first recovery write (the whole text)', first);
  print('first write', costs);
  const quiet = await frameTimes(page, async () => void (await scroll([], false)));
  report('scrolling, no recovery write', quiet);
  const writing = await frameTimes(page, async () => void (costs = (await scroll([30, 90, 150, 210], true)) as Cost[]));
  report('scrolling, 4 edits each followed by a recovery write', writing);
  print('write after an edit', costs);
});
