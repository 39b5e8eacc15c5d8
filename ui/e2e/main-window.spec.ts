import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, invokeIn, record, recorded, test } from './fixtures';
import {
  answerPathDialog,
  dispatchIn,
  doc,
  fileMenu,
  freshPage,
  lifecycle,
  pageErrors,
  proMessages,
  startPtyPeer,
} from './mainWindowSupport';

// The main window against the real core in browser mode: the welcome screen,
// the menus, the scene canvas, patch setup and the diagnostics console.

test('a new project: patch setup follows the order of enabling, then a list and a scene', async ({ page, core }) => {
  const errors = pageErrors(page);
  await freshPage(page, core.url);
  await expect(page.getByTestId('welcome-screen')).toContainText('No recent projects found.');
  await page.getByRole('button', { name: /Create New Project/ }).click();

  const patch = page.getByTestId('patch-setup');
  await expect(patch.getByRole('heading', { name: 'Show Frameworks' })).toBeVisible();
  const sidebar = patch.getByTestId('patch-sidebar-entry');
  const card = (id: string) => patch.locator(`[data-framework="${id}"]`);
  for (const id of ['osc', 'dmx', 'audio']) await card(id).click();
  await expect(sidebar).toHaveText(['OSC', 'Lighting', 'Audio']);
  await expect(card('dmx')).toHaveAttribute('aria-pressed', 'true');
  // Disabling drops the entry; enabling again puts it last.
  await card('dmx').click();
  await expect(sidebar).toHaveText(['OSC', 'Audio']);
  await card('dmx').click();
  await expect(sidebar).toHaveText(['OSC', 'Audio', 'Lighting']);
  expect((await doc(page)).enabledCapabilities).toEqual(['osc', 'audio', 'dmx']);

  await sidebar.filter({ hasText: 'Audio' }).click();
  await expect(patch.getByRole('heading', { name: 'Audio Configuration' })).toBeVisible();
  await patch.getByRole('button', { name: 'Confirm' }).click();
  await expect(patch).toBeHidden();

  // The canvas of the new project: one card to start with.
  const canvas = page.getByTestId('scene-canvas');
  await expect(canvas).toContainText('Create an ordered or unordered list of cues.');
  await canvas.getByRole('button', { name: /Add Scene list/ }).click();
  const listDialog = page.getByRole('dialog', { name: 'Create Scene List' });
  const nameField = listDialog.getByLabel('List Name');
  await expect(nameField).toBeFocused();
  const createList = listDialog.getByRole('button', { name: 'Create List' });
  await expect(createList).toBeDisabled();
  await nameField.fill('   ');
  await listDialog.getByRole('button', { name: /^Ordered List/ }).click();
  await expect(createList).toBeDisabled();
  await nameField.press('Enter');
  await expect(listDialog).toBeVisible();
  await nameField.fill('  Act One  ');
  await nameField.press('Enter');
  await expect(listDialog).toBeHidden();
  const column = canvas.getByTestId('scene-list');
  await expect(column.getByRole('heading')).toHaveText('Act One');
  expect((await doc(page)).lists).toEqual([{ id: expect.any(String), name: 'Act One', type: 'ordered', nodes: [] }]);

  // A scene is created and opened in the editor at once.
  await column.getByRole('button', { name: 'Add Scene' }).click();
  const sceneDialog = page.getByRole('dialog', { name: 'Create New Scene' });
  await expect(sceneDialog.getByLabel('Scene Name')).toBeFocused();
  await expect(sceneDialog.getByRole('button', { name: 'Create & Edit Scene' })).toBeDisabled();
  await sceneDialog.getByLabel('Scene Name').fill(' Intro ');
  await sceneDialog.getByRole('button', { name: 'Create & Edit Scene' }).click();
  await expect(page.getByTestId('editor-scene-name')).toHaveText('Intro');
  await expect(page.getByTestId('editor-list-name')).toHaveText('Act One');
  const scene = (await doc(page)).lists[0].nodes[0];
  expect(scene).toEqual({ id: expect.any(String), type: 'audio', name: 'Intro', cues: [] });
  expect(await page.evaluate(() => (window.__orbeluneModel!.documents.getState() as unknown as { activeSceneId: string }).activeSceneId)).toBe(scene.id);

  await page.getByRole('button', { name: 'Back to Scenes' }).click();
  const button = column.getByTestId('scene-button');
  await expect(button).toHaveCount(1);
  await expect(button).toContainText('Intro');
  await expect(button).toContainText('Empty');
  await expect(button.getByTestId('scene-duration')).toHaveText('00:01');
  expect(errors).toEqual([]);
});

