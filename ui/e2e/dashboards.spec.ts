import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { analyseCapture, captureSink, dragTo, expect, freeUdpPort, makeTone, openApp, oscReceiver, SINK_NAME, test } from './editorSupport';

// Show time in the real UI against the real core in browser mode: a dashboard
// built by hand, played in the Play Show window into a private PulseAudio null
// sink and an OSC receiver, and stopped again.

type Loose = (action: unknown, payload: unknown) => void;

/** Create New Project from the welcome screen, with the patch as it comes. */
async function newProject(page: Page) {
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
}

/** A new project with two scenes: "Opening" (a short tone and an OSC message at 0) and "Long" (a long tone). */
async function seedShow(page: Page, files: { short: string; long: string }, oscPort: number) {
  await newProject(page);
  await page.evaluate(
    async ({ files, oscPort, sink }) => {
      const devices = (await window.__orbeluneBridge!.invoke('get_available_hardware')) as { id: string; name: string }[];
      const out = devices.find((d) => d.name === sink && d.id.startsWith('audio-out'))!;
      const m = window.__orbeluneModel!;
      const dispatch = m.documents.getState().dispatch as Loose;
      const a = m.actions;
      dispatch(a.setPatch, { framework: 'audio', deviceId: out.id });
      dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
      dispatch(a.addMediaFile, { id: 'short', name: 'short.wav', type: 'audio', path: files.short, duration: 1.5 });
      dispatch(a.addMediaFile, { id: 'long', name: 'long.wav', type: 'audio', path: files.long, duration: 20 });
      dispatch(a.addMediaFile, { id: 'media_1', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/orb/go', args: [{ type: 'int', value: 7 }] } });
      const cue = (id: string, mediaId: string, type: string, duration: number) => ({ id, mediaId, type, startTimeSeconds: 0, durationSeconds: duration, trackLayer: 0 });
      dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
      dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's-open', type: 'audio', name: 'Opening', cues: [cue('c1', 'short', 'audio', 1.5), cue('c2', 'media_1', 'osc', 0.1)] } });
      dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's-long', type: 'audio', name: 'Long', cues: [cue('c3', 'long', 'audio', 20)] } });
      // Decoded before the show, as opening a project does.
      await window.__orbeluneBridge!.invoke('analyze_audio_file', { path: files.short, id: 'short' });
      await window.__orbeluneBridge!.invoke('analyze_audio_file', { path: files.long, id: 'long' });
    },
    { files, oscPort, sink: SINK_NAME },
  );
}

const widgets = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.widgets as unknown as Record<string, unknown>[]);

