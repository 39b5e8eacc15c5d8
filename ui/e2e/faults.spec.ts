import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, type Page } from '@playwright/test';
import { analyseCapture, captureSink, expect } from './editorSupport';
import { loopButton, LOOP_SECONDS, moreOscCues, oscCount, startLoopingShow, startRig, TONE_HZ, type ShowRig } from './faultSupport';
import { answerPathDialog, lifecycle, takeAlert } from './mainWindowSupport';

const PULSE_SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/test-pulse.sh');

// Faults in the middle of a show, with real parts: a scene loops with an
// audio, a DMX and an OSC cue in the Play Show window, played by the real
// core into its own PulseAudio null sink, a pseudo-terminal interface and an
// oscdump receiver, while something breaks.

test.describe.configure({ mode: 'serial' });

let rig: ShowRig;
test.beforeEach(async () => {
  rig = await startRig();
});
test.afterEach(async () => {
  await rig.stop();
});

/** Records the sink for `ms` and tells whether the loop's tone was heard. */
async function toneHeard(page: Page, ms: number): Promise<boolean> {
  const capture = captureSink(rig.pulse);
  await capture.started;
  await page.waitForTimeout(ms);
  const heard = analyseCapture(await capture.stop());
  return heard.peakRms > 2000 && Math.abs(heard.frequency - TONE_HZ) < 30;
}

/** Channel 1 of every universe the interface took after `since` (ms since 1970). */
const channelOneSince = (since: number) =>
  (rig.dmx.peer()?.messages() ?? []).filter((m) => m.label === 6 && m.at >= since).map((m) => m.data[1]);

test('the sound server killed and started again: the show goes on and later cues sound again', async ({ page }) => {
  test.setTimeout(120_000);
  await startLoopingShow(page, rig);
  await expect.poll(() => toneHeard(page, 2 * LOOP_SECONDS * 1000), { timeout: 30_000 }).toBe(true);

  execFileSync(PULSE_SCRIPT, ['stop', rig.pulse.dir]);
  // Without a sound server the other cues keep their time.
  await moreOscCues(rig, 2);
  await expect.poll(() => rig.core.output(), { timeout: 20_000 }).toContain('The connection to the sound server was lost');

  execFileSync(PULSE_SCRIPT, ['start', rig.pulse.dir]);
  await expect.poll(() => toneHeard(page, 2 * LOOP_SECONDS * 1000), { timeout: 30_000 }).toBe(true);
  expect(rig.core.output()).toContain('Connected to the sound server again');
  await moreOscCues(rig, 1);
});

