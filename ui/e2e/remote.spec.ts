import { spawn, type ChildProcess } from 'node:child_process';
import type { Browser, Page } from '@playwright/test';
import { expect, test } from './fixtures';
import { freeUdpPort, openApp, oscReceiver } from './editorSupport';
import { binaryPath } from './server';

// Remote play against the real core in browser mode and a real coordinator:
// the main window switches Remote on, a phone-sized page opens the address
// the panel shows, presses start the scene in the main window (its OSC cue
// reaches a UDP receiver), and both sides live through the coordinator going
// away and coming back.

type Loose = (action: unknown, payload: unknown) => void;
const BUTTON = '[data-widget-id="b-go"]';
const PHONE = { width: 390, height: 844 };

/** A new project whose dashboard has one rose button "Go" linked to a 2-second scene with OSC at its start and end. */
async function seedShow(page: Page, oscPort: number) {
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.evaluate((port) => {
    const m = window.__orbeluneModel!;
    const dispatch = m.documents.getState().dispatch as Loose;
    const a = m.actions;
    dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: port });
    const osc = (id: string, address: string) => ({ id, name: address, type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address, args: [{ type: 'int', value: 7 }] } });
    dispatch(a.addMediaFile, osc('m-go', '/orb/go'));
    dispatch(a.addMediaFile, osc('m-end', '/orb/end'));
    const cue = (id: string, mediaId: string, start: number) => ({ id, mediaId, type: 'osc', startTimeSeconds: start, durationSeconds: 0.1, trackLayer: 0 });
    dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
    dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's-go', type: 'osc', name: 'Go', cues: [cue('c1', 'm-go', 0), cue('c2', 'm-end', 2)] } });
    dispatch(a.updateConfig, { name: 'Front of House', size: '9:16', isInitialized: true });
    dispatch(a.addWidget, { id: 'b-go', type: 'button', x: 10, y: 8, width: 80, height: 22, linkedNodeId: 's-go', label: 'Go', color: 'rose' });
    dispatch(a.addWidget, { id: 'b-idle', type: 'button', x: 10, y: 40, width: 38, height: 14, linkedNodeId: null, label: 'Spare', color: 'cyan' });
    dispatch(a.addWidget, { id: 'b-house', type: 'button', x: 52, y: 40, width: 38, height: 14, linkedNodeId: null, label: '', color: 'amber' });
  }, oscPort);
  // Remote presses start scenes while the Dashboards view shows the dashboard.
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  await expect(page.getByTestId('dashboard-builder')).toBeVisible();
}

interface Coordinator {
  port: number;
  stop(): Promise<void>;
}