async function centre(page: Page, selector: string) {
  const box = (await page.locator(selector).boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('build a dashboard by hand, play it, press a button three times, hear it, and stop the show', async ({ page, audioCore }) => {
  test.setTimeout(90_000);
  const { core, pulse } = audioCore;
  const files = { short: makeTone(join(core.home, 'short.wav'), 1.5, 440), long: makeTone(join(core.home, 'long.wav'), 20, 660) };
  const port = await freeUdpPort();
  const receiver = oscReceiver(port);
  try {
    await receiver.ready;
    await page.setViewportSize({ width: 1440, height: 900 });
    await openApp(page, core);
    await seedShow(page, files, port);

    // Not set up: the form, and no Play Show yet.
    await page.getByRole('tab', { name: 'Dashboards' }).click();
    await expect(page.getByRole('button', { name: 'Play Show' })).toBeDisabled();
    await page.getByLabel('Dashboard Name').fill('Front of House');
    await page.getByRole('radio', { name: '4:3 Standard' }).click();
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await expect(page.getByTestId('dashboard-status')).toHaveText('Dashboard Builder Ready');
    await expect(page.getByTestId('dashboard-canvas')).toHaveAttribute('data-size', '4:3');

    // A scene dropped on the empty canvas becomes an emerald 12 × 16 button at the pointer.
    const canvas = (await page.getByTestId('dashboard-canvas').boundingBox())!;
    const opening = await centre(page, '[data-scene-id="s-open"]');
    await dragTo(page, opening, { x: canvas.x + canvas.width * 0.1, y: canvas.y + canvas.height * 0.2 });
    await expect(page.getByTestId('dashboard-status')).toHaveText('SUCCESS: Created button for Scene!');
    const [made] = await widgets(page);
    expect(made).toMatchObject({ type: 'button', width: 12, height: 16, linkedNodeId: 's-open', label: 'Opening', color: 'emerald' });
    expect(made.x as number).toBeCloseTo(10, 0);
    expect(made.y as number).toBeCloseTo(20, 0);
    await expect(page.getByTestId('button-inspector')).toBeVisible();

    // The Button tool draws a grey "New Button"; a scene dropped on it relinks and renames it.
    await page.getByRole('button', { name: 'Button', exact: true }).click();
    await dragTo(page, { x: canvas.x + canvas.width * 0.5, y: canvas.y + canvas.height * 0.5 }, { x: canvas.x + canvas.width * 0.7, y: canvas.y + canvas.height * 0.8 });
    await expect(page.getByRole('button', { name: 'Select', exact: true })).toHaveAttribute('aria-pressed', 'true');
    let all = await widgets(page);
    expect(all).toHaveLength(2);
    expect(all[1]).toMatchObject({ label: 'New Button', color: 'zinc', linkedNodeId: null });
    const drawn = `[data-widget-id="${all[1].id as string}"]`;
    await dragTo(page, await centre(page, '[data-scene-id="s-long"]'), await centre(page, drawn));
    await expect(page.getByTestId('dashboard-status')).toHaveText('SUCCESS: Linked Scene to button!');
    all = await widgets(page);
    expect(all[1]).toMatchObject({ label: 'Long', linkedNodeId: 's-long', color: 'zinc' });
    await expect(page.locator(drawn)).toContainText('LONG');

    // Play Show: a second window with the snapshot, drawn in play mode.
    const [play] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
    await expect(play.getByTestId('play-dashboard')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Stop Show' })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Panic' })).toBeVisible();
    const openingButton = play.locator(`[data-widget-id="${made.id as string}"]`);
    await expect(openingButton).toContainText('OPENING');

    // Three presses: three runs, the button active until the last has ended.
    const capture = captureSink(pulse);
    await capture.started;
    const at = await centre(play, `[data-widget-id="${made.id as string}"]`);
    for (let i = 0; i < 3; i++) {
      await play.mouse.move(at.x, at.y);
      await play.mouse.down();
      await play.mouse.up();
      await play.waitForTimeout(250);
    }
    expect(await play.evaluate(() => window.__orbeluneModel!.showEngine.activeRuns.length)).toBe(3);
    await expect(openingButton).toHaveAttribute('data-active', 'true');
    await expect.poll(() => receiver.lines.length, { timeout: 5000 }).toBe(3);
    for (const line of receiver.lines) expect(line.text).toMatch(/ \/orb\/go i 7$/);
    await expect(openingButton).toHaveAttribute('data-active', 'false', { timeout: 5000 });
    const heard = analyseCapture(await capture.stop());
    expect(heard.peakRms).toBeGreaterThan(3000);
    expect(heard.frequency).toBeGreaterThan(420);
    expect(heard.frequency).toBeLessThan(460);

    // The main window's document changes: the builder says the window plays an earlier version.
    await expect(page.getByTestId('stale-snapshot')).toHaveCount(0);
    await page.getByTestId('dashboard-name').click();
    await page.getByLabel('Dashboard name').fill('Front of House (late)');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('stale-snapshot')).toBeVisible();

    // The long scene sounds until Stop Show: the window closes and the sink falls silent.
    await play.locator(drawn).click();
    await play.waitForTimeout(800);
    await page.getByRole('button', { name: 'Stop Show' }).click();
    await expect.poll(() => play.isClosed()).toBe(true);
    await expect(page.getByRole('button', { name: 'Play Show' })).toBeEnabled();
    await expect(page.getByTestId('stale-snapshot')).toHaveCount(0);
    await page.waitForTimeout(300);
    const after = captureSink(pulse);
    await after.started;
    await page.waitForTimeout(700);
    expect(analyseCapture(await after.stop()).peakRms).toBeLessThan(50);
  } finally {
    receiver.stop();
  }
});

