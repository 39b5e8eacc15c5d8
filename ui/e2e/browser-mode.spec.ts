import { request as httpRequest } from 'node:http';
import { hostname } from 'node:os';
import WebSocket from 'ws';
import { expect, invokeIn, record, recorded, test } from './fixtures';

const CONNECTED_LINE = 'Bridge client connected';

function httpGet(url: string, headers: Record<string, string> = {}): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = httpRequest(url, { headers }, (res) => {
      res.resume();
      resolve(res.statusCode ?? 0);
    });
    req.on('error', reject);
    req.end();
  });
}

/** Opens a bridge socket from Node: 'open', or the HTTP status it was refused with. */
function tryBridgeSocket(url: string, origin?: string): Promise<{ socket?: WebSocket; result: 'open' | number | string }> {
  return new Promise((resolve) => {
    const socket = new WebSocket(url, origin ? { origin } : {});
    socket.once('open', () => resolve({ socket, result: 'open' }));
    socket.once('unexpected-response', (_req, res) => {
      resolve({ result: res.statusCode ?? 0 });
      socket.terminate();
    });
    socket.once('error', (err) => resolve({ result: err.message }));
  });
}

function isConnectedLine(payload: unknown): boolean {
  return typeof payload === 'object' && payload !== null && (payload as { message?: unknown }).message === CONNECTED_LINE;
}

test('the page loads with the token and shows the version; the shell tells the host name', async ({ page, core }) => {
  await page.goto(core.url);
  await expect(page.getByTestId('main-window'), 'the core serves the built UI (rebuild it after npm run build)').toBeVisible();
  await expect(page.getByRole('banner')).toContainText('Roruzuze');
  const version = await invokeIn(page, 'shell:version');
  expect(version.ok).toMatch(/^\d+\.\d+\.\d+/);
  await expect(page.getByTestId('version-text')).toHaveText(`Orbelune Design ver ${version.ok}`);
  expect(await invokeIn(page, 'shell:host_name')).toEqual({ ok: hostname() });
});

test('the Play Show address opens the Play Show window without a header', async ({ page, core }) => {
  await page.goto(`${core.origin}/?window=play-show&token=${core.token}`);
  await expect(page.getByTestId('play-show-window')).toBeVisible();
  await expect(page.getByRole('banner')).toHaveCount(0);
});

test('pages without the token are refused', async ({ core }) => {
  const cases: [string, string, Record<string, string>][] = [
    ['no token', `${core.origin}/`, {}],
    ['no token, an asset', `${core.origin}/index.html`, {}],
    ['wrong token', `${core.origin}/?token=${'0'.repeat(core.token.length)}`, {}],
    ['token one character short', `${core.origin}/?token=${core.token.slice(0, -1)}`, {}],
    ['wrong cookie', `${core.origin}/`, { Cookie: `orbelune_token_${core.port}=nope` }],
    ['right token, foreign origin', core.url, { Origin: 'http://evil.example' }],
  ];
  for (const [name, url, headers] of cases) expect(await httpGet(url, headers), name).toBe(403);
  expect(await httpGet(core.url), 'the control case with the token').toBe(200);
  expect(await httpGet(`${core.origin}/`, { Cookie: `orbelune_token_${core.port}=${core.token}` }), 'the token cookie').toBe(200);
});

test('a bridge socket from a foreign origin is refused', async ({ core }) => {
  const url = `ws://127.0.0.1:${core.port}/bridge?token=${core.token}`;
  expect((await tryBridgeSocket(url, 'http://evil.example')).result).toBe(403);
  expect((await tryBridgeSocket(url, `http://127.0.0.1:${core.port + 1}`)).result).toBe(403);
  expect((await tryBridgeSocket(`ws://127.0.0.1:${core.port}/bridge`, core.origin)).result).toBe(403);
  const own = await tryBridgeSocket(url, core.origin);
  expect(own.result).toBe('open');
  own.socket!.close();
});

test('commands make the round trip through the page', async ({ page, core }) => {
  await page.goto(core.url);
  expect(await invokeIn(page, 'stop_all_audio')).toEqual({ ok: null });

  const bad = await invokeIn(page, 'send_osc_message', { host: '127.0.0.1', port: 70000, address: '/x', args: [] });
  expect(bad.type).toBe('string');
  expect(bad.err).toContain('port');

  const unknown = await invokeIn(page, 'stop_all_audoi');
  expect(unknown.type).toBe('string');
  expect(unknown.err).toContain('stop_all_audoi');
});

