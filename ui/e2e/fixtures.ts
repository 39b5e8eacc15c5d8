import { test as base, expect, type Page } from '@playwright/test';
import { startServer, type CoreServer } from './server';

// One core per worker; the tests share it and leave nothing behind that another test relies on.
export const test = base.extend<object, { core: CoreServer }>({
  core: [
    async ({}, use) => {
      const core = await startServer();
      try {
        await use(core);
      } finally {
        await core.stop();
      }
    },
    { scope: 'worker' },
  ],
});

export { expect };

/** Runs `invoke` in the page; gives back {ok} or {err} so that rejections can be looked at. */
export async function invokeIn(page: Page, cmd: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([c, a]) => {
      try {
        return { ok: await window.__orbeluneBridge!.invoke(c as string, a as Record<string, unknown>) };
      } catch (err) {
        return { err, type: typeof err };
      }
    },
    [cmd, args] as const,
  );
}

/** Starts recording an event in the page under window.__seen[name]. */
export async function record(page: Page, event: string) {
  await page.evaluate((name) => {
    const w = window as unknown as { __seen?: Record<string, unknown[]> };
    w.__seen ??= {};
    w.__seen[name] = [];
    window.__orbeluneBridge!.listen(name, (payload) => w.__seen![name].push(payload));
  }, event);
}

export async function recorded(page: Page, event: string): Promise<unknown[]> {
  return page.evaluate((name) => (window as unknown as { __seen: Record<string, unknown[]> }).__seen[name], event);
}