test('the list menu edits and deletes lists; the backdrop closes a dialog unsaved', async ({ page, core }) => {
  await freshPage(page, core.url);
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await dispatchIn(page, 'addList', { id: 'l1', name: 'Walk-in', type: 'ordered', nodes: [] });
  await dispatchIn(page, 'addList', { id: 'l2', name: 'Stingers', type: 'unordered', nodes: [] });
  await dispatchIn(page, 'addNodeToList', {
    listId: 'l2',
    scene: {
      id: 's1',
      type: 'audio',
      name: 'Applause',
      isLooping: true,
      cues: [
        { id: 'c1', mediaId: 'gone', type: 'audio', startTimeSeconds: 0, durationSeconds: 90, trackLayer: 0 },
        { id: 'c2', mediaId: 'look', type: 'dmx', startTimeSeconds: 1, durationSeconds: 64.5, trackLayer: 0 },
      ],
    },
  });
  const columns = page.getByTestId('scene-list');
  await expect(columns).toHaveCount(2);
  const applause = columns.nth(1).getByTestId('scene-button');
  // The audio cue has no media: only the DMX cue counts.
  await expect(applause.getByTestId('scene-duration')).toHaveText('01:05.50');
  await expect(applause.getByTitle('Looping')).toBeVisible();
  await expect(applause.locator('[data-type]')).toHaveCount(1);
  await expect(applause.locator('[data-type="dmx"]')).toHaveAttribute('title', 'dmx');

  // One menu at a time; pressing elsewhere closes it.
  await columns.nth(0).getByRole('button', { name: 'List menu' }).click();
  await expect(page.getByRole('menuitem', { name: 'Edit List' })).toHaveCount(1);
  await columns.nth(1).getByRole('button', { name: 'List menu' }).click();
  await expect(page.getByRole('menuitem', { name: 'Edit List' })).toHaveCount(1);
  await expect(columns.nth(1).getByRole('menuitem', { name: 'Edit List' })).toBeVisible();
  await page.getByTestId('scene-canvas').click({ position: { x: 5, y: 300 } });
  await expect(page.getByRole('menuitem', { name: 'Edit List' })).toHaveCount(0);

  // Edit: the dialog comes filled; the name is stored trimmed, the scenes stay.
  await columns.nth(1).getByRole('button', { name: 'List menu' }).click();
  await page.getByRole('menuitem', { name: 'Edit List' }).click();
  const dialog = page.getByRole('dialog', { name: 'Edit Scene List' });
  await expect(dialog.getByLabel('List Name')).toHaveValue('Stingers');
  await expect(dialog.getByRole('button', { name: /^Unordered List/ })).toHaveAttribute('aria-pressed', 'true');
  await dialog.getByLabel('List Name').fill(' FX ');
  await dialog.getByRole('button', { name: /^Ordered List/ }).click();
  await dialog.getByRole('button', { name: 'Save Changes' }).click();
  expect((await doc(page)).lists[1]).toMatchObject({ name: 'FX', type: 'ordered', nodes: [{ id: 's1' }] });

  // The backdrop closes without saving.
  await columns.nth(0).getByRole('button', { name: 'List menu' }).click();
  await page.getByRole('menuitem', { name: 'Edit List' }).click();
  await page.getByRole('dialog', { name: 'Edit Scene List' }).getByLabel('List Name').fill('Changed');
  await page.getByTestId('list-dialog-backdrop').click({ position: { x: 3, y: 3 } });
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect((await doc(page)).lists[0].name).toBe('Walk-in');

  // Delete removes the list with its scenes, without asking.
  await columns.nth(1).getByRole('button', { name: 'List menu' }).click();
  await page.getByRole('menuitem', { name: 'Delete List' }).click();
  await expect(columns).toHaveCount(1);
  expect((await doc(page)).lists.map((l: { id: string }) => l.id)).toEqual(['l1']);
});