test('the UI store keeps values across page loads', async ({ page, core }) => {
  await page.goto(core.url);
  expect(await invokeIn(page, 'shell:store_set', { key: 'orbelune_e2e', value: 'kept "quoted" ✓' })).toEqual({ ok: null });
  await page.reload();
  const all = await invokeIn(page, 'shell:store_load');
  expect((all.ok as Record<string, string>).orbelune_e2e).toBe('kept "quoted" ✓');
  await invokeIn(page, 'shell:store_set', { key: 'orbelune_e2e', value: null });
});

test('an event reaches every open window', async ({ page, core }) => {
  await page.goto(core.url);
  await invokeIn(page, 'shell:version'); // window A is connected
  await record(page, 'log_message');

  // Window B, opened by the UI the way the Play Show button will.
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.evaluate(() =>
      window.__orbeluneShell!.windows.create({
        label: 'play-show',
        url: 'index.html?window=play-show',
        title: 'Play Show',
        width: 640,
        height: 360,
        center: true,
      }),
    ),
  ]);
  await expect(popup.getByTestId('play-show-window')).toBeVisible();
  expect(new URL(popup.url()).searchParams.get('token')).toBe(core.token);
  await invokeIn(popup, 'shell:version'); // window B is connected
  await record(popup, 'log_message');

  // A saw B connect.
  await expect.poll(async () => (await recorded(page, 'log_message')).some(isConnectedLine)).toBe(true);

  // The next line reaches both.
  const third = await tryBridgeSocket(`ws://127.0.0.1:${core.port}/bridge?token=${core.token}`);
  expect(third.result).toBe('open');
  await expect.poll(async () => (await recorded(popup, 'log_message')).some(isConnectedLine)).toBe(true);
  expect((await recorded(page, 'log_message')).filter(isConnectedLine).length).toBeGreaterThanOrEqual(2);
  third.socket!.close();

  // The window shell: the label is taken while B is open, and B's end is reported.
  const again = await page.evaluate(() =>
    window.__orbeluneShell!.windows
      .create({ label: 'play-show', url: 'index.html?window=play-show', title: 'x', width: 1, height: 1, center: false })
      .then(
        () => 'created',
        (err: unknown) => String(err),
      ),
  );
  expect(again).toContain('already exists');
  await expect(popup).toHaveTitle('Orbelune - Play Show');
  await page.evaluate(() => {
    const w = window as unknown as { __destroyed: string[] };
    w.__destroyed = [];
    window.__orbeluneShell!.windows.onDestroyed((label) => w.__destroyed.push(label));
  });
  await popup.close();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __destroyed: string[] }).__destroyed)).toEqual(['play-show']);
  expect(await page.evaluate(() => window.__orbeluneShell!.windows.exists('play-show'))).toBe(false);
});

test('the in-page open dialog answers the typed path', async ({ page, core }) => {
  await page.goto(core.url);
  await expect(page.getByTestId('main-window')).toBeVisible();
  const answer = page.evaluate(() =>
    window.__orbeluneShell!.dialogs.open({ title: 'Open Project', filters: [{ name: 'Orbelune Project', extensions: ['orbld'] }] }),
  );
  await expect(page.getByRole('dialog', { name: 'Open Project' })).toContainText('*.orbld');
  await page.getByTestId('shell-dialog-path').fill('/shows/tour.orbld');
  await page.getByTestId('shell-dialog-ok').click();
  expect(await answer).toBe('/shows/tour.orbld');

  const confirmed = page.evaluate(() => window.__orbeluneShell!.dialogs.confirm({ message: 'Enable audio?' }));
  await page.getByTestId('shell-dialog-cancel').click();
  expect(await confirmed).toBe(false);
});

test('the web view context menu is suppressed', async ({ page, core }) => {
  await page.goto(core.url);
  await expect(page.getByTestId('main-window')).toBeVisible();
  const prevented = await page.evaluate(() => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.querySelector('[data-testid="welcome-screen"]')!.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  expect(prevented).toBe(true);
});