async function startCoordinator(port: number): Promise<Coordinator> {
  const child: ChildProcess = spawn(binaryPath(), ['coordinator', '--listen', `127.0.0.1:${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stderr!.setEncoding('utf8').on('data', (d: string) => (out += d));
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the coordinator did not start: ${out}`)), 10_000);
    child.stdout!.setEncoding('utf8').on('data', (d: string) => {
      out += d;
      if (out.includes('Remote coordinator listening')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the coordinator exited (${code}): ${out}`));
    });
  });
  return {
    port,
    // SIGKILL, as a crash or a pulled plug would end it.
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise<void>((r) => child.once('exit', () => r()));
      child.kill('SIGKILL');
      await exited;
    },
  };
}

const remoteSwitch = (page: Page) => page.getByTestId('remote-switch');

async function openPanel(page: Page) {
  if (!(await page.getByTestId('remote-panel').isVisible())) await page.getByRole('button', { name: 'Remote Play settings' }).click();
  return page.getByTestId('remote-panel');
}

/** Sets both addresses in the panel: "built-in" or an address. */
async function setAddresses(page: Page, ws: string | null, http: string | null) {
  const panel = await openPanel(page);
  for (const [id, value] of [
    ['remote-coordinator', ws],
    ['remote-endpoint', http],
  ] as const) {
    const field = panel.getByTestId(id);
    await field.getByRole('checkbox').setChecked(value === null);
    if (value !== null) await field.getByRole('textbox').fill(value);
  }
  const save = panel.getByRole('button', { name: 'Save' });
  if (await save.isEnabled()) await save.click();
}

async function phoneAddress(page: Page): Promise<string> {
  const panel = await openPanel(page);
  const shown = panel.getByTestId('remote-phone-address');
  await expect(shown).toContainText('/remote/#i=');
  return (await shown.textContent())!;
}

async function openPhone(browser: Browser, address: string, viewport = PHONE) {
  const context = await browser.newContext({ viewport, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  const phone = await context.newPage();
  await phone.goto(address);
  await expect(phone.getByTestId('remote-page')).toHaveAttribute('data-status', 'online');
  return { phone, close: () => context.close() };
}

/** A tap on the phone starts the scene in the main window; the button lights up there and on the phone, then goes out. */
async function pressAndWatch(page: Page, phone: Page, receiver: ReturnType<typeof oscReceiver>) {
  const before = receiver.lines.length;
  await phone.locator(BUTTON).tap();
  await expect.poll(() => receiver.lines.slice(before).map((l) => l.text.replace(/^.* (\/orb\/\w+) .*$/, '$1'))).toContain('/orb/go');
  await expect(phone.locator(BUTTON)).toHaveAttribute('data-active', 'true');
  expect(await page.evaluate(() => window.__orbeluneModel!.showEngine.activeRuns.map((r) => r.sceneId))).toEqual(['s-go']);
  await expect(phone.locator(BUTTON)).toHaveAttribute('data-active', 'false', { timeout: 6000 });
  expect(receiver.lines.slice(before).some((l) => l.text.includes('/orb/end'))).toBe(true);
}

test('an outside coordinator: switch on, pair a phone, press, lose the coordinator and get it back', async ({ page, core, browser }, info) => {
  test.setTimeout(90_000);
  const port = await freeUdpPort();
  const receiver = oscReceiver(port);
  const coordPort = await freeUdpPort();
  let coordinator = await startCoordinator(coordPort);
  try {
    await receiver.ready;
    await page.setViewportSize({ width: 1440, height: 900 });
    await openApp(page, core);
    await seedShow(page, port);

    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'grey');
    await expect(page.getByRole('button', { name: 'Remote Off' })).toHaveAttribute('title', 'Enable Remote Play');
    await setAddresses(page, `ws://127.0.0.1:${coordPort}`, `http://127.0.0.1:${coordPort}`);
    await page.getByRole('button', { name: 'Remote Off' }).click();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'green');
    await expect(page.getByRole('button', { name: 'Remote On' })).toHaveAttribute('title', 'Remote Play is online');

    const address = await phoneAddress(page);
    expect(address).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${coordPort}/remote/#i=[a-z0-9]{1,8}&p=[A-Za-z0-9_-]{43}$`));
    const { phone, close } = await openPhone(browser, address);
    await expect(page.getByTestId('remote-clients')).toHaveText('1');
    await expect(phone.locator(BUTTON)).toContainText('GO');
    await expect(phone.locator('[data-widget-id="b-house"]')).toContainText('BUTTON');
    await expect(phone.getByTestId('remote-page')).toContainText('Untitled Project');
    await page.getByTestId('remote-panel').screenshot({ path: info.outputPath('remote-panel.png') });
    await page.screenshot({ path: info.outputPath('remote-panel-window.png') });
    await phone.screenshot({ path: info.outputPath('remote-phone-portrait.png') });
    // Upright, the 9:16 dashboard is fitted at its aspect; held sideways it would
    // be a narrow band, so it fills the screen instead.
    const upright = (await phone.getByTestId('remote-canvas').boundingBox())!;
    expect(upright.width / upright.height).toBeCloseTo(9 / 16, 2);
    await phone.setViewportSize({ width: PHONE.height, height: PHONE.width });
    await expect.poll(async () => (await phone.getByTestId('remote-canvas').boundingBox())!.width).toBeGreaterThan(PHONE.height * 0.9);
    expect((await phone.getByTestId('remote-canvas').boundingBox())!.height).toBeGreaterThan(PHONE.width * 0.75);
    await phone.screenshot({ path: info.outputPath('remote-phone-landscape.png') });
    await phone.setViewportSize(PHONE);

    await pressAndWatch(page, phone, receiver);

    // The coordinator goes away: the switch turns blue with "error", the phone says so.
    await coordinator.stop();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'blue');
    await expect(page.getByRole('button', { name: 'Remote On' })).toHaveAttribute('title', 'Remote Play is error');
    await expect(phone.getByTestId('remote-page-notice')).toHaveText('Connection lost — reconnecting…');
    await phone.screenshot({ path: info.outputPath('remote-phone-lost.png') });

    // Back: online again within about 2 s, and the phone recovers.
    coordinator = await startCoordinator(coordPort);
    const back = Date.now();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'green', { timeout: 4000 });
    const took = Date.now() - back;
    await expect(phone.getByTestId('remote-page')).toHaveAttribute('data-status', 'online', { timeout: 5000 });
    console.log(`main window online again ${took} ms after the coordinator came back`);
    expect(took).toBeLessThan(3000);
    await pressAndWatch(page, phone, receiver);

    // Off: the phone is told the show computer has gone.
    await page.getByRole('button', { name: 'Remote On' }).click();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'grey');
    await expect(phone.getByTestId('remote-page-notice')).toHaveText(/Show computer offline/);
    await close();
  } finally {
    receiver.stop();
    await coordinator.stop();
  }
});