test('Escape once only warns; twice in a row ends the show and closes the window; the panic stop reaches it', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const files = { short: makeTone(join(core.home, 'short2.wav'), 1.5, 440), long: makeTone(join(core.home, 'long2.wav'), 20, 660) };
  await openApp(page, core);
  await seedShow(page, files, await freeUdpPort());
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as Loose;
    dispatch(m.actions.updateConfig, { name: 'Gala', isInitialized: true });
    dispatch(m.actions.addWidget, { id: 'b-long', type: 'button', x: 10, y: 10, width: 30, height: 30, linkedNodeId: 's-long', label: 'Long', color: 'rose' });
  });
  await page.getByRole('tab', { name: 'Dashboards' }).click();

  const open = async () => {
    const [play] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
    await expect(play.getByTestId('play-dashboard')).toBeVisible();
    return play;
  };
  const loud = async () => {
    const c = captureSink(pulse);
    await c.started;
    await page.waitForTimeout(500);
    return analyseCapture(await c.stop()).peakRms;
  };

  // The panic stop from the main window: every run ends and the sound stops; the window stays.
  let play = await open();
  await play.locator('[data-widget-id="b-long"]').click();
  await expect(play.locator('[data-widget-id="b-long"]')).toHaveAttribute('data-active', 'true');
  expect(await loud()).toBeGreaterThan(3000);
  await page.getByRole('button', { name: 'Panic' }).click();
  await expect(play.locator('[data-widget-id="b-long"]')).toHaveAttribute('data-active', 'false');
  await page.waitForTimeout(300);
  expect(await loud()).toBeLessThan(50);
  expect(play.isClosed()).toBe(false);

  // One Escape: the overlay asks for a second one, and the show goes on.
  await play.locator('[data-widget-id="b-long"]').click();
  await play.keyboard.press('Escape');
  await expect(play.getByTestId('play-overlay')).toContainText('Press ESC again to stop the show');
  await play.waitForTimeout(1600);
  await expect(play.getByTestId('play-overlay')).toContainText('Press ESC twice to exit');
  expect(play.isClosed()).toBe(false);
  expect(await loud()).toBeGreaterThan(3000);

  // Twice: the show ends and the window closes; the main window notices.
  await play.keyboard.press('Escape');
  // The window closes on the second key down, which may not get its answer back.
  await play.keyboard.down('Escape').catch(() => {});
  await expect.poll(() => play.isClosed()).toBe(true);
  await expect(page.getByRole('button', { name: 'Play Show' })).toBeVisible();
  await page.waitForTimeout(300);
  expect(await loud()).toBeLessThan(50);

  // A second Play Show while one is open finds the open one instead of making another.
  play = await open();
  await page.evaluate(() => window.__orbeluneShell!.windows.create({ label: 'play-show-window', url: '/?window=play-show', title: 'x', width: 10, height: 10, center: true }).catch((e: unknown) => String(e))).then((r) => expect(String(r)).toContain('already exists'));
  await page.getByRole('button', { name: 'Stop Show' }).click();
  await expect.poll(() => play.isClosed()).toBe(true);
});

test('bad input: broken geometry, deleted scenes and an unreadable snapshot', async ({ page, audioCore }) => {
  const { core } = audioCore;
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await openApp(page, core);
  await newProject(page);
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as Loose;
    dispatch(m.actions.updateConfig, { name: 'Odd', isInitialized: true });
    dispatch(m.actions.addWidget, { id: 'far', type: 'button', x: 1e9, y: -1e9, width: 1e9, height: -4, linkedNodeId: 'gone', label: 'Far', color: 'amber' });
    dispatch(m.actions.addWidget, { id: 'bare', type: 'button', linkedNodeId: null, label: '', color: 'cyan' });
  });
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  // Drawn within reach, stored as they are.
  await expect(page.locator('[data-widget-id="far"]')).toHaveCSS('left', /px$/);
  const far = await page.locator('[data-widget-id="far"]').evaluate((el) => el.getAttribute('style'));
  expect(far).toContain('left: 200%');
  await expect(page.locator('[data-widget-id="bare"]')).toContainText('BUTTON');
  expect(await page.evaluate(() => (window.__orbeluneModel!.documents.getState().doc.widgets[0] as unknown as { x: number }).x)).toBe(1e9);

  // A button of a deleted scene starts nothing and throws nothing.
  const [play] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
  const warnings: string[] = [];
  play.on('console', (m) => warnings.push(m.text()));
  play.on('pageerror', (e) => errors.push(String(e)));
  await expect(play.getByTestId('play-dashboard')).toBeVisible();
  await play.evaluate(() => window.__orbeluneModel!.showEngine.triggerScene('gone'));
  await expect.poll(() => warnings.some((w) => w.includes('Failed to compile scene'))).toBe(true);
  expect(await play.evaluate(() => window.__orbeluneModel!.showEngine.activeRuns.length)).toBe(0);
  await page.getByRole('button', { name: 'Stop Show' }).click();
  await expect.poll(() => play.isClosed()).toBe(true);

  // An unreadable snapshot: the Play Show window says so and shows the New Dashboard form.
  await page.evaluate(() => window.__orbeluneBridge!.invoke('shell:store_set', { key: 'orbelune_play_show_snapshot', value: '{"version": "1.0.0", "widgets": 5' }));
  const context = page.context();
  const broken = await context.newPage();
  const logged: string[] = [];
  broken.on('console', (m) => logged.push(m.text()));
  await broken.goto(`${core.origin}/?window=play-show&token=${core.token}`);
  await expect(broken.getByTestId('new-dashboard')).toBeVisible();
  expect(logged.some((l) => l.includes('Failed to load play show snapshot'))).toBe(true);
  await broken.close();
  expect(errors).toEqual([]);
});