test('Save As through the in-page dialog writes the document; the header shows the file name', async ({ page, core }) => {
  const path = join(core.home, 'Summer Tour.orbld');
  await freshPage(page, core.url);
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await dispatchIn(page, 'addList', { id: 'l1', name: 'Act One', type: 'unordered', nodes: [] });
  await dispatchIn(page, 'updateOscConfig', { host: '10.0.0.9' });
  await expect(page.getByTestId('current-file')).toHaveCount(0);

  await fileMenu(page, /^Save As/);
  await expect(page.getByTestId('shell-dialog-path')).toHaveValue('MyShow.orbld');
  await answerPathDialog(page, path);
  await expect(page.getByTestId('current-file')).toHaveText('Summer Tour');
  const text = readFileSync(path, 'utf8');
  const saved = JSON.parse(text);
  expect(saved).toMatchObject({
    version: '1.0.0',
    lists: [{ id: 'l1', name: 'Act One', type: 'unordered', nodes: [] }],
    oscConfig: { host: '10.0.0.9', sendPort: 8000 },
    enabledCapabilities: [],
  });
  expect(text).toContain('\n  "lists": [\n    {\n      "id": "l1",');
  expect(await lifecycle(page)).toEqual({ currentFile: path, recentFiles: [path], isDirty: false });
});

test('Open Recent opens from the File menu; the welcome screen lists designer projects only', async ({ page, core }) => {
  const project = join(core.home, 'shows', 'tour', 'Gala.orbld');
  const playShow = join(core.home, 'Gala.orblp');
  const { mkdirSync } = await import('node:fs');
  mkdirSync(join(core.home, 'shows', 'tour'), { recursive: true });
  const text = (name: string) =>
    JSON.stringify({ version: '1.0.0', lists: [{ id: 'l1', name, type: 'ordered', nodes: [] }], widgets: [], mediaLibrary: [] });
  writeFileSync(project, text('From the project'));
  writeFileSync(playShow, text('From the play show'));

  await freshPage(page, core.url, [playShow, project]);
  // The welcome screen leaves the play-show file out; the entry shows two folders.
  const entries = page.getByTestId('recent-project');
  await expect(entries).toHaveCount(1);
  await expect(entries).toContainText('Gala.orbld');
  await expect(entries).toContainText('shows/tour');

  // The File menu lists both; choosing one opens it and the view stays.
  await page.getByRole('button', { name: 'File', exact: true }).click();
  const recent = page.getByTestId('recent-file');
  await expect(recent).toHaveText(['Gala.orblp', 'Gala.orbld']);
  await expect(recent.first()).toHaveAttribute('title', playShow);
  await recent.first().click();
  await expect.poll(async () => (await lifecycle(page)).currentFile).toBe(playShow);
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
  expect((await doc(page)).lists[0].name).toBe('From the play show');
  await expect(page.getByTestId('current-file')).toHaveText('Gala.orblp');

  // The welcome screen's entry opens and switches to the canvas. (An open counts
  // as unsaved for its first 100 ms; the question would come in between.)
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(false);
  await entries.click();
  await expect(page.getByTestId('scene-canvas')).toBeVisible();
  await expect(page.getByTestId('scene-list').getByRole('heading')).toHaveText('From the project');
  await expect(page.getByTestId('current-file')).toHaveText('Gala');
  expect((await lifecycle(page)).recentFiles).toEqual([project, playShow]);

  // File > Open... on the welcome screen opens the project and leaves the welcome screen in place.
  await page.getByTestId('brand').click();
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(false);
  await fileMenu(page, /^Open\.\.\./);
  await answerPathDialog(page, playShow);
  await expect.poll(async () => (await lifecycle(page)).currentFile).toBe(playShow);
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
});

