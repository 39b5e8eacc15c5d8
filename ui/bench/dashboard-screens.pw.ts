// Screenshots of the dashboard builder and the Play Show window at 1440 × 900,
// into the temporary folder's orbelune-screens (or ORB_SCREENS).
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '../e2e/fixtures';

const OUT = process.env.ORB_SCREENS || join(tmpdir(), 'orbelune-screens');

test('dashboard screens at 1440x900', async ({ page, core }) => {
  mkdirSync(OUT, { recursive: true });
  const shot = (p: typeof page, name: string) => p.screenshot({ path: join(OUT, `1440x900-${name}.png`) });
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(core.url);
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  await expect(page.getByTestId('new-dashboard')).toBeVisible();
  await page.getByLabel('Dashboard Name').fill('Front of House');
  await shot(page, 'dashboard-new');
  await page.getByRole('button', { name: 'Create Workspace' }).click();
  await page.evaluate(() => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
    const a = m.actions;
    dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
    const names = ['Walk-in Music', 'House Lights Down', 'Opening', 'Applause', 'Blackout', 'Encore'];
    names.forEach((name, i) => dispatch(a.addNodeToList, { listId: 'l1', scene: { id: `s${i}`, type: 'audio', name, cues: [], isLooping: true, durationMode: 'manual', manualDurationSeconds: 60 } }));
    const colors = ['emerald', 'cyan', 'amber', 'rose', 'purple', 'zinc'];
    colors.forEach((color, i) =>
      dispatch(a.addWidget, { id: `w${i}`, type: 'button', x: 6 + (i % 3) * 30, y: 10 + Math.floor(i / 3) * 36, width: 26, height: 28, linkedNodeId: i < 5 ? `s${i}` : null, label: i < 5 ? names[i] : '', color }),
    );
    dispatch(a.setSnappingConfig, { dashboardGrid: true, dashboardOthers: true, dashboardBorders: true });
    dispatch(a.addWidget, { id: 'w-small', type: 'button', x: 80, y: 82, width: 12, height: 12, linkedNodeId: 's5', label: 'Encore', color: 'cyan' });
  });
  await shot(page, 'dashboard-builder');

  // A move under way: the yellow guides show.
  const box = (await page.locator('[data-widget-id="w-small"]').boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2 - 12, { steps: 5 });
  await shot(page, 'dashboard-moving');
  await page.mouse.up();
  await shot(page, 'dashboard-selected');

  const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
  await popup.setViewportSize({ width: 1440, height: 900 });
  await expect(popup.getByTestId('play-dashboard')).toBeVisible();
  await popup.locator('[data-widget-id="w0"]').click();
  await popup.locator('[data-widget-id="w3"]').click();
  await popup.getByTestId('play-overlay').hover();
  await shot(popup, 'play-show');
  await page.evaluate(() => window.__orbeluneModel!.documents.getState().dispatch(window.__orbeluneModel!.actions.updateConfig, { name: 'Front of House 2' }));
  await shot(page, 'dashboard-stale');
});