test('the DMX interface unplugged and plugged back: output resumes by itself within a second', async ({ page }) => {
  test.setTimeout(90_000);
  const play = await startLoopingShow(page, rig);
  const start = Date.now();
  await expect.poll(() => new Set(channelOneSince(start)).size, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);

  rig.dmx.unplug();
  await moreOscCues(rig, 1);
  // The show goes on while the interface is away.
  await expect(play.locator('[data-widget-id="w-loop"]')).toHaveAttribute('data-active', 'true');

  // Plugged in once the link names the new terminal.
  await rig.dmx.plugIn();
  const plugged = Date.now();
  await expect.poll(() => channelOneSince(plugged).length, { timeout: 10_000 }).toBeGreaterThan(0);
  const first = rig.dmx.peer()!.messages()[0].at;
  expect(first - plugged).toBeLessThan(1000);
  // Not a frozen universe: the sequence still steps through its looks.
  await expect.poll(() => new Set(channelOneSince(plugged)).size, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
  for (const level of channelOneSince(plugged)) expect([10, 60, 110, 160]).toContain(level);
  expect(rig.core.output()).toContain('The DMX interface stopped taking frames');
  expect(rig.core.output()).toContain('The DMX interface is back');
});

/** A small file system of its own (root only): full with `fill`, read-only with `readOnly`. */
function smallDisk(dir: string) {
  mkdirSync(dir, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=256k', 'tmpfs', dir]);
  return {
    fill() {
      try {
        execFileSync('dd', ['if=/dev/zero', `of=${join(dir, 'filler')}`, 'bs=4k'], { stdio: 'ignore' });
      } catch {
        // dd stops with "No space left on device", which is the point
      }
    },
    readOnly() {
      rmSync(join(dir, 'filler'), { force: true });
      execFileSync('mount', ['-o', 'remount,ro', dir]);
    },
    remove() {
      execFileSync('umount', [dir]);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

test('the disk full or the folder read-only while saving: the old file stays as it was and the user is told', async ({ page }) => {
  test.skip(process.getuid?.() !== 0, 'mounting a small file system needs root');
  test.setTimeout(90_000);
  await startLoopingShow(page, rig);
  const disk = smallDisk(join(rig.core.home, 'small'));
  try {
    const project = join(rig.core.home, 'small', 'show.orbld');
    await page.bringToFront();
    await page.keyboard.press('Control+Shift+S');
    await answerPathDialog(page, project);
    await expect.poll(async () => (await lifecycle(page)).currentFile).toBe(project);
    const saved = readFileSync(project, 'utf8');

    const edit = (name: string) =>
      page.evaluate((n) => {
        const m = window.__orbeluneModel!;
        (m.documents.getState().dispatch as (a: unknown, p: unknown) => void)(m.actions.addList, { id: n, name: n, type: 'ordered', nodes: [] });
      }, name);

    for (const [fault, text] of [
      [disk.fill, 'Failed to save project: No space left on device'],
      [disk.readOnly, 'Failed to save project: Read-only file system'],
    ] as const) {
      fault();
      await edit(`list-${text.length}`);
      await page.keyboard.press('Control+s');
      // Told in the page, without holding the show up: cues keep coming while the message box waits.
      await expect(page.getByRole('alertdialog', { name: 'Orbelune Design' })).toBeVisible();
      await moreOscCues(rig, 3);
      expect(await takeAlert(page)).toBe(text);
      expect(readFileSync(project, 'utf8')).toBe(saved);
      expect((await lifecycle(page)).isDirty).toBe(true);
    }
    // The show played on through both.
    await moreOscCues(rig, 1);
  } finally {
    disk.remove();
  }
});

test('the core killed: every window says the connection is lost', async ({ page }) => {
  test.setTimeout(60_000);
  const play = await startLoopingShow(page, rig);
  await moreOscCues(rig, 1);
  for (const p of [page, play]) await expect(p.getByTestId('connection-lost')).toHaveCount(0);

  await rig.core.kill();
  for (const p of [page, play]) {
    await expect(p.getByTestId('connection-lost')).toBeVisible();
    await expect(p.getByTestId('connection-lost')).toContainText('The connection to the core is lost.');
  }
  // The banner covers nothing: the main window's menu bar moves down below it.
  const banner = (await page.getByTestId('connection-lost').boundingBox())!;
  const file = (await page.getByRole('button', { name: 'File', exact: true }).boundingBox())!;
  expect(file.y).toBeGreaterThanOrEqual(banner.y + banner.height);
  await page.bringToFront();
  await page.screenshot({ path: 'test-results/fault-screens/connection-lost-1440x900.png' });
  await play.setViewportSize({ width: 1440, height: 900 });
  await play.bringToFront();
  await play.screenshot({ path: 'test-results/fault-screens/connection-lost-play-show-1440x900.png' });
});

test('the page reloaded mid-show: the show and the core go on and each window comes back as it was', async ({ page }) => {
  test.setTimeout(90_000);
  const play = await startLoopingShow(page, rig);
  await moreOscCues(rig, 1);
  const before = await lifecycle(page);
  expect(before.isDirty).toBe(true);

  // The main window: the Play Show window plays on through its reload, and it comes back on the same unsaved project.
  await page.bringToFront();
  await page.reload();
  await moreOscCues(rig, 1);
  await expect.poll(() => page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.lists.map((l: { name: string }) => l.name))).toEqual(['Act One']);
  expect(await lifecycle(page)).toMatchObject({ currentFile: before.currentFile, isDirty: true });
  await expect(page.getByRole('tab', { name: 'Dashboards' })).toHaveAttribute('aria-selected', 'true');
  // It knows the Play Show window is still open: its button offers to stop that show.
  await expect(page.getByRole('button', { name: 'Stop Show' })).toBeVisible();

  // The Play Show window itself: its run is taken up where the loop is by then, and shown.
  await play.reload();
  await expect(play.getByTestId('play-dashboard')).toBeVisible();
  await expect(loopButton(play)).toHaveAttribute('data-active', 'true');
  expect(await play.evaluate(() => window.__orbeluneModel!.showEngine.activeRuns.length)).toBe(1);
  const from = oscCount(rig);
  await moreOscCues(rig, 2);
  // Taken up once, not once more per reload, and at the loop's pace: at most one cue per loop.
  const times = rig.osc.lines.filter((l) => l.text.includes('/orb/loop')).slice(from).map((l) => l.at);
  for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThan(LOOP_SECONDS * 1000 * 0.5);

  // Stop Show in the reloaded main window still ends the show: the window closes and no cue follows.
  const closed = play.waitForEvent('close');
  await page.getByRole('button', { name: 'Stop Show' }).click();
  await closed;
  await expect(page.getByRole('button', { name: 'Play Show' })).toBeVisible();
  const after = oscCount(rig);
  await new Promise((r) => setTimeout(r, LOOP_SECONDS * 1000 * 1.5));
  expect(oscCount(rig)).toBe(after);
});
