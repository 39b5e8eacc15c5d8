import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { takeAlert } from './mainWindowSupport';
import { withoutRelativePaths, withoutTimestamp } from './savedText';

// The project lifecycle in the real UI against the real core: the keys, the
// in-page file dialogs, load_project_file and save_project_file.

/** Builds a small show in the page's document through the model's named actions. */
async function buildShow(page: Page) {
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const { dispatch } = m.documents.getState();
    const a = m.actions;
    dispatch(a.addMediaFile, { id: 'song-1', name: 'Intro.wav', type: 'audio', path: '/audio/Intro.wav', duration: 12, waveform: [0, 0.5, 1] });
    dispatch(a.addMediaFile, { id: 'dmx-stat-1700000000000', name: 'Wash (Static)', type: 'dmx_static', path: 'dmx-stat-1700000000000', duration: 10, dmxActiveChannels: [0, 3], dmxStaticValues: { '0': 255, '3': 12 } });
    dispatch(a.addList, { id: 'list-1', name: 'Act One', type: 'ordered', nodes: [] });
    dispatch(a.addNodeToList, {
      listId: 'list-1',
      scene: {
        id: 'scene-1',
        type: 'audio',
        name: 'Opening',
        cues: [
          { id: 'cue-1', mediaId: 'song-1', type: 'audio', startTimeSeconds: 0, durationSeconds: 12, trackLayer: 0, settings: { volume: 80 } },
          { id: 'cue-2', mediaId: 'dmx-stat-1700000000000', type: 'dmx', startTimeSeconds: 2, durationSeconds: 10, trackLayer: 0 },
        ],
      },
    });
    dispatch(a.updateSceneNode, { sceneId: 'scene-1', fields: { isLooping: true } });
    dispatch(a.addWidget, { id: 'button-1', type: 'button', x: 10, y: 10, width: 12, height: 16, linkedNodeId: 'scene-1', label: 'Opening', color: 'emerald' });
    dispatch(a.updateConfig, { name: 'E2E Show', isInitialized: true });
    dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
    dispatch(a.updateLightingConfig, { emptyTimelineBehavior: 'last_value' });
  });
}

const lifecycle = (page: Page) =>
  page.evaluate(() => {
    const s = window.__orbeluneModel!.lifecycle.state.getState();
    return { currentFile: s.currentFile, recentFiles: s.recentFiles, isDirty: s.isDirty };
  });

const documentText = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documentText());

async function answerPathDialog(page: Page, path: string) {
  await expect(page.getByTestId('shell-dialog-path')).toBeVisible();
  await page.getByTestId('shell-dialog-path').fill(path);
  await page.getByTestId('shell-dialog-ok').click();
}

test('a new project saved with Ctrl+S opens again with Ctrl+O as the same document', async ({ page, core }) => {
  const path = join(core.home, 'E2E Show.orbld');
  await page.goto(core.url);
  await expect(page.getByTestId('main-window')).toBeVisible();
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel)).toBe(true);
  await buildShow(page);
  expect((await lifecycle(page)).isDirty).toBe(true);

  // Save: a new project asks for a designer project path.
  await page.keyboard.press('Control+s');
  await expect(page.getByTestId('shell-dialog-hint')).toContainText('Orbelune Roruzuze Project (*.orbld)');
  await expect(page.getByTestId('shell-dialog-path')).toHaveValue('MyShow.orbld');
  await answerPathDialog(page, path);
  await expect.poll(() => lifecycle(page)).toEqual({ currentFile: path, recentFiles: [path], isDirty: false });

  const onDisk = readFileSync(path, 'utf8');
  const saved = await documentText(page);
  // The file is the document, with each audio file's path relative to the project beside its own.
  expect(withoutRelativePaths(withoutTimestamp(onDisk))).toBe(withoutTimestamp(saved));
  const audio = JSON.parse(onDisk).mediaLibrary.filter((m: { type: string }) => m.type === 'audio');
  expect(audio.length).toBeGreaterThan(0);
  for (const item of audio) expect(resolve(dirname(path), item.relativePath)).toBe(item.path);
  expect(onDisk).toContain('\n  "version": "1.0.0",\n  "timestamp": "');
  expect(JSON.parse(onDisk).lists[0].nodes[0].cues[1]).toEqual({ id: 'cue-2', mediaId: 'dmx-stat-1700000000000', type: 'dmx', startTimeSeconds: 2, durationSeconds: 10, trackLayer: 0 });

  // Change it, then open the saved file: the unsaved-changes question comes first.
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.updateConfig, { name: 'Changed' });
  });
  await expect.poll(async () => (await lifecycle(page)).isDirty).toBe(true);
  await page.keyboard.press('Control+o');
  const question = page.getByRole('alertdialog', { name: 'Unsaved Changes' });
  await expect(question).toContainText('Do you want to save the changes you made to the current project before proceeding?');
  await question.getByRole('button', { name: 'Discard' }).click();
  await expect(page.getByTestId('shell-dialog-hint')).toContainText('*.orbld, *.orblp');
  await answerPathDialog(page, path);

  await expect.poll(() => page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.config.name)).toBe('E2E Show');
  expect(withoutTimestamp(await documentText(page))).toBe(withoutTimestamp(onDisk));
  // The warm-up of the missing audio file fails quietly; the project is clean once settled.
  await expect.poll(() => lifecycle(page)).toEqual({ currentFile: path, recentFiles: [path], isDirty: false });
});