test('builder gestures: a grid-snapped move, a resize from the handle, zoom with Ctrl+wheel, pan with Shift-drag and the middle button', async ({ page, audioCore }) => {
  const { core } = audioCore;
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, core);
  await newProject(page);
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as Loose;
    dispatch(m.actions.updateConfig, { name: 'Grid', isInitialized: true });
    // After New the dashboard snapping is off: the grid alone is switched on here.
    dispatch(m.actions.setSnappingConfig, { dashboardGrid: true });
    dispatch(m.actions.addWidget, { id: 'g', type: 'button', x: 10, y: 10, width: 20, height: 20, linkedNodeId: null, label: 'Grid', color: 'purple' });
  });
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  const canvas = page.getByTestId('dashboard-canvas');
  // Selected first, so that the inspector's column is settled before measuring.
  await page.locator('[data-widget-id="g"]').click();
  const c = (await canvas.boundingBox())!;
  const from = await centre(page, '[data-widget-id="g"]');
  // 21.3 % to the right lands on 32 % (31.3 → 32), 5.2 % down on 16 %.
  await dragTo(page, from, { x: from.x + c.width * 0.213, y: from.y + c.height * 0.052 });
  const moved = (await widgets(page))[0];
  expect(moved).toMatchObject({ x: 32, y: 16 });
  // The whole drag is one undo step.
  await page.keyboard.press('Control+z');
  expect((await widgets(page))[0]).toMatchObject({ x: 10, y: 10 });
  await page.keyboard.press('Control+Shift+z');
  expect((await widgets(page))[0]).toMatchObject({ x: 32, y: 16 });

  // The handle: 8.7 % wider lands on a width of 28 %.
  const handle = await centre(page, '[data-testid="resize-handle"]');
  await dragTo(page, handle, { x: handle.x + c.width * 0.087, y: handle.y });
  expect((await widgets(page))[0]).toMatchObject({ width: 28, height: 20 });

  // Ctrl+wheel zooms the canvas about its centre; a plain wheel pans it.
  const area = (await page.getByTestId('dashboard-area').boundingBox())!;
  await page.mouse.move(area.x + 20, area.y + 20);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await expect.poll(async () => (await canvas.boundingBox())!.width).toBeCloseTo(c.width * 1.5, 0);
  const zoomed = (await canvas.boundingBox())!;
  await page.mouse.wheel(0, 50);
  await expect.poll(async () => (await canvas.boundingBox())!.y).toBeCloseTo(zoomed.y - 50, 0);

  // Shift-drag and the middle button pan; the selection stays.
  const before = (await canvas.boundingBox())!;
  await page.keyboard.down('Shift');
  await dragTo(page, { x: area.x + 20, y: area.y + 20 }, { x: area.x + 120, y: area.y + 60 });
  await page.keyboard.up('Shift');
  const afterShift = (await canvas.boundingBox())!;
  expect(afterShift.x - before.x).toBeCloseTo(100, 0);
  expect(afterShift.y - before.y).toBeCloseTo(40, 0);
  await page.mouse.move(area.x + 20, area.y + 20);
  await page.mouse.down({ button: 'middle' });
  await page.mouse.move(area.x - 10, area.y + 20, { steps: 3 });
  await page.mouse.up({ button: 'middle' });
  expect((await canvas.boundingBox())!.x - afterShift.x).toBeCloseTo(-30, 0);
  await expect(page.getByTestId('button-inspector')).toBeVisible();

  // A press on the empty canvas clears the selection; Backspace then removes nothing.
  await page.mouse.click(area.x + 5, area.y + area.height - 5);
  await expect(page.getByTestId('button-inspector')).toHaveCount(0);
  await page.keyboard.press('Backspace');
  expect(await widgets(page)).toHaveLength(1);
});
