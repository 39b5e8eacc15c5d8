// Frame times of the scene editor on a scene of 2000 cues: opening it,
// zooming (buttons and Ctrl+wheel) and scrolling, then playing it. Prints the
// percentiles of the frame times (Chrome's animation frames on the page's main
// thread) and of the editor player's own frame work. No limits are asserted
// here; the figures are for reading.
import { expect, openApp, test } from '../e2e/editorSupport';
import { frameTimes, join, percentiles, report, type Frames } from './frameTrace';

const CUES = 2000;

function envelope(n: number, seed: number): number[] {
  return Array.from({ length: n }, (_, i) => Math.abs(Math.sin(i / 23 + seed)) * 0.9);
}

function bigScene() {
  const media: Record<string, unknown>[] = [];
  for (let k = 0; k < 20; k++) media.push({ id: `a${k}`, name: `Track ${k}.wav`, type: 'audio', path: `/show/${k}.wav`, duration: 30, waveform: envelope(3000, k) });
  for (let k = 0; k < 5; k++)
    media.push({
      id: `dmx-seq-${k}`,
      name: `Chase ${k}`,
      type: 'dmx_sequence',
      path: `dmx-seq-${k}`,
      duration: 8,
      dmxActiveChannels: [k],
      dmxSequenceData: Array.from({ length: 352 }, (_, i) => ({ timeMs: i * 22.727272727272727, vals: { [String(k)]: (i * 7) % 256 } })),
    });
  for (let k = 0; k < 5; k++)
    media.push({ id: `media_${k}`, name: `GO ${k}`, type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: `/go/${k}`, args: [] } });
  const cues = [];
  for (let i = 0; i < CUES; i++) {
    const kind = i % 20 < 12 ? 'audio' : i % 20 < 17 ? 'dmx' : 'osc';
    const mediaId = kind === 'audio' ? `a${i % 20}` : kind === 'dmx' ? `dmx-seq-${i % 5}` : `media_${i % 5}`;
    cues.push({ id: `cue-${i}`, mediaId, type: kind, startTimeSeconds: i * 1.5, durationSeconds: kind === 'osc' ? 1 : 4, trackLayer: i % 3 });
  }
  return { media, cues };
}

test('2000 cues: open, zoom, scroll, play', async ({ page, audioCore }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, audioCore.core);
  const { media, cues } = bigScene();
  await page.evaluate(
    ({ media, cues }) => {
      const m = window.__orbeluneModel!;
      // Loosely typed: the records are written out plainly here.
      const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
      const a = m.actions;
      for (const item of media) dispatch(a.addMediaFile, item);
      for (const framework of ['audio', 'dmx', 'osc']) dispatch(a.setCapabilityEnabled, { framework, enabled: true });
      dispatch(a.addList, { id: 'list-1', name: 'Big', type: 'ordered', nodes: [] });
      dispatch(a.addNodeToList, { listId: 'list-1', scene: { id: 'scene-1', type: 'audio', name: '2000 cues', cues } });
      dispatch(a.setPatch, { framework: 'audio', deviceId: 'audio-out-0' });
      dispatch(a.updateLightingConfig, { output: 'dmx-sim-1' });
    },
    { media, cues },
  );

  // Playwright compiles its own page script on the first locator; that must not land in a measured frame.
  await page.getByTestId('scene-editor').count();

  // Opening: until the first frame that shows the cues has been drawn. The first opening in a
  // session also pays for what the browser does once (the editor's fonts, styles and script
  // compiled on first use); it is measured, then the editor is left and opened again.
  const openEditor = async (label: string) => {
    let opened = 0;
    const frames = await frameTimes(page, async () => {
      opened = await page.evaluate(async () => {
        const start = performance.now();
        window.__orbeluneNavigation!.getState().openEditor('scene-1');
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        while (!document.querySelector('[data-testid="cue"]')) await frame();
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - start;
      });
      await page.getByTestId('scene-editor').waitFor();
      await page.waitForTimeout(500);
    });
    console.log(`${label}: ${opened.toFixed(1)} ms until the first frame was drawn; cue boxes drawn: ${await page.getByTestId('cue').count()}`);
    report(label, frames);
    return frames;
  };
  const firstOpenFrames = await openEditor('open (first in the session)');
  await page.evaluate(() => window.__orbeluneNavigation!.getState().back());
  await page.getByTestId('scene-editor').waitFor({ state: 'detached' });
  await page.waitForTimeout(500);
  const openFrames = await openEditor('open (again)');

  // Zooming with the buttons and with Ctrl+wheel over the timeline. The buttons are
  // pressed where they are, as a hand would: finding them by role on every press
  // would run Playwright's own page script inside the measured frames.
  const centre = async (name: string) => {
    const b = (await page.getByRole('button', { name }).boundingBox())!;
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  };
  const zoomIn = await centre('Zoom In');
  const zoomOut = await centre('Zoom Out');
  const box = (await page.getByTestId('timeline').boundingBox())!;
  const zoomFrames = await frameTimes(page, async () => {
    for (let i = 0; i < 12; i++) await page.mouse.click(zoomIn.x, zoomIn.y);
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.keyboard.down('Control');
    for (let i = 0; i < 40; i++) await page.mouse.wheel(0, 40);
    for (let i = 0; i < 40; i++) await page.mouse.wheel(0, -25);
    await page.keyboard.up('Control');
    for (let i = 0; i < 12; i++) await page.mouse.click(zoomOut.x, zoomOut.y);
  });
  // 100% + 12 × 20%, down to 10% and up by 500% with the wheel, − 12 × 20%: every press landed.
  await expect(page.getByTestId('zoom-field')).toHaveValue('270%');
  report('zoom', zoomFrames);

  // Scrolling: 300 frames moving 150 px each, at zoom 1 and then far out at zoom 0.1.
  const scrollFrames: Frames[] = [];
  for (const zoomText of ['100', '10']) {
    await page.getByTestId('zoom-field').click();
    await page.getByTestId('zoom-field').fill(zoomText);
    await page.keyboard.press('Enter');
    const frames = await frameTimes(page, () =>
        page.evaluate(async () => {
          const el = document.querySelector('[data-testid="timeline"]') as HTMLElement;
          el.scrollLeft = 0;
          for (let i = 0; i < 300; i++) {
            await new Promise((r) => requestAnimationFrame(r));
            el.scrollLeft += 150;
          }
        }),
    );
    report(`scroll at zoom ${zoomText}%`, frames);
    scrollFrames.push(frames);
  }
  report('open (again) + zoom + scroll', join(openFrames, zoomFrames, ...scrollFrames));
  report('all of it, with the first opening', join(firstOpenFrames, openFrames, zoomFrames, ...scrollFrames));

  // Playing: the frames, and the processor time of the frame callbacks, which are the editor player's alone.
  await page.getByTestId('zoom-field').click();
  await page.getByTestId('zoom-field').fill('100');
  await page.keyboard.press('Enter');
  const playFrames = await frameTimes(page, async () => {
    await page.keyboard.press('Space');
    await page.waitForTimeout(5000);
    await page.keyboard.press('Space');
  });
  report('playing', playFrames);
  console.log(`playing: editor player frame work ${percentiles(playFrames.callbacks.filter((t) => t > 0))}`);
});
