// A project whose media folder was moved: opened, its files show as missing;
// "Locate…" on one finds the others by name in the new folder, offers them,
// and relinks them all in one step that undo and redo take back and forth.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { makeTone, openApp } from './editorSupport';
import { startServer } from './server';

/** The library paths of the window's document. */
const libraryPaths = (page: import('@playwright/test').Page) =>
  page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary.map((i: { path: string }) => i.path));

test.use({ viewport: { width: 1440, height: 900 } });

test('a moved media folder is found again with Locate…, in one undo step', async ({ page }) => {
  test.setTimeout(60_000);
  const folder = mkdtempSync(join(tmpdir(), 'orb-relink-'));
  const media = join(folder, 'media');
  mkdirSync(media);
  const intro = makeTone(join(media, 'intro.wav'), 1);
  const outro = join(media, 'outro.m4a');
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', makeTone(join(folder, 'src.wav'), 2, 880), '-c:a', 'aac', outro]);
  const project = join(folder, 'Moved Show.orbld');
  const item = (id: string, name: string, path: string, duration: number) => ({ id, name, type: 'audio', path, duration, waveform: [] });
  const cue = (id: string, mediaId: string, start: number, duration: number) => ({
    id,
    mediaId,
    type: 'audio',
    startTimeSeconds: start,
    durationSeconds: duration,
    trackLayer: 0,
  });
  writeFileSync(
    project,
    JSON.stringify({
      version: '1.0.0',
      enabledCapabilities: ['audio'],
      mediaLibrary: [item('intro', 'Intro', intro, 1), item('outro', 'Outro', outro, 2)],
      lists: [{ id: 'list-1', name: 'Act One', type: 'ordered', nodes: [{ id: 'scene-1', type: 'audio', name: 'Opening', cues: [cue('c1', 'intro', 0, 1), cue('c2', 'outro', 1, 2)] }] }],
    }),
  );
  // The show's media go elsewhere; the project still names the old folder.
  const moved = join(folder, 'moved media');
  renameSync(media, moved);

  const core = await startServer({ args: [project] });
  try {
    await openApp(page, core);
    await expect(page.getByTestId('current-file')).toHaveAttribute('title', project);
    await page.evaluate(() => window.__orbeluneNavigation!.getState().openEditor('scene-1'));
    await expect(page.getByTestId('scene-editor')).toBeVisible();
    await expect(page.getByTestId('missing-file')).toHaveCount(2);
    await page.locator('[data-testid="cue"][data-cue-id="c2"]').click();
    await expect(page.getByTestId('inspector-missing-file')).toContainText(outro);
    await page.screenshot({ path: test.info().outputPath('relink-missing-1440x900.png') });

    await page.locator('[data-testid="library-item"][data-item-id="intro"]').getByRole('button', { name: 'Locate…' }).click();
    await page.getByTestId('shell-dialog-path').fill(join(moved, 'intro.wav'));
    await page.getByTestId('shell-dialog-ok').click();
    const offer = page.getByTestId('relink-offer');
    await expect(offer).toBeVisible();
    await expect(offer.getByTestId('relink-others')).toContainText('Outro');
    await expect(offer.getByTestId('relink-others')).toContainText(join(moved, 'outro.m4a'));
    await page.screenshot({ path: test.info().outputPath('relink-offer-1440x900.png') });
    // Offered, not yet done.
    expect(await libraryPaths(page)).toEqual([intro, outro]);
    await offer.getByRole('button', { name: 'Relink All 2' }).click();

    const relinked = [join(moved, 'intro.wav'), join(moved, 'outro.m4a')];
    await expect.poll(() => libraryPaths(page)).toEqual(relinked);
    await expect(page.getByTestId('missing-file')).toHaveCount(0);
    // The cues still name their items, now at the new paths, and the duration the analysis gave.
    const outroDuration = await page.evaluate(() => {
      const item = window.__orbeluneModel!.documents.getState().doc.mediaLibrary[1] as { duration?: number };
      return item.duration ?? 0;
    });
    expect(outroDuration).toBeCloseTo(2, 2);

    await page.keyboard.press('Control+z');
    await expect.poll(() => libraryPaths(page)).toEqual([intro, outro]);
    await expect(page.getByTestId('missing-file')).toHaveCount(2);
    await page.keyboard.press('Control+Shift+z');
    await expect.poll(() => libraryPaths(page)).toEqual(relinked);
    await expect(page.getByTestId('missing-file')).toHaveCount(0);

    // A file that is no audio is refused with the decoder's text; the item stays as it was.
    await page.keyboard.press('Control+z');
    await page.locator('[data-testid="library-item"][data-item-id="intro"]').getByRole('button', { name: 'Locate…' }).click();
    const notes = join(folder, 'notes.txt');
    writeFileSync(notes, 'not audio\n');
    await page.getByTestId('shell-dialog-path').fill(notes);
    await page.getByTestId('shell-dialog-ok').click();
    await expect(page.getByText('Failed to read audio file: Unrecognized format')).toBeVisible();
    expect(await libraryPaths(page)).toEqual([intro, outro]);
  } finally {
    await core.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a project saved beside its media still finds its files once the whole folder has moved', async ({ page }) => {
  test.setTimeout(60_000);
  const folder = mkdtempSync(join(tmpdir(), 'orb-beside-'));
  const show = join(folder, 'show');
  mkdirSync(join(show, 'media'), { recursive: true });
  const tone = makeTone(join(show, 'media', 'tone.wav'), 1);
  const core = await startServer();
  try {
    await openApp(page, core);
    await page.evaluate((path) => {
      const m = window.__orbeluneModel!;
      const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
      dispatch(m.actions.addMediaFile, { id: 'tone', name: 'Tone', type: 'audio', path, duration: 1, waveform: [] });
      void (m.lifecycle as unknown as { saveProjectAs(): Promise<boolean> }).saveProjectAs();
    }, tone);
    await page.getByTestId('shell-dialog-path').fill(join(show, 'Beside.orbld'));
    await page.getByTestId('shell-dialog-ok').click();
    await expect(page.getByTestId('current-file')).toHaveAttribute('title', join(show, 'Beside.orbld'));

    const moved = join(folder, 'elsewhere');
    renameSync(show, moved);
    expect(await page.evaluate((p) => window.__orbeluneModel!.lifecycle.loadProject(p), join(moved, 'Beside.orbld'))).toBe(true);
    // Announced, not silent; the project is unsaved until the new path is kept.
    await expect(page.getByText('will be played from beside the project instead')).toBeVisible();
    await expect.poll(() => libraryPaths(page)).toEqual([join(moved, 'media', 'tone.wav')]);
    expect(await page.evaluate(() => window.__orbeluneModel!.lifecycle.state.getState().isDirty)).toBe(true);
    await page.screenshot({ path: test.info().outputPath('beside-announced-1440x900.png') });
  } finally {
    await core.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
