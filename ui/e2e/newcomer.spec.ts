import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { freeUdpPort, openApp, openEditorOn, openSection } from './editorSupport';
import { answerPathDialog, fileMenu, lifecycle } from './mainWindowSupport';
import { startServer, type CoreServer } from './server';
import { withoutTimestamp } from './savedText';

// What a new user meets first, in browser mode at 1440 × 900: restoring after
// a crash, silent playback, the unsaved mark, the patch's first choices and
// the menus. Each view touched is photographed into test-results/newcomer/ for
// a look.

// Each test walks several views; on a loaded machine that takes longer than the default.
test.describe.configure({ timeout: 90_000 });

const SIZE = { width: 1440, height: 900 };
const shot = (page: Page, name: string) => page.screenshot({ path: `test-results/newcomer/${name}.png` });

const RECOVERY_DIR = (home: string) => join(home, 'data', 'design.orbelune.app', 'recovery');
const recoveryTexts = (home: string) =>
  existsSync(RECOVERY_DIR(home))
    ? readdirSync(RECOVERY_DIR(home))
        .filter((f) => f.endsWith('.orbrecover'))
        .map((f) => readFileSync(join(RECOVERY_DIR(home), f), 'utf8'))
    : [];
const sceneNames = (text: string) => (JSON.parse(text) as { lists: { nodes: { name: string }[] }[] }).lists.flatMap((l) => l.nodes.map((n) => n.name));

