// Screenshots of the OSC message dialog, the inspector's OSC and DMX sections, the DMX recorder
// (recording and in review) and the audio clip inspector while it plays, at 1440 × 900.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { clickMonitorCell, openApp, openEditorWithAudio, openRecorder, openSection, test as audioTest } from '../e2e/editorSupport';
import { expect, test } from '../e2e/fixtures';

const OUT = process.env.ORB_SCREENS || join(tmpdir(), 'orbelune-screens');

test('inspector screens at 1440x900', async ({ page, core }) => {
  mkdirSync(OUT, { recursive: true });
  await page.setViewportSize({ width: 1440, height: 900 });
  // Through openApp, so that ORB_UI_DIST (a fresh UI build) is honoured.
  await openApp(page, core);
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (a: unknown, p: unknown) => void;
    const a = m.actions;
    dispatch(a.setCapabilityEnabled, { framework: 'osc', enabled: true });
    dispatch(a.setCapabilityEnabled, { framework: 'dmx', enabled: true });
    const vals: Record<string, number> = {};
    for (let ch = 0; ch < 48; ch++) vals[String(ch)] = (ch * 37) % 256;
    dispatch(a.addMediaFile, { id: 'dmx-stat-1', name: 'Warm Wash', type: 'dmx_static', path: 'dmx-stat-1', duration: 10, dmxActiveChannels: Object.keys(vals).map(Number), dmxStaticValues: vals });
    dispatch(a.addMediaFile, { id: 'media_1', name: 'Lights Go', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/lx/go', args: [{ type: 'int', value: 12 }, { type: 'string', value: 'stage left' }, { type: 'boolean', value: true }] } });
    dispatch(a.addMediaFile, { id: 'media_2', name: 'Broken', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: 'lx fire', args: [] } });
    dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
    const cue = (id: string, mediaId: string, start: number) => ({ id, mediaId, type: 'osc', startTimeSeconds: start, durationSeconds: 1, trackLayer: 0 });
    dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's1', type: 'audio', name: 'Opening', cues: [cue('c1', 'media_1', 1), cue('c2', 'media_2', 3), { id: 'c3', mediaId: 'dmx-stat-1', type: 'dmx', startTimeSeconds: 0, durationSeconds: 6, trackLayer: 0, settings: { view_channel: 5 } }] } });
    window.__orbeluneNavigation!.getState().openEditor('s1');
  });
  await page.locator('[data-cue-id="c1"]').click();
  await page.screenshot({ path: join(OUT, '1440x900-osc-inspector.png') });
  await page.locator('[data-cue-id="c3"]').click({ position: { x: 200, y: 20 } });
  await page.screenshot({ path: join(OUT, '1440x900-dmx-inspector.png') });
  await page.locator('[data-cue-id="c2"]').click();
  await page.screenshot({ path: join(OUT, '1440x900-osc-inspector-bad-address.png') });
  await page.getByTestId('library-osc').getByRole('button', { name: 'OSC', exact: true }).click();
  await page.getByRole('button', { name: 'OSC Messages' }).click();
  await page.getByRole('button', { name: 'Add OSC Message' }).click();
  const dialog = page.getByTestId('osc-dialog');
  await dialog.getByLabel('Message Title').fill('Fire');
  for (const kind of ['Integer', 'Float', 'String', 'Boolean']) await dialog.getByRole('button', { name: kind, exact: true }).click();
  await page.screenshot({ path: join(OUT, '1440x900-osc-dialog.png') });
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // The recorder on the core's sine sample: while recording, then in review.
  const rec = await openRecorder(page, 'dmx-sim-1');
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await page.waitForTimeout(3000);
  await page.screenshot({ path: join(OUT, '1440x900-dmx-recorder-recording.png') });
  await rec.getByRole('button', { name: 'STOP' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible();
  await clickMonitorCell(page, rec, 1);
  await clickMonitorCell(page, rec, 12, { modifiers: ['Shift'] });
  await clickMonitorCell(page, rec, 5, { button: 'right' });
  await page.screenshot({ path: join(OUT, '1440x900-dmx-recorder-review.png') });
});

audioTest('audio inspector screens at 1440x900, playing', async ({ page, audioCore }) => {
  const { core } = audioCore;
  mkdirSync(OUT, { recursive: true });
  const wav = join(core.home, 'pink.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '30', 'pinknoise', 'vol', '0.5']);
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, core);
  const eq = {
    lowcut: { freq: 120, gain: 0, type: 'highpass', enabled: true },
    low: { freq: 180, gain: 6, type: 'lowshelf' },
    mid: { freq: 1500, gain: -9, type: 'peaking' },
    high: { freq: 6000, gain: 4, type: 'highshelf' },
    highcut: { freq: 10000, gain: 0, type: 'lowpass', enabled: false },
  };
  await openEditorWithAudio(page, wav, [{ id: 'c1', startTimeSeconds: 0, durationSeconds: 30, settings: { eq_enabled: true, eq, gate_enabled: true, gate: { threshold: -24, attack: 10, hold: 80, release: 300 } } }], 30);
  await page.locator('[data-cue-id="c1"]').click({ position: { x: 200, y: 20 } });
  for (const id of ['level', 'eq', 'gate', 'comp']) await openSection(page, id);
  await page.getByTestId('play-pause').click();
  await expect.poll(() => page.getByTestId('eq-spectrum').getAttribute('data-bars'), { timeout: 5000 }).not.toBe('0');
  await page.waitForTimeout(600);
  await page.getByTestId('eq-handle-mid').hover();
  await page.screenshot({ path: join(OUT, '1440x900-audio-inspector-playing.png') });
  await page.getByTestId('section-comp').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(OUT, '1440x900-audio-inspector-playing-lower.png') });
  await page.getByRole('button', { name: 'Presets' }).click();
  await page.screenshot({ path: join(OUT, '1440x900-audio-inspector-presets.png') });
});