test('export, a failed open and a reload keep the recent files', async ({ page, core }) => {
  const project = join(core.home, 'tour.orbld');
  const exported = join(core.home, 'tour.orblp');
  const broken = join(core.home, 'broken.orbld');
  writeFileSync(broken, '{"version": "2.0.0"}');

  await page.goto(core.url);
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel)).toBe(true);
  await buildShow(page);
  await page.keyboard.press('Control+Shift+S');
  await answerPathDialog(page, project);
  await expect.poll(async () => (await lifecycle(page)).currentFile).toBe(project);
  // The UI store outlives the page: earlier tests' files may follow in the list.
  const afterSave = await lifecycle(page);
  expect(afterSave).toMatchObject({ isDirty: false, recentFiles: expect.arrayContaining([project]) });
  expect(afterSave.recentFiles[0]).toBe(project);

  // Export Play Show writes a copy and changes nothing else.
  const exporting = page.evaluate(() => window.__orbeluneModel!.lifecycle.exportPlayShow());
  await expect(page.getByTestId('shell-dialog-path')).toHaveValue('MyShow.orblp');
  await answerPathDialog(page, exported);
  expect(await exporting).toBe(true);
  expect(existsSync(exported)).toBe(true);
  expect(await lifecycle(page)).toEqual(afterSave);

  // Opening files that cannot be used shows the message box and changes nothing.
  const alerts: string[] = [];
  const before = await documentText(page);
  for (const path of [broken, join(core.home, 'nowhere.orbld')]) {
    expect(await page.evaluate((p) => window.__orbeluneModel!.lifecycle.loadProject(p), path)).toBe(false);
    alerts.push(await takeAlert(page));
  }
  expect(alerts[0]).toBe('Failed to open project: Error: Unsupported project version');
  expect(alerts[1]).toMatch(/^Failed to open project: Failed to read project: /);
  expect(withoutTimestamp(await documentText(page))).toBe(withoutTimestamp(before));

  // The exported play-show file opens as the same document; Save then asks for a designer project.
  expect(await page.evaluate((p) => window.__orbeluneModel!.lifecycle.loadProject(p), exported)).toBe(true);
  expect(withoutTimestamp(await documentText(page))).toBe(withoutTimestamp(before));
  await page.keyboard.press('Control+s');
  await expect(page.getByTestId('shell-dialog-path')).toHaveValue('MyShow.orbld');
  await page.getByTestId('shell-dialog-cancel').click();

  // The recent files live in the UI store and come back with the page.
  await page.reload();
  await expect
    .poll(() => page.evaluate(() => window.__orbeluneModel?.lifecycle.state.getState().recentFiles.slice(0, 2)))
    .toEqual([exported, project]);
});

test('the Play Show window starts with the snapshot the main window stored', async ({ page, context, core }) => {
  await page.goto(core.url);
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel)).toBe(true);
  await buildShow(page);
  const text = await documentText(page);
  await page.evaluate((value) => window.__orbeluneBridge!.invoke('shell:store_set', { key: 'orbelune_play_show_snapshot', value }), text);

  const playShow = await context.newPage();
  await playShow.goto(`${core.origin}/?window=play-show&token=${core.token}`);
  await expect(playShow.getByTestId('play-show-window')).toBeVisible();
  await expect.poll(() => playShow.evaluate(() => window.__orbeluneModel?.documents.getState().doc.config.name)).toBe('E2E Show');
  expect(withoutTimestamp(await documentText(playShow))).toBe(withoutTimestamp(text));
  await page.evaluate(() => window.__orbeluneBridge!.invoke('shell:store_set', { key: 'orbelune_play_show_snapshot', value: null }));
});