/** Adds a scene through the canvas; the editor opens on it, and the way back leads to the canvas again. */
async function addScene(page: Page, name: string) {
  await page.getByTestId('scene-list').getByRole('button', { name: 'Add Scene' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create New Scene' });
  await dialog.getByLabel('Scene Name').fill(name);
  await dialog.getByRole('button', { name: 'Create & Edit Scene' }).click();
  await expect(page.getByTestId('editor-scene-name')).toHaveText(name);
  await page.getByRole('button', { name: 'Back to Scenes' }).click();
  await expect(page.getByTestId('scene-canvas')).toBeVisible();
}

test('restored work after a SIGKILL opens on its scenes, unsaved, survives the next open and saves to its own file', async ({ browser }) => {
  test.setTimeout(180_000);
  let core: CoreServer = await startServer();
  const home = core.home;
  const path = join(home, 'Crash.orbld');
  try {
    let page = await browser.newPage({ viewport: SIZE });
    await openApp(page, core);
    await page.getByRole('button', { name: /Create New Project/ }).click();
    await page.getByRole('button', { name: 'Confirm' }).click();
    await page.getByTestId('scene-canvas').getByRole('button', { name: /Add Scene list/ }).click();
    const listDialog = page.getByRole('dialog', { name: 'Create Scene List' });
    await listDialog.getByRole('button', { name: /^Ordered List/ }).click();
    await listDialog.getByLabel('List Name').fill('Act One');
    await listDialog.getByLabel('List Name').press('Enter');
    await addScene(page, 'Intro');
    // A new project with an edit: unsaved, and said so in the header and the title.
    await expect(page.getByTestId('unsaved-mark')).toBeVisible();
    await expect(page).toHaveTitle('\u25cf Untitled \u2014 Orbelune Design');

    await page.keyboard.press('Control+s');
    await answerPathDialog(page, path);
    await expect(page.getByTestId('current-file')).toHaveText('Crash');
    await expect(page.getByTestId('unsaved-mark')).toHaveCount(0);
    await expect(page).toHaveTitle('Crash \u2014 Orbelune Design');

    // The unsaved edit: a second scene, in the recovery file once the edits settle.
    await addScene(page, 'Encore');
    await expect(page.getByTestId('unsaved-mark')).toBeVisible();
    await expect(page).toHaveTitle('\u25cf Crash \u2014 Orbelune Design');
    await shot(page, 'unsaved-mark');
    await expect.poll(() => recoveryTexts(home).some((t) => t.includes('"Encore"')), { timeout: 20_000 }).toBe(true);
    const unsaved = withoutTimestamp(await page.evaluate(() => window.__orbeluneModel!.documentText()));
    expect(sceneNames(readFileSync(path, 'utf8'))).toEqual(['Intro']);

    await core.kill();
    await page.close();
    core = await startServer({ home });
    page = await browser.newPage({ viewport: SIZE });
    await openApp(page, core);
    const question = page.getByRole('alertdialog', { name: 'Recover Unsaved Work' });
    await expect(question).toContainText(path);
    await shot(page, 'recovery-question');
    await question.getByRole('button', { name: 'Restore' }).click();

    // Shown as an opened project is: the canvas with both scenes, the file named and marked unsaved.
    const canvas = page.getByTestId('scene-canvas');
    await expect(canvas).toBeVisible();
    await expect(page.getByRole('tab', { name: 'Scenes' })).toHaveAttribute('aria-selected', 'true');
    await expect(canvas.getByTestId('scene-button')).toHaveText([/Intro/, /Encore/]);
    await expect(page.getByTestId('current-file')).toHaveText('Crash');
    await expect(page.getByTestId('unsaved-mark')).toBeVisible();
    await expect(page).toHaveTitle('\u25cf Crash \u2014 Orbelune Design');
    await shot(page, 'restored');
    expect(await lifecycle(page)).toMatchObject({ currentFile: path, isDirty: true });

    // The next ordinary step, opening the project again, asks first; Cancel keeps the restored work.
    await fileMenu(page, 'Crash.orbld');
    const unsavedQuestion = page.getByRole('alertdialog', { name: 'Unsaved Changes' });
    await unsavedQuestion.getByRole('button', { name: 'Cancel' }).click();
    await expect(canvas.getByTestId('scene-button')).toHaveText([/Intro/, /Encore/]);

    // Save writes the restored work to the project's own file.
    await page.keyboard.press('Control+s');
    await expect(page.getByTestId('unsaved-mark')).toHaveCount(0);
    await expect(page).toHaveTitle('Crash \u2014 Orbelune Design');
    const saved = readFileSync(path, 'utf8');
    expect(sceneNames(saved)).toEqual(['Intro', 'Encore']);
    expect(withoutTimestamp(saved)).toBe(unsaved);
    await expect.poll(() => recoveryTexts(home)).toEqual([]);
    await page.close();
  } finally {
    await core.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

const song = { id: 'song', name: 'Overture.wav', type: 'audio', path: '/show/Overture.wav', duration: 12, waveform: Array.from({ length: 600 }, (_, i) => 0.3 + 0.5 * Math.abs(Math.sin(i / 17))) };
const look = { id: 'dmx-stat-1', name: 'Warm Wash (Static)', type: 'dmx_static', path: 'dmx-stat-1', duration: 10, dmxActiveChannels: [0], dmxStaticValues: { '0': 180 } };

test('silent playback says why beside the transport and leads to the audio page of patch setup', async ({ page, core }) => {
  await page.setViewportSize(SIZE);
  await openApp(page, core);
  await openEditorOn(page, {
    media: [song, look],
    frameworks: ['audio', 'dmx'],
    cues: [
      { id: 'a1', mediaId: 'song', type: 'audio', startTimeSeconds: 0, durationSeconds: 8, trackLayer: 0 },
      { id: 'd1', mediaId: 'dmx-stat-1', type: 'dmx', startTimeSeconds: 0, durationSeconds: 4, trackLayer: 0 },
    ],
  });
  const gaps = page.getByTestId('output-gap');
  await expect(gaps).toHaveText(['No audio output patchedPatch Setup \u25b8 Audio', 'No DMX output patchedPatch Setup \u25b8 Lighting']);
  await page.getByTestId('play-pause').click();
  await expect(page.getByTestId('time-display')).not.toHaveText('00:00.00');
  await expect(gaps).toHaveCount(2);
  await shot(page, 'editor-silent-playback');
  await page.getByTestId('play-pause').click();

  await gaps.first().getByRole('button').click();
  const patch = page.getByTestId('patch-setup');
  await expect(patch.getByRole('heading', { name: 'Audio Configuration' })).toBeVisible();
  await shot(page, 'patch-audio-from-transport');
  await patch.getByRole('button', { name: 'Confirm' }).click();
  // Patched, the audio note goes; the lighting one stays until its output is chosen.
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.updateAudioConfig, { masterOutput: 'audio-out-0' });
  });
  await expect(gaps).toHaveText(['No DMX output patchedPatch Setup \u25b8 Lighting']);
});

test('Art-Net asks for its interface before anything is sent, and its destination placeholder shows whole', async ({ page, core }) => {
  await page.setViewportSize(SIZE);
  await openApp(page, core);
  await dispatchFrameworks(page, ['dmx']);
  await fileMenu(page, 'Patch Setup...');
  const patch = page.getByTestId('patch-setup');
  await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'Lighting' }).click();
  await patch.getByRole('button', { name: 'Master DMX Output' }).click();
  await patch.getByRole('option', { name: 'Art-Net' }).click();
  const settings = patch.getByTestId('network-output');
  await expect(settings.getByTestId('interface-needed')).toBeVisible();
  await expect(settings.getByLabel('Interface')).toHaveValue('');
  await expect(settings.getByRole('option', { name: 'Choose an interface…' })).toHaveCount(1);
  await expect(patch.getByRole('alert')).toHaveCount(0);
  // The placeholder fits its field.
  const fits = await settings.getByLabel('Destination').evaluate((el) => {
    const input = el as HTMLInputElement;
    const style = getComputedStyle(input);
    const ctx = document.createElement('canvas').getContext('2d')!;
    ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { text: input.placeholder, fits: ctx.measureText(input.placeholder).width <= room };
  });
  expect(fits).toEqual({ text: 'Empty: broadcast', fits: true });
  await shot(page, 'patch-lighting-artnet');
  // A destination is enough to send to (loopback here): the note goes, and no error comes.
  await settings.getByLabel('Destination').fill('127.0.0.1');
  await settings.getByLabel('Destination').press('Enter');
  await expect(settings.getByTestId('interface-needed')).toHaveCount(0);
  await expect(settings.getByRole('option', { name: "The system's choice" })).toHaveCount(1);
});

