// Helpers of the main window's end-to-end tests.
import { startDmxOutputPeer } from './dmxPeers';
import type { Page } from '@playwright/test';
import { expect, invokeIn } from './fixtures';

export const RECENT_KEY = 'orbelune_recent_files';

export const doc = (page: Page) => page.evaluate(() => window.__orbeluneModel!.documents.getState().doc);

export const lifecycle = (page: Page) =>
  page.evaluate(() => {
    const s = window.__orbeluneModel!.lifecycle.state.getState();
    return { currentFile: s.currentFile, recentFiles: s.recentFiles, isDirty: s.isDirty };
  });

/** A page on the welcome screen with the given recent files in the UI store (none by default). */
export async function freshPage(page: Page, url: string, recentFiles: string[] = []) {
  await page.goto(url);
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
  await invokeIn(page, 'shell:store_set', { key: RECENT_KEY, value: JSON.stringify(recentFiles) });
  await page.reload();
  await expect(page.getByTestId('welcome-screen')).toBeVisible();
  await expect.poll(() => page.evaluate(() => !!window.__orbeluneModel)).toBe(true);
}

/** The text of the message box the page shows next, after closing it with OK. */
export async function takeAlert(page: Page): Promise<string> {
  const box = page.getByRole('alertdialog', { name: 'Orbelune Design' });
  await expect(box).toBeVisible();
  const text = (await box.locator('.orb-shell-dialog__message').textContent()) ?? '';
  await box.getByTestId('shell-dialog-ok').click();
  await expect(box).toBeHidden();
  return text;
}

export async function answerPathDialog(page: Page, path: string) {
  await expect(page.getByTestId('shell-dialog-path')).toBeVisible();
  await page.getByTestId('shell-dialog-path').fill(path);
  await page.getByTestId('shell-dialog-ok').click();
}

export async function fileMenu(page: Page, item: string | RegExp) {
  await page.getByRole('button', { name: 'File', exact: true }).click();
  await page.getByRole('menu', { name: 'File' }).getByRole('menuitem', { name: item }).click();
}

/** Dispatches a named action of the page's document store. */
export function dispatchIn(page: Page, action: string, payload: unknown) {
  return page.evaluate(
    ([name, p]) => {
      const m = window.__orbeluneModel!;
      m.documents.getState().dispatch(m.actions[name as string], p);
    },
    [action, payload] as const,
  );
}

/** Errors thrown into the page, collected from the moment this is called. */
export function pageErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('pageerror', (err) => errors.push(err.message));
  return errors;
}

/**
 * A pseudo-terminal standing in for a USB DMX interface: the core opens its
 * slave side by path; everything written there arrives here as bytes.
 */
export interface PtyPeer {
  path: string;
  bytes(): Buffer;
  stop(): void;
}

export async function startPtyPeer(): Promise<PtyPeer> {
  const peer = await startDmxOutputPeer();
  return { path: peer.path, bytes: peer.bytes, stop: peer.stop };
}

/** Splits DMX USB Pro messages (0x7E, label, length LSB/MSB, data, 0xE7). */
export function proMessages(bytes: Buffer): { label: number; data: Buffer }[] {
  const messages: { label: number; data: Buffer }[] = [];
  let i = 0;
  while (i + 4 <= bytes.length) {
    if (bytes[i] !== 0x7e) {
      i++;
      continue;
    }
    const label = bytes[i + 1];
    const length = bytes[i + 2] | (bytes[i + 3] << 8);
    const end = i + 4 + length;
    if (end >= bytes.length || bytes[end] !== 0xe7) break;
    messages.push({ label, data: bytes.subarray(i + 4, end) });
    i = end + 1;
  }
  return messages;
}
