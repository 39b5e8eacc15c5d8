import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { dragTo, openApp, openEditorOn, timelineX } from './editorSupport';
import { expect, test } from './fixtures';
import { withoutRelativePaths, withoutTimestamp } from './savedText';

// Undo and redo in the real UI against the real core: scene edits made with
// the pointer and the keyboard, taken back to the saved file's text with the
// keys and the page's Edit menu, and done again.

const documentText = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documentText());
const isDirty = (page: Page) => page.evaluate(() => window.__orbeluneModel!.lifecycle.state.getState().isDirty);
const undoLabel = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documents.getState().history.undo);

const SONG = { id: 'song-1', name: 'Intro.wav', type: 'audio', path: '/audio/Intro.wav', duration: 4, waveform: [0, 0.5, 1] };

async function menuItem(page: Page, testId: 'menu-undo' | 'menu-redo') {
  await page.getByRole('button', { name: 'Edit' }).click();
  return page.getByTestId(testId);
}

test('scene edits undo back to the saved text and redo forward, by keys and by the Edit menu', async ({ page, core }) => {
  const path = join(core.home, 'Undo.orbld');
  await openApp(page, core);
  await openEditorOn(page, { media: [SONG], frameworks: ['audio'] });

  // The saved point.
  await page.keyboard.press('Control+s');
  await page.getByTestId('shell-dialog-path').fill(path);
  await page.getByTestId('shell-dialog-ok').click();
  await expect.poll(() => isDirty(page)).toBe(false);
  const saved = withoutRelativePaths(withoutTimestamp(readFileSync(path, 'utf8')));

  const texts: string[] = [];
  const labels: string[] = [];
  const step = async (label: string) => {
    await expect.poll(() => undoLabel(page)).toBe(label);
    texts.push(withoutTimestamp(await documentText(page)));
    labels.push(label);
  };

  // Place: the library item dropped at 1 s.
  const item = page.getByTestId('library-item').filter({ hasText: 'Intro.wav' });
  const itemBox = (await item.boundingBox())!;
  const lane = (await page.getByTestId('track-audio').boundingBox())!;
  await dragTo(page, { x: itemBox.x + 40, y: itemBox.y + itemBox.height / 2 }, { x: await timelineX(page, 1), y: lane.y + 50 });
  await expect(page.getByTestId('cue')).toHaveCount(1);
  await step('Place Cue');

  // Move: the body dragged 2 s to the right.
  let box = (await page.getByTestId('cue').boundingBox())!;
  await dragTo(page, { x: box.x + box.width / 2, y: box.y + 30 }, { x: box.x + box.width / 2 + 200, y: box.y + 30 });
  await step('Move Cue');

  // Trim: the left edge pulled 1 s to the right (the inspector, open now, covers the right one).
  box = (await page.getByTestId('cue').boundingBox())!;
  await dragTo(page, { x: box.x + 3, y: box.y + 30 }, { x: box.x + 103, y: box.y + 30 });
  await step('Trim Cue');

  // Rename the library item: typing is one step for the whole visit to the field.
  await item.dblclick();
  const field = page.getByTestId('rename-field');
  await field.fill('');
  await field.pressSequentially('Overture');
  await field.press('Enter');
  await expect(page.getByTestId('library-item').filter({ hasText: 'Overture' })).toBeVisible();
  await step('Rename Media');

  // Delete: the selected cue with the key.
  await page.getByTestId('cue').click();
  await page.keyboard.press('Delete');
  await expect(page.getByTestId('cue')).toHaveCount(0);
  await step('Delete Cue');
  expect(await isDirty(page)).toBe(true);

  // Undo with the keys, each step back to the text before it, down to the saved file.
  const before = [saved, ...texts.slice(0, -1)];
  for (let i = texts.length - 1; i >= 0; i--) {
    expect(await undoLabel(page)).toBe(labels[i]);
    await page.keyboard.press('Control+z');
    expect(withoutTimestamp(await documentText(page))).toBe(before[i]);
  }
  await expect.poll(() => isDirty(page)).toBe(false);

  // Redo with both keys, forward to the last edit.
  for (let i = 0; i < texts.length; i++) {
    await page.keyboard.press(i % 2 ? 'Control+y' : 'Control+Shift+z');
    expect(withoutTimestamp(await documentText(page))).toBe(texts[i]);
  }
  expect(await isDirty(page)).toBe(true);

  // The Edit menu names the steps; Redo is off at the end of the history.
  const redo = await menuItem(page, 'menu-redo');
  await expect(redo).toBeDisabled();
  await expect(redo).toHaveText(/^Redo/);
  const undo = page.getByTestId('menu-undo');
  await expect(undo).toContainText('Undo Delete Cue');
  await undo.click();
  for (let i = texts.length - 2; i >= 0; i--) {
    const item = await menuItem(page, 'menu-undo');
    await expect(item).toContainText(`Undo ${labels[i]}`);
    await item.click();
    expect(withoutTimestamp(await documentText(page))).toBe(before[i]);
  }
  // Back at the saved point; the steps that built the scene before the save are still there.
  await expect(await menuItem(page, 'menu-undo')).toContainText('Undo Add Scene');
  await page.getByRole('button', { name: 'Edit' }).click(); // closes the menu
  await expect.poll(() => isDirty(page)).toBe(false);
  for (let i = 0; i < texts.length; i++) {
    const item = await menuItem(page, 'menu-redo');
    await expect(item).toContainText(`Redo ${labels[i]}`);
    await item.click();
    expect(withoutTimestamp(await documentText(page))).toBe(texts[i]);
  }
});
