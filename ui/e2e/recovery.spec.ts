import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Page } from '@playwright/test';
import { startServer, type CoreServer } from './server';
import { withoutTimestamp } from './savedText';

// Crash recovery against the real core: unsaved edits reach a recovery file
// in the data folder; after the core is killed with SIGKILL, the next start
// offers them and restores the document text as it was before the kill.

const RECOVERY_DIR = (home: string) => join(home, 'data', 'design.orbelune.app', 'recovery');
const recoveryFiles = (home: string) => (existsSync(RECOVERY_DIR(home)) ? readdirSync(RECOVERY_DIR(home)).filter((f) => f.endsWith('.orbrecover')) : []);
const documentText = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documentText());
const lifecycle = (page: Page) =>
  page.evaluate(() => {
    const s = window.__orbeluneModel!.lifecycle.state.getState();
    return { currentFile: s.currentFile, isDirty: s.isDirty };
  });

async function open(page: Page, core: CoreServer) {
  await page.goto(core.url);
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel)).toBe(true);
}

const edit = (page: Page, name: string) =>
  page.evaluate((n) => {
    const m = window.__orbeluneModel!;
    const { dispatch } = m.documents.getState();
    dispatch(m.actions.addList, { id: `list-${n}`, name: n, type: 'ordered', nodes: [] });
    dispatch(m.actions.updateConfig, { name: n });
  }, name);

test('unsaved work survives a SIGKILL of the core and is restored at the next start', async ({ browser }) => {
  test.setTimeout(90_000);
  let core = await startServer();
  const home = core.home;
  try {
    let page = await browser.newPage();
    await open(page, core);
    const path = join(home, 'Crash.orbld');
    await edit(page, 'Saved');
    await page.keyboard.press('Control+s');
    await page.getByTestId('shell-dialog-path').fill(path);
    await page.getByTestId('shell-dialog-ok').click();
    await expect.poll(() => lifecycle(page)).toEqual({ currentFile: path, isDirty: false });
    expect(recoveryFiles(home)).toEqual([]);

    // Unsaved edits: written once they settle, never over the project file.
    const savedText = readFileSync(path, 'utf8');
    await edit(page, 'Unsaved one');
    await edit(page, 'Unsaved two');
    const before = withoutTimestamp(await documentText(page));
    await expect.poll(() => recoveryFiles(home).length, { timeout: 10_000 }).toBe(1);
    // A header line, then the document text as a save writes it.
    const written = () => readFileSync(join(RECOVERY_DIR(home), recoveryFiles(home)[0]), 'utf8');
    const document = (text: string) => text.slice(text.indexOf('\n') + 1);
    await expect.poll(() => JSON.parse(document(written())).config.name).toBe('Unsaved two');
    expect(JSON.parse(written().split('\n')[0])).toMatchObject({ format: 1, project: path });
    expect(withoutTimestamp(document(written()))).toBe(before);
    expect(readFileSync(path, 'utf8')).toBe(savedText);

    await core.kill();
    await page.close();
    core = await startServer({ home });
    page = await browser.newPage();
    await open(page, core);
    const question = page.getByRole('alertdialog', { name: 'Recover Unsaved Work' });
    await expect(question).toContainText(path);
    await question.getByRole('button', { name: 'Restore' }).click();
    await expect.poll(() => lifecycle(page)).toEqual({ currentFile: path, isDirty: true });
    expect(withoutTimestamp(await documentText(page))).toBe(before);
    // The restored file is taken over by the new window: one recovery file, this window's own.
    await expect.poll(() => recoveryFiles(home).length, { timeout: 10_000 }).toBe(1);

    // Saving removes it.
    await page.keyboard.press('Control+s');
    await expect.poll(() => lifecycle(page)).toEqual({ currentFile: path, isDirty: false });
    await expect.poll(() => recoveryFiles(home)).toEqual([]);
    expect(withoutTimestamp(readFileSync(path, 'utf8'))).toBe(before);
    await page.close();
  } finally {
    await core.stop();
    rmSync(home, { recursive: true, force: true });
  }
});

test('a damaged or newer recovery file is named at start, kept when asked, and discarded when asked', async ({ browser }) => {
  test.setTimeout(90_000);
  const home = mkdtempSync(join(tmpdir(), 'orb-e2e-'));
  let core: CoreServer | null = null;
  try {
    // Files as a crash could leave them: cut short, and from a newer version.
    const dir = RECOVERY_DIR(home);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'cut.orbrecover'), '{"format":1,"project":null,"writtenAt":"2026-12-15T20:00:00Z","document":"{\\n  \\"vers');
    writeFileSync(join(dir, 'newer.orbrecover'), JSON.stringify({ format: 9, project: null, writtenAt: '2026-12-15T20:00:00Z', document: '' }));

    for (const answer of ['Keep for Later', 'Discard']) {
      core = await startServer({ home });
      const page = await browser.newPage();
      await open(page, core);
      const question = page.getByRole('alertdialog', { name: 'Recover Unsaved Work' });
      const messages: string[] = [];
      for (let i = 0; i < 2; i++) {
        await expect(question).toBeVisible();
        messages.push((await question.textContent())!);
        await question.getByRole('button', { name: answer }).click();
      }
      expect(messages.some((m) => m.includes('cut short or damaged'))).toBe(true);
      expect(messages.some((m) => m.includes('newer version'))).toBe(true);
      expect(await lifecycle(page)).toEqual({ currentFile: null, isDirty: false });
      await expect.poll(() => recoveryFiles(home).sort()).toEqual(answer === 'Discard' ? [] : ['cut.orbrecover', 'newer.orbrecover']);
      await page.close();
      await core.stop();
      core = null;
    }
  } finally {
    await core?.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