test('the built-in default: switch on starts a coordinator in the program, a phone presses, off closes it', async ({ page, core, browser }, info) => {
  test.setTimeout(90_000);
  const port = await freeUdpPort();
  const receiver = oscReceiver(port);
  try {
    await receiver.ready;
    await page.setViewportSize({ width: 1440, height: 900 });
    await openApp(page, core);
    await seedShow(page, port);
    await setAddresses(page, null, null);
    await page.getByRole('button', { name: 'Remote Off' }).click();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'green');

    // The panel shows the address on the machine's network; this test's phone reaches the same port on loopback.
    const shown = new URL(await phoneAddress(page));
    expect(shown.pathname).toBe('/remote/');
    const address = `http://127.0.0.1:${shown.port}/remote/${shown.hash}`;
    await page.getByTestId('remote-panel').screenshot({ path: info.outputPath('remote-panel-built-in.png') });
    const { phone, close } = await openPhone(browser, address);
    await pressAndWatch(page, phone, receiver);

    // Renewing the pairing disconnects the phone for good: it asks for the new code.
    await page.getByRole('button', { name: 'Renew pairing' }).click();
    await expect(phone.getByTestId('remote-page')).toHaveAttribute('data-status', 'unpaired');
    await close();
    const renewed = new URL(await phoneAddress(page));
    expect(renewed.hash).not.toBe(shown.hash);
    const again = await openPhone(browser, `http://127.0.0.1:${renewed.port}/remote/${renewed.hash}`);

    // Off closes the listener: the phone loses it; on again, it comes back on its own.
    await page.getByRole('button', { name: 'Remote On' }).click();
    await expect(again.phone.getByTestId('remote-page')).toHaveAttribute('data-status', 'lost');
    await expect.poll(() => fetch(`http://127.0.0.1:${renewed.port}/remote/`).then(() => 'open', () => 'closed')).toBe('closed');
    await page.getByRole('button', { name: 'Remote Off' }).click();
    await expect(remoteSwitch(page)).toHaveAttribute('data-look', 'green');
    await expect(again.phone.getByTestId('remote-page')).toHaveAttribute('data-status', 'online', { timeout: 5000 });
    await pressAndWatch(page, again.phone, receiver);
    await again.close();
    await page.getByRole('button', { name: 'Remote On' }).click();
  } finally {
    receiver.stop();
  }
});