test('the Unsaved Changes question: Cancel, Save and Discard', async ({ page, core }) => {
  const path = join(core.home, 'guarded.orbld');
  await freshPage(page, core.url);
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await dispatchIn(page, 'addList', { id: 'l1', name: 'Kept', type: 'ordered', nodes: [] });
  await dispatchIn(page, 'updateLightingConfig', { emptyTimelineBehavior: 'last_value' });
  await fileMenu(page, /^Save As/);
  await answerPathDialog(page, path);
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(false);
  await dispatchIn(page, 'addList', { id: 'l2', name: 'Unsaved', type: 'ordered', nodes: [] });
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(true);
  const question = page.getByRole('alertdialog', { name: 'Unsaved Changes' });

  // Cancel: nothing changes, patch setup stays shut.
  await fileMenu(page, 'New...');
  await question.getByRole('button', { name: 'Cancel' }).click();
  await expect(question).toBeHidden();
  expect((await doc(page)).lists).toHaveLength(2);
  await expect(page.getByTestId('patch-setup')).toHaveCount(0);

  // Save: written to the open file, then the new project with patch setup.
  await fileMenu(page, 'New...');
  await question.getByRole('button', { name: 'Save' }).click();
  await expect(page.getByTestId('patch-setup')).toBeVisible();
  expect(JSON.parse(readFileSync(path, 'utf8')).lists.map((l: { name: string }) => l.name)).toEqual(['Kept', 'Unsaved']);
  expect((await doc(page)).lists).toEqual([]);
  await expect(page.getByTestId('current-file')).toHaveCount(0);
  await page.getByRole('button', { name: 'Confirm' }).click();

  // Discard: reset without writing; lighting settings carry over. (New counts
  // what happens in its first 100 ms as part of the clean state.)
  await page.waitForTimeout(300);
  await dispatchIn(page, 'addList', { id: 'l3', name: 'Thrown away', type: 'ordered', nodes: [] });
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(true);
  await fileMenu(page, 'New...');
  await question.getByRole('button', { name: 'Discard' }).click();
  await expect(page.getByTestId('patch-setup')).toBeVisible();
  const after = await doc(page);
  expect(after.lists).toEqual([]);
  expect(after.lightingConfig.emptyTimelineBehavior).toBe('last_value');
  expect(JSON.parse(readFileSync(path, 'utf8')).lists).toHaveLength(2);
});

