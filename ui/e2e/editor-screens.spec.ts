import { expect, test } from './fixtures';
import { openApp, openEditorOn } from './editorSupport';

// The editor with a few cues of each kind, at the two window sizes it must
// fit: the screenshots land in test-results/editor-screens/ for a look.

function envelope(n: number, seed: number): number[] {
  return Array.from({ length: n }, (_, i) => {
    const beat = Math.abs(Math.sin((i / n) * Math.PI * 14 + seed));
    return Math.min(1, 0.15 + 0.7 * beat * (0.6 + 0.4 * Math.sin(i / 37 + seed)) + (i % 97 === 0 ? 0.3 : 0));
  });
}

const media = [
  { id: 'song', name: 'Overture.wav', type: 'audio', path: '/show/Overture.wav', duration: 12, waveform: envelope(1200, 1) },
  { id: 'fx', name: 'Thunder roll with a long file name.flac', type: 'audio', path: '/show/Thunder.flac', duration: 6, waveform: envelope(600, 3) },
  { id: 'audio-in-0', name: 'Stage Mic (Input)', type: 'live_input', path: 'audio-in-0' },
  { id: 'dmx-stat-1', name: 'Warm Wash (Static)', type: 'dmx_static', path: 'dmx-stat-1', duration: 10, dmxActiveChannels: [0, 1], dmxStaticValues: { '0': 180, '1': 40 } },
  {
    id: 'dmx-seq-1',
    name: 'Chase',
    type: 'dmx_sequence',
    path: 'dmx-seq-1',
    duration: 4,
    dmxActiveChannels: [2],
    dmxSequenceData: Array.from({ length: 177 }, (_, i) => ({ timeMs: i * 22.727272727272727, vals: { '2': Math.round(127 + 127 * Math.sin(i / 9)) } })),
  },
  { id: 'media_1', name: 'Cue GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/go', args: [] } },
];

const cues = [
  { id: 'a1', mediaId: 'song', type: 'audio', startTimeSeconds: 0.5, durationSeconds: 8, trackLayer: 0, settings: { volume: 140, eq_enabled: true } },
  { id: 'a2', mediaId: 'fx', type: 'audio', startTimeSeconds: 5, durationSeconds: 6, trackLayer: 1, settings: { gate_enabled: true, comp_enabled: true } },
  { id: 'a3', mediaId: 'song', type: 'audio', startTimeSeconds: 9.5, durationSeconds: 3, trackLayer: 0, mediaOffsetSeconds: 4, isEnabled: false },
  { id: 'a4', mediaId: 'removed', type: 'audio', startTimeSeconds: 13, durationSeconds: 3, trackLayer: 0 },
  { id: 'l1', mediaId: 'audio-in-0', type: 'audio', startTimeSeconds: 12, durationSeconds: 4, trackLayer: 1 },
  { id: 'd1', mediaId: 'dmx-stat-1', type: 'dmx', startTimeSeconds: 0, durationSeconds: 6, trackLayer: 0 },
  { id: 'd2', mediaId: 'dmx-seq-1', type: 'dmx', startTimeSeconds: 6.5, durationSeconds: 4, trackLayer: 0 },
  { id: 'o1', mediaId: 'media_1', type: 'osc', startTimeSeconds: 2, durationSeconds: 1, trackLayer: 0 },
  { id: 'o2', mediaId: 'media_1', type: 'osc', startTimeSeconds: 7.25, durationSeconds: 1, trackLayer: 0 },
];

for (const [width, height] of [
  [1440, 900],
  [800, 600],
] as const) {
  test(`the editor at ${width} × ${height}`, async ({ page, core }) => {
    await page.setViewportSize({ width, height });
    await openApp(page, core);
    await openEditorOn(page, { media, cues, frameworks: ['audio', 'dmx', 'osc', 'video'] });
    await page.getByTestId('library-dmx').getByRole('button', { name: 'DMX', exact: true }).click();
    await page.getByRole('button', { name: 'DMX Records' }).click();
    await page.getByRole('button', { name: 'Live Inputs' }).click();
    await page.locator('[data-cue-id="a2"]').click({ position: { x: 40, y: 30 } });
    await page.getByTestId('timeline').evaluate((el) => el.scrollTo(0, 0));
    await page.getByTestId('ruler').click({ position: { x: 192 + 330, y: 10 } });
    // The inspector slides in: once it is open, wait for its transition to end.
    await expect(page.getByTestId('inspector')).toHaveClass(/is-open/);
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
    await page.screenshot({ path: `test-results/editor-screens/editor-${width}x${height}.png` });

    // Everything the editor needs stays on screen.
    for (const id of ['transport', 'library', 'timeline', 'inspector', 'play-pause', 'time-display']) {
      const box = (await page.getByTestId(id).boundingBox())!;
      expect(box.x + box.width, id).toBeLessThanOrEqual(width + 0.5);
      expect(box.y + box.height, id).toBeLessThanOrEqual(height + 0.5);
    }
    await expect(page.getByTestId('time-display')).toHaveText('00:03.30');

    // The cue menu and the library's menu.
    await page.locator('[data-cue-id="d2"]').click({ button: 'right', position: { x: 30, y: 30 } });
    await expect(page.getByTestId('context-menu')).toContainText('Disable Track');
    await page.screenshot({ path: `test-results/editor-screens/editor-menu-${width}x${height}.png` });
    await page.keyboard.press('Escape');
  });
}
