// Screenshots of the main window's screens at 800 × 600 and 1440 × 900, into
// the temporary folder's orbelune-screens (or ORB_SCREENS). Nothing is asserted beyond reaching
// each screen; the pictures are for looking at.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../e2e/fixtures';

const OUT = process.env.ORB_SCREENS || join(tmpdir(), 'orbelune-screens');
const SIZES = [
  { name: '800x600', width: 800, height: 600 },
  { name: '1440x900', width: 1440, height: 900 },
];

async function seed(page: Page) {
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    // Loosely typed: the records are written out plainly here.
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    const a = m.actions;
    dispatch(a.addMediaFile, { id: 'song', name: 'Intro.wav', type: 'audio', path: '/a/Intro.wav', duration: 42, waveform: [] });
    dispatch(a.addMediaFile, { id: 'dmx-stat-1', name: 'Wash (Static)', type: 'dmx_static', path: 'dmx-stat-1', duration: 10, dmxActiveChannels: [0], dmxStaticValues: { '0': 255 } });
    dispatch(a.addList, { id: 'l1', name: 'Pre-Show', type: 'ordered', nodes: [] });
    dispatch(a.addList, { id: 'l2', name: 'Stingers & Effects', type: 'unordered', nodes: [] });
    const cue = (id: string, mediaId: string, type: string, start: number, duration: number) => ({ id, mediaId, type, startTimeSeconds: start, durationSeconds: duration, trackLayer: 0 });
    dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's1', type: 'audio', name: 'Walk-in Music', cues: [cue('c1', 'song', 'audio', 0, 42)], isLooping: true } });
    dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's2', type: 'audio', name: 'House Lights Down', cues: [cue('c2', 'dmx-stat-1', 'dmx', 0, 8.5), cue('c3', 'm', 'osc', 1, 1)] } });
    dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's3', type: 'audio', name: 'Opening', cues: [] } });
    dispatch(a.addNodeToList, { listId: 'l2', scene: { id: 's4', type: 'audio', name: 'Applause', cues: [cue('c4', 'song', 'audio', 0, 12.25), cue('c5', 'dmx-stat-1', 'dmx', 0, 4)] } });
    dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
    dispatch(a.setCapabilityEnabled, { framework: 'dmx', enabled: true });
    dispatch(a.setCapabilityEnabled, { framework: 'osc', enabled: true });
    dispatch(a.setCapabilityEnabled, { framework: 'midi', enabled: true });
    dispatch(a.updateAudioConfig, { auxOutputs: [null, null] });
  });
}

for (const size of SIZES) {
  test(`screens at ${size.name}`, async ({ page, core }) => {
    mkdirSync(OUT, { recursive: true });
    const shot = (name: string) => page.screenshot({ path: join(OUT, `${size.name}-${name}.png`) });
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.evaluate(() => 0).catch(() => {});
    await page.goto(core.url);
    await expect(page.getByTestId('welcome-screen')).toBeVisible();
    // Recent projects to show.
    await page.evaluate(() => {
      const m = window.__orbeluneModel!;
      (m.lifecycle.state as unknown as { setState(s: object): void }).setState({
        recentFiles: ['/Users/ana/shows/tour/Summer Tour.orbld', '/Users/ana/shows/Gala Night.orbld', '/Users/ana/shows/Gala Night.orblp', 'C:\\Shows\\Festival.orbld'],
      });
    });
    await shot('welcome');

    await page.getByRole('button', { name: 'Create New Project' }).click();
    await expect(page.getByTestId('patch-setup')).toBeVisible();
    await seed(page);
    await shot('patch-frameworks');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'Audio' }).click();
    await page.getByRole('button', { name: 'Master Output' }).click();
    await shot('patch-audio');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'Lighting' }).click();
    await shot('patch-lighting');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'OSC' }).click();
    await shot('patch-osc');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'MIDI' }).click();
    await page.getByRole('button', { name: 'Hardware Device' }).click();
    await page.getByRole('option', { name: /MIDI/ }).click();
    await shot('patch-midi');
    await page.getByRole('button', { name: 'Confirm' }).click();

    await expect(page.getByTestId('scene-canvas')).toBeVisible();
    await shot('canvas');
    await page.getByRole('button', { name: 'List menu' }).first().click();
    await shot('canvas-list-menu');
    await page.getByRole('button', { name: 'List menu' }).first().click();
    await page.getByRole('button', { name: 'Add New List' }).click();
    await page.getByText('Ordered List', { exact: true }).click();
    await page.getByLabel('List Name').fill('Act Two');
    await shot('list-dialog');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'File' }).click();
    await shot('file-menu');
    await page.getByRole('button', { name: 'View' }).click();
    await page.getByRole('menuitem', { name: 'Snapping' }).hover();
    await shot('view-menu');
    await page.getByRole('menuitem', { name: 'Diagnostics Console...' }).click();
    await expect(page.getByTestId('diagnostics-console')).toBeVisible();
    await shot('console');
    await page.getByRole('button', { name: 'Close' }).click();

    await page.getByRole('tab', { name: 'Dashboards' }).click();
    await shot('dashboards');

    // The empty canvas of a fresh project.
    await page.evaluate(() => {
      const m = window.__orbeluneModel!;
      m.documents.getState().dispatch(m.actions.replaceDocument as never, { ...m.documents.getState().doc, lists: [] });
    });
    await page.getByRole('tab', { name: 'Scenes' }).click();
    await shot('canvas-empty');
  });
}