async function dispatchFrameworks(page: Page, frameworks: string[]) {
  await page.evaluate((list) => {
    const m = window.__orbeluneModel!;
    for (const framework of list) m.documents.getState().dispatch(m.actions.setCapabilityEnabled, { framework, enabled: true });
  }, frameworks);
}

test('the menus show Ctrl shortcuts off macOS and name dashboard buttons in their undo steps', async ({ page, core }) => {
  await page.setViewportSize(SIZE);
  await openApp(page, core);
  await page.getByRole('button', { name: 'File', exact: true }).click();
  const file = page.getByRole('menu', { name: 'File' });
  await expect(file.locator('.orb-menu__hint')).toHaveText(['Ctrl+O', 'Ctrl+S', 'Ctrl+Shift+S']);
  await shot(page, 'menu-file');
  await page.keyboard.press('Escape');
  await page.mouse.click(700, 600);

  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.addWidget, { id: 'w1', type: 'button', x: 10, y: 10, width: 20, height: 20, linkedNodeId: null, label: 'GO', color: 'blue' });
    m.documents.getState().dispatch(m.actions.updateWidget, { id: 'w1', fields: { label: 'Start' } });
  });
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await expect(page.getByTestId('menu-undo')).toContainText('Undo Change Button');
  await expect(page.getByTestId('menu-undo')).toContainText('Ctrl+Z');
  await expect(page.getByTestId('menu-redo')).toContainText('Ctrl+Shift+Z');
  await shot(page, 'menu-edit');
  await page.getByTestId('menu-undo').click();
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await expect(page.getByTestId('menu-redo')).toContainText('Redo Change Button');
});

test('the OSC page says whether anything listens on the receive port', async ({ page, core }) => {
  await page.setViewportSize(SIZE);
  await openApp(page, core);
  await dispatchFrameworks(page, ['osc']);
  await fileMenu(page, 'Patch Setup...');
  const patch = page.getByTestId('patch-setup');
  await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'OSC' }).click();
  await expect(patch.getByTestId('receive-note')).toHaveText(/^Not listening/);
  await expect(patch.getByTestId('osc-input-off')).toHaveText('Off: OSC messages are not received');
  await shot(page, 'patch-osc-off');

  // Trigger input on a free port, with the receive port set to the same: now it listens there.
  const port = String(await freeUdpPort());
  await patch.getByLabel('Receive Port').fill(port);
  await patch.getByTestId('osc-input-port').fill(port);
  await patch.getByTestId('osc-input-address').selectOption('127.0.0.1');
  await patch.getByTestId('osc-input-on').check();
  await expect(patch.getByTestId('receive-note')).toHaveText('Listening for inbound OSC');
  await expect(patch.getByTestId('osc-input-off')).toHaveCount(0);
  await shot(page, 'patch-osc-listening');
  await patch.getByTestId('osc-input-on').uncheck();
  await expect(patch.getByTestId('receive-note')).toHaveText(/^Not listening/);
});