test('the Snapping submenu shows and toggles the flags', async ({ page, core }) => {
  await freshPage(page, core.url);
  const open = async () => {
    await page.getByRole('button', { name: 'View', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Snapping' }).hover();
    return page.getByRole('menu', { name: 'Snapping' });
  };
  const checks = async () =>
    (await open()).getByRole('menuitemcheckbox').evaluateAll((rows) => rows.map((r) => [r.textContent, r.getAttribute('aria-checked')]));

  let sub = await open();
  await expect(sub.getByRole('group', { name: 'Timeline Editor' }).getByRole('menuitemcheckbox')).toHaveText([
    'Snap To Time',
    'Snap To Same',
    'Snap To Others',
    'Snap To Playhead',
  ]);
  await expect(sub.getByRole('group', { name: 'Dashboard Editor' }).getByRole('menuitemcheckbox')).toHaveText([
    'Snap To Grid',
    'Snap To Others',
    'Snap To Borders',
  ]);
  await expect(sub.getByRole('menuitemcheckbox', { checked: true })).toHaveCount(7);

  // A click toggles and keeps the menu open.
  await sub.getByRole('menuitemcheckbox', { name: 'Snap To Same' }).click();
  await sub.getByRole('menuitemcheckbox', { name: 'Snap To Borders' }).click();
  await expect(sub.getByRole('menuitemcheckbox', { name: 'Snap To Same' })).toHaveAttribute('aria-checked', 'false');
  expect((await doc(page)).snappingConfig).toMatchObject({ same: false, dashboardBorders: false, time: true });
  await sub.getByRole('menuitemcheckbox', { name: 'Snap To Same' }).click();
  expect((await doc(page)).snappingConfig.same).toBe(true);

  // Leaving the row closes the submenu; a press outside closes the menu.
  await page.getByRole('menuitem', { name: 'Diagnostics Console...' }).hover();
  await expect(sub).toBeHidden();
  await page.mouse.click(700, 500);
  await expect(page.getByRole('menu', { name: 'View' })).toBeHidden();

  // After New the dashboard flags are absent and so unchecked. (The flags count as edits.)
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('alertdialog', { name: 'Unsaved Changes' }).getByRole('button', { name: 'Discard' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  expect(await checks()).toEqual([
    ['Snap To Time', 'true'],
    ['Snap To Same', 'true'],
    ['Snap To Others', 'true'],
    ['Snap To Playhead', 'true'],
    ['Snap To Grid', 'false'],
    ['Snap To Others', 'false'],
    ['Snap To Borders', 'false'],
  ]);
  sub = page.getByRole('menu', { name: 'Snapping' });
  await sub.getByRole('menuitemcheckbox', { name: 'Snap To Grid' }).click();
  expect((await doc(page)).snappingConfig.dashboardGrid).toBe(true);
});

test('the diagnostics console shows core log events, filters them and exports the shown lines', async ({ page, core }) => {
  await freshPage(page, core.url);
  await record(page, 'log_message');
  // A DMX record at TRACE level from the core: send_dmx to a serial port that is not there.
  const missing = '/dev/orbelune-e2e-missing';
  expect((await invokeIn(page, 'send_dmx', { sourceId: `serial-${missing}`, universe: 1, data: new Array(512).fill(0) })).err).toBeTruthy();
  await expect.poll(async () => (await recorded(page, 'log_message')).length).toBeGreaterThan(0);

  await page.getByRole('button', { name: 'View', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Diagnostics Console...' }).click();
  const panel = page.getByRole('dialog', { name: 'Diagnostics Console' });
  const rows = panel.getByTestId('log-row');
  // Received before the console opened: the page's own connection line.
  await expect(rows.filter({ hasText: 'Bridge client connected' }).first()).toBeVisible();
  await expect(rows.filter({ hasText: missing })).toHaveCount(0);
  const count = await page.evaluate(() => document.querySelector('[data-testid="log-count"]')!.textContent);
  expect(count).toMatch(/^\d+ events$/);

  // TRACE is buffered and shown once ticked; the target list names what arrived.
  await panel.getByRole('checkbox', { name: 'TRACE' }).check();
  const traceRow = rows.filter({ hasText: `send_dmx called with 512 bytes for ${missing}` });
  await expect(traceRow).toHaveCount(1);
  await expect(traceRow).toContainText('TRACE');
  await expect(traceRow).toContainText('[DMX]');
  const target = panel.getByRole('combobox', { name: 'Target:' });
  await expect(target.locator('option')).toContainText(['All Subsystems', 'SYS', 'DMX']);

  // Export with the DMX filter: exactly the shown line, named after the time.
  await target.selectOption('DMX');
  await expect(rows.filter({ hasNotText: '[DMX]' })).toHaveCount(0);
  const [download] = await Promise.all([page.waitForEvent('download'), panel.getByRole('button', { name: 'Export Logs' }).click()]);
  expect(download.suggestedFilename()).toMatch(/^orbelune_diagnostics_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.log$/);
  const exported = readFileSync((await download.path())!, 'utf8');
  const seen = (await recorded(page, 'log_message')) as { level: string; target: string; message: string; timestamp: string }[];
  // The console's buffer started with the window, a moment before this test listened.
  const lines = exported.split('\n');
  for (const line of lines) expect(line).toMatch(/^\S+ \S+ \[(TRACE|DEBUG|INFO|WARN|ERROR)\] \[DMX\] /);
  const expected = seen.filter((e) => e.target === 'DMX').map((e) => `${e.timestamp} [${e.level}] [${e.target}] ${e.message}`);
  expect(lines.slice(-expected.length)).toEqual(expected);
  expect(exported).toContain(`[TRACE] [DMX] send_dmx called with 512 bytes for ${missing}`);

  // Clear empties the buffer; the choice of target stays; new events keep arriving.
  await panel.getByRole('button', { name: 'Clear Logs' }).click();
  await expect(panel.getByTestId('log-count')).toHaveText('0 events');
  await expect(panel).toContainText('No logs match the current filters.');
  await expect(target).toHaveValue('DMX');
  await panel.getByRole('button', { name: 'Close' }).click();
  await expect(panel).toBeHidden();
  await invokeIn(page, 'send_dmx', { sourceId: `serial-${missing}`, universe: 1, data: new Array(512).fill(0) });
  await page.getByRole('button', { name: 'View', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Diagnostics Console...' }).click();
  await expect(rows.filter({ hasText: missing })).toHaveCount(1);
  await expect(target).toHaveValue('DMX');
  await expect(panel.getByRole('checkbox', { name: 'TRACE' })).toBeChecked();
});

test('patch setup: slots, counters, exclusion and the blackout frame on a pseudo-terminal interface', async ({ page, core }) => {
  const errors = pageErrors(page);
  const pty = await startPtyPeer();
  try {
    const project = join(core.home, 'rig.orbld');
    writeFileSync(
      project,
      JSON.stringify({
        version: '1.0.0',
        patches: { audio: null, video: null, dmx: null, osc: null, midi: 'midi-unplugged' },
        audioConfig: { inputs: [], masterOutput: 'audio-out-99', auxOutputs: [] },
        lightingConfig: { inputs: [null], output: `serial-${pty.path}` },
        enabledCapabilities: ['dmx', 'audio', 'osc', 'midi'],
        lists: [],
      }),
    );
    await freshPage(page, core.url);
    await page.getByTestId('welcome-screen').getByRole('button', { name: /Open Project/ }).click();
    await answerPathDialog(page, project);
    await expect(page.getByTestId('scene-canvas')).toBeVisible();
    await fileMenu(page, 'Patch Setup...');
    const patch = page.getByTestId('patch-setup');
    await expect(patch.getByRole('heading', { name: 'Show Frameworks' })).toBeVisible();
    await expect(patch.getByTestId('patch-sidebar-entry')).toHaveText(['Lighting', 'Audio', 'OSC', 'MIDI']);

    // Opening with an output set sends one frame of 512 zeros on universe 1.
    await expect.poll(() => proMessages(pty.bytes()).length).toBe(1);
    const [frame] = proMessages(pty.bytes());
    expect(frame.label).toBe(6);
    expect(frame.data.length).toBe(513);
    expect([...frame.data].every((b) => b === 0)).toBe(true);

    // Lighting: the output counter counts the set id; choosing a device from the list works.
    await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'Lighting' }).click();
    await expect(patch.getByTestId('output-counter')).toHaveText('1 / 1');
    await expect(patch.getByTestId('inputs-counter')).toHaveText('1 / 16');
    const output = patch.getByRole('button', { name: 'Master DMX Output' });
    await expect(output).toHaveText('None selected');
    await output.click();
    await patch.getByRole('option', { name: 'DMX sample', exact: true }).click();
    await expect(output).toHaveText('DMX sample');
    // Input slots hide each other's devices; the output may reuse an input's device.
    await patch.getByRole('button', { name: 'Add Input Source' }).click();
    await expect(patch.getByTestId('inputs-counter')).toHaveText('2 / 16');
    await patch.getByRole('button', { name: 'DMX Input 1' }).click();
    await patch.getByRole('option', { name: 'DMX sample', exact: true }).click();
    await patch.getByRole('button', { name: 'DMX Input 2' }).click();
    const offered = await patch.getByRole('listbox', { name: 'DMX Input 2' }).getByRole('option').allTextContents();
    expect(offered).toContain('DMX loop sample');
    expect(offered).not.toContain('DMX sample');
    await patch.getByRole('button', { name: 'DMX Input 2' }).click();
    await expect(patch.getByRole('listbox')).toHaveCount(0);
    // Back to the pseudo-terminal: a second frame; the same device again sends none.
    await dispatchIn(page, 'updateLightingConfig', { output: `serial-${pty.path}` });
    await expect.poll(() => proMessages(pty.bytes()).length).toBe(2);
    await dispatchIn(page, 'updateLightingConfig', { output: `serial-${pty.path}` });
    // Hold Last hides the fade; Blackout shows it.
    await expect(patch.getByTestId('fade-value')).toHaveText('0.0s');
    await patch.getByRole('button', { name: 'On Empty Timeline' }).click();
    await patch.getByRole('option', { name: 'Hold Last' }).click();
    await expect(patch.getByTestId('fade-value')).toHaveCount(0);
    expect((await doc(page)).lightingConfig.emptyTimelineBehavior).toBe('last_value');
    expect(proMessages(pty.bytes()).length).toBe(2);

    // Audio: an unplugged id shows "None selected"; eight aux slots fill the counter.
    await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'Audio' }).click();
    await expect(patch.getByRole('button', { name: 'Master Output' })).toHaveText('None selected');
    for (let i = 0; i < 8; i++) await patch.getByRole('button', { name: 'Add Aux Output' }).click();
    await expect(patch.getByTestId('outputs-counter')).toHaveText('9 / 9');
    await expect(patch.getByRole('button', { name: 'Add Aux Output' })).toHaveCount(0);
    await patch.getByRole('button', { name: 'Remove output' }).nth(1).click();
    await expect(patch.getByTestId('outputs-counter')).toHaveText('8 / 9');
    await expect(patch.locator('.orb-slot__badge')).toHaveText(['M', 'A', 'B', 'C', 'D', 'E', 'F', 'G']);

    // OSC: the ports store the integer read from the text, or 0.
    await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'OSC' }).click();
    const sendPort = patch.getByLabel('Send Port');
    await sendPort.fill('');
    expect((await doc(page)).oscConfig.sendPort).toBe(0);
    await sendPort.fill('not a port');
    expect((await doc(page)).oscConfig.sendPort).toBe(0);
    await sendPort.fill('9001');
    expect((await doc(page)).oscConfig.sendPort).toBe(9001);
    await patch.getByRole('radio', { name: 'TCP' }).click();
    await patch.getByLabel('Host').fill('192.168.1.50');
    expect((await doc(page)).oscConfig).toEqual({ connectionType: 'TCP', host: '192.168.1.50', sendPort: 9001, receivePort: 9000 });

    // MIDI: the unplugged id reads "None selected" without "Ready for Playback".
    await patch.getByTestId('patch-sidebar-entry').filter({ hasText: 'MIDI' }).click();
    await expect(patch.getByRole('button', { name: 'Hardware Device' })).toHaveText('None selected');
    await expect(patch.getByTestId('device-ready')).toHaveCount(0);
    await patch.getByRole('button', { name: 'Confirm' }).click();

    // Unplugged ids are kept on save.
    await fileMenu(page, /^Save(?!\s*As)/);
    await expect.poll(() => JSON.parse(readFileSync(project, 'utf8')).audioConfig.masterOutput).toBe('audio-out-99');
    expect(JSON.parse(readFileSync(project, 'utf8')).patches.midi).toBe('midi-unplugged');
    expect(errors).toEqual([]);
  } finally {
    pty.stop();
  }
});

test('bad input: a recent-files value in the UI store that is not a list of texts', async ({ page, core }) => {
  const errors = pageErrors(page);
  await page.goto(core.url);
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
  for (const value of ['{"a": 1}', 'not json', '[1, null, {"x": 2}]']) {
    await invokeIn(page, 'shell:store_set', { key: 'orbelune_recent_files', value });
    await page.reload();
    await expect(page.getByTestId('welcome-screen')).toContainText('No recent projects found.');
    await page.getByRole('button', { name: 'File', exact: true }).click();
    await expect(page.getByTestId('recent-file')).toHaveCount(0);
    await page.getByRole('button', { name: 'File', exact: true }).click();
  }
  expect(errors).toEqual([]);
});

test('the Play Show button opens the Play Show window with a snapshot and closes it again', async ({ page, core }) => {
  await freshPage(page, core.url);
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  const play = page.getByRole('button', { name: 'Play Show' });
  // Not set up: disabled.
  await expect(play).toBeDisabled();
  await dispatchIn(page, 'updateConfig', { name: 'Front of House', isInitialized: true });
  await dispatchIn(page, 'addList', { id: 'l1', name: 'In the snapshot', type: 'ordered', nodes: [] });

  const [popup] = await Promise.all([page.waitForEvent('popup'), play.click()]);
  await expect(popup.getByTestId('play-show-window')).toBeVisible();
  await expect(popup).toHaveTitle('Orbelune - Play Show');
  const snapshot = await invokeIn(page, 'shell:store_load');
  expect(JSON.parse((snapshot.ok as Record<string, string>).orbelune_play_show_snapshot).lists[0].name).toBe('In the snapshot');
  expect(await popup.evaluate(() => window.__orbeluneModel!.documents.getState().doc.config.name)).toBe('Front of House');

  // Stop Show closes it.
  await page.getByRole('button', { name: 'Stop Show' }).click();
  await expect.poll(() => popup.isClosed()).toBe(true);
  await expect(page.getByRole('button', { name: 'Play Show' })).toBeEnabled();

  // Closed by the user: the button notices.
  const [again] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
  await expect(page.getByRole('button', { name: 'Stop Show' })).toBeVisible();
  await again.close();
  await expect(page.getByRole('button', { name: 'Play Show' })).toBeVisible();
});
