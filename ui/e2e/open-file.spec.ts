// A file given on the command line, as a double-click in the file manager
// gives it: the first main window opens it; a second window does not.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';
import { startServer } from './server';

test('serve PATH opens the project in the first main window only', async ({ page, context }) => {
  const folder = mkdtempSync(join(tmpdir(), 'orb-open-'));
  const project = join(folder, 'Given Show.orbld');
  copyFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/every-record.orbld'), project);
  const core = await startServer({ args: [project] });
  try {
    await page.goto(core.url);
    await expect(page.getByTestId('current-file')).toHaveAttribute('title', project);
    await expect(page.getByTestId('welcome-screen')).toHaveCount(0);

    const second = await context.newPage();
    await second.goto(core.url);
    await expect(second.getByTestId('welcome-screen')).toBeVisible();
    await expect(second.getByTestId('current-file')).toHaveCount(0);
  } finally {
    await core.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