test('the page loads without a missing favicon', async ({ page, core }) => {
  const missing: string[] = [];
  page.on('response', (r) => {
    if (r.status() === 404) missing.push(r.url());
  });
  await openApp(page, core);
  const icon = await page.locator('link[rel="icon"]').getAttribute('href');
  expect(icon).toMatch(/\.svg$/);
  const answer = await page.evaluate(async (href) => {
    const r = await fetch(href!);
    return { status: r.status, type: r.headers.get('content-type') };
  }, icon);
  expect(answer).toEqual({ status: 200, type: 'image/svg+xml' });
  expect(missing).toEqual([]);
});

test('the timeline and the equaliser keep names and labels readable', async ({ page, core }) => {
  await page.setViewportSize(SIZE);
  await openApp(page, core);
  const bad = { id: 'media_bad', name: 'Cue with a bad address', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: 'go now', args: [] } };
  const good = { id: 'media_go', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/go', args: [] } };
  await openEditorOn(page, {
    media: [song, bad, good],
    frameworks: ['audio', 'osc'],
    cues: [
      { id: 'a1', mediaId: 'song', type: 'audio', startTimeSeconds: 0.5, durationSeconds: 8, trackLayer: 0, settings: { fade_in: 1.5, fade_out: 2, eq_enabled: true, eq: { mid: { freq: 4300, gain: 6 } } } },
      { id: 'a2', mediaId: 'removed', type: 'audio', startTimeSeconds: 9, durationSeconds: 3, trackLayer: 0 },
      { id: 'o1', mediaId: 'media_bad', type: 'osc', startTimeSeconds: 2, durationSeconds: 1, trackLayer: 0 },
      { id: 'o2', mediaId: 'media_go', type: 'osc', startTimeSeconds: 4, durationSeconds: 1, trackLayer: 0 },
      { id: 'o3', mediaId: 'gone', type: 'osc', startTimeSeconds: 6, durationSeconds: 1, trackLayer: 0 },
    ],
  });
  await expect(page.locator('[data-cue-id="o1"]')).toHaveClass(/is-bad-address/);
  await expect(page.locator('[data-cue-id="o3"]')).toHaveClass(/is-missing/);
  // The name lies above the fade-in handle and its shading.
  const clip = page.locator('[data-cue-id="a1"]');
  await clip.click({ position: { x: 200, y: 40 } });
  const name = clip.locator('.orb-ed-cue__name');
  const [nameBox, handleBox] = await Promise.all([name.boundingBox(), clip.getByTestId('fade-handle-in').boundingBox()]);
  expect(await name.evaluate((el) => Number(getComputedStyle(el).zIndex))).toBeGreaterThan(
    await clip.getByTestId('fade-handle-in').evaluate((el) => Number(getComputedStyle(el).zIndex)),
  );
  expect(nameBox!.width).toBeGreaterThan(0);
  expect(handleBox!.width).toBeGreaterThan(0);

  await openSection(page, 'eq');
  const labels = page.getByTestId('eq-editor').locator('.orb-ed-eq__bands span');
  await expect(labels).toHaveText(['100Hz', '4.3k', '5.0k']);
  const [mid, high, graph] = await Promise.all([labels.nth(1).boundingBox(), labels.nth(2).boundingBox(), page.getByTestId('eq-graph').boundingBox()]);
  expect(mid!.x + mid!.width).toBeLessThanOrEqual(high!.x);
  expect(high!.x + high!.width).toBeLessThanOrEqual(graph!.x + graph!.width + 0.5);
  expect(high!.y + high!.height).toBeLessThanOrEqual(graph!.y);
  await page.getByTestId('eq-editor').scrollIntoViewIfNeeded();
  await shot(page, 'editor-timeline-eq');
  await page.getByTestId('eq-editor').screenshot({ path: 'test-results/newcomer/eq-editor.png' });
  await page.getByTestId('timeline').screenshot({ path: 'test-results/newcomer/timeline.png' });
});
