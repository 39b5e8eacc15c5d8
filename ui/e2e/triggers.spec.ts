import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from '@playwright/test';
import { freeUdpPort, openApp, oscReceiver } from './editorSupport';
import { fileMenu } from './mainWindowSupport';
import { expect, record, recorded, test } from './fixtures';
import { binaryPath, startServer } from './server';

// External triggers against the real core in browser mode: liblo's oscsend and
// a JACK MIDI source press dashboard buttons, and each scene's own OSC cue
// reaches an oscdump receiver.

type Loose = (action: unknown, payload: unknown) => void;

/** A set-up dashboard with one button "Go" starting the scene "Opening", whose OSC cue at 0 sends /orb/go 7. */
async function seedShow(page: Page, oscPort: number, button: Record<string, unknown>) {
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.evaluate(
    ({ oscPort, button }) => {
      const m = window.__orbeluneModel!;
      const dispatch = m.documents.getState().dispatch as Loose;
      const a = m.actions;
      dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
      dispatch(a.addMediaFile, { id: 'media_1', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address: '/orb/go', args: [{ type: 'int', value: 7 }] } });
      dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
      dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's-open', type: 'audio', name: 'Opening', cues: [{ id: 'c1', mediaId: 'media_1', type: 'osc', startTimeSeconds: 0, durationSeconds: 0.1, trackLayer: 0 }] } });
      dispatch(a.updateConfig, { isInitialized: true });
      dispatch(a.addWidget, { id: 'w1', type: 'button', x: 10, y: 10, width: 20, height: 20, linkedNodeId: 's-open', label: 'Go', color: 'emerald', ...button });
    },
    { oscPort, button },
  );
}

const status = (page: Page) => page.evaluate(() => window.__orbeluneBridge!.invoke('get_trigger_input_status') as Promise<{ osc: { port: number; messages: number } | null; midi: { deviceId: string; connected: boolean } | null }>);

function oscsend(port: number, address: string, ...args: string[]) {
  execFileSync('oscsend', ['127.0.0.1', String(port), address, ...args]);
}

test('oscsend presses a button whatever view is shown; other addresses and a dashboard not set up do nothing; Learn takes the next address', async ({ page, core }) => {
  test.setTimeout(60_000);
  const cuePort = await freeUdpPort();
  const inputPort = await freeUdpPort();
  const receiver = oscReceiver(cuePort);
  try {
    await receiver.ready;
    await page.setViewportSize({ width: 1440, height: 900 });
    await openApp(page, core);
    await seedShow(page, cuePort, { oscTrigger: '/show/go' });

    // The input port is off until the OSC page switches it on.
    expect((await status(page)).osc).toBeNull();
    await page.evaluate((port) => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.updateOscConfig, { inputPort: port }), inputPort);
    await expect.poll(async () => (await status(page)).osc?.port).toBe(inputPort);

    // The scenes view is shown, not the dashboard: the press still starts the scene.
    oscsend(inputPort, '/show/nothing', 'i', '1');
    oscsend(inputPort, '/show/go');
    await expect.poll(() => receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(1);
    expect(receiver.lines[0].text).toContain('/orb/go i 7');
    await expect.poll(async () => (await status(page)).osc?.messages).toBe(2);

    // Not set up: logged and ignored, and nothing plays once it is set up again.
    await page.evaluate(() => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.updateConfig, { isInitialized: false }));
    oscsend(inputPort, '/show/go');
    await expect.poll(async () => (await status(page)).osc?.messages).toBe(3);
    await page.evaluate(() => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.updateConfig, { isInitialized: true }));
    await page.waitForTimeout(300);
    expect(receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(1);

    // Learn in the button's inspector: the next address becomes the trigger.
    await page.getByRole('tab', { name: 'Dashboards' }).click();
    await page.locator('[data-widget-id="w1"]').first().click();
    const inspector = page.getByTestId('button-inspector');
    await expect(inspector.getByTestId('osc-trigger')).toHaveValue('/show/go');
    await inspector.getByTestId('learn-osc').click();
    await expect(inspector.getByTestId('learn-osc')).toHaveAttribute('aria-pressed', 'true');
    oscsend(inputPort, '/desk/button/12', 'f', '1.0');
    await expect(inspector.getByTestId('osc-trigger')).toHaveValue('/desk/button/12');
    await expect(inspector.getByTestId('learn-osc')).toHaveAttribute('aria-pressed', 'false');
    // Learning pressed nothing; the learned address now does.
    expect(receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(1);
    oscsend(inputPort, '/desk/button/12');
    await expect.poll(() => receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(2);
    await page.screenshot({ path: 'test-results/trigger-screens/button-trigger-settings-1440x900.png' });

    // The OSC page of patch setup, with the input port on and listening.
    await page.evaluate(() => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.setCapabilityEnabled, { framework: 'osc', enabled: true }));
    await fileMenu(page, 'Patch Setup...');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'OSC' }).click();
    await expect(page.getByTestId('osc-input-on')).toBeChecked();
    await expect(page.getByTestId('trigger-inputs')).toContainText(`Listening on 0.0.0.0:${inputPort}`);
    await page.screenshot({ path: 'test-results/trigger-screens/osc-page-1440x900.png' });
  } finally {
    receiver.stop();
  }
});

/**
 * A JACK server of this test's own, with the dummy driver. Synchronous mode
 * waits for every client in each cycle: on a loaded machine without realtime
 * scheduling the dummy driver otherwise overruns about twice as often, and a
 * MIDI event written in a cycle its reader missed is gone.
 */
function startJack(name: string): ChildProcess {
  return spawn('jackd', ['--no-realtime', '-S', '-n', name, '-d', 'dummy', '-r', '48000', '-p', '256'], { stdio: 'ignore', env: { ...process.env, JACK_NO_AUDIO_RESERVATION: '1' } });
}

/**
 * Ends a JACK process and waits for it: closing a sender's input lets it close
 * its client itself; SIGTERM, then SIGKILL after three seconds, for anything
 * still running. A JACK process killed while it holds JACK's shared metadata
 * database leaves it locked for every later client, so killing comes last.
 */
async function endJackProcess(child: ChildProcess | null, closeInput = false) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const within = (ms: number) => Promise.race([exited.then(() => true), new Promise<boolean>((r) => setTimeout(() => r(false), ms))]);
  if (closeInput && child.stdin) child.stdin.end();
  else child.kill('SIGTERM');
  if (await within(3000)) return;
  child.kill(closeInput ? 'SIGTERM' : 'SIGKILL');
  if (await within(3000)) return;
  child.kill('SIGKILL');
  await exited;
}

test('a MIDI note from a JACK source presses a button', async ({ page }) => {
  test.setTimeout(60_000);
  const sender = join(dirname(binaryPath()), 'orb_midi_sender');
  test.skip(!existsSync(sender), 'the MIDI sender is not built');
  const server = `orbe2e${process.pid}`;
  const previous = process.env.JACK_DEFAULT_SERVER;
  process.env.JACK_DEFAULT_SERVER = server;
  const jack = startJack(server);
  const source: { midi: ChildProcess | null } = { midi: null };
  const core = await startServer();
  const cuePort = await freeUdpPort();
  const receiver = oscReceiver(cuePort);
  try {
    // The source port must exist before the core can open it.
    await expect
      .poll(
        async () => {
          await endJackProcess(source.midi, true);
          const midi = spawn(sender, ['TrigPad', 'out'], { stdio: ['pipe', 'pipe', 'ignore'] });
          const ok = await new Promise<boolean>((resolve) => {
            midi.stdout!.once('data', (d: Buffer) => resolve(d.toString().includes('ready')));
            midi.once('exit', () => resolve(false));
          });
          source.midi = midi;
          return ok;
        },
        { timeout: 15_000 },
      )
      .toBe(true);
    await receiver.ready;
    await page.setViewportSize({ width: 1440, height: 900 });
    await openApp(page, core);
    await seedShow(page, cuePort, { midiTrigger: { kind: 'note', channel: 2, number: 60 } });
    await page.evaluate(() => window.__orbeluneModel!.devices.refresh());
    await page.evaluate(() => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.setPatch, { framework: 'midi', deviceId: 'midi-in:TrigPad:out' }));
    await expect.poll(async () => (await status(page)).midi?.deviceId, { timeout: 10_000 }).toBe('midi-in:TrigPad:out');

    await record(page, 'midi_input_message');
    // Channel 1 and a note-off press nothing; note 60 on channel 2 does.
    source.midi!.stdin!.write('90 3c 64\n81 3c 00\n');
    await page.waitForTimeout(300);
    expect(receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(0);
    source.midi!.stdin!.write('91 3c 64\n');
    // On failure, the core's counters tell whether a message was lost on the
    // MIDI path (before the core) or after it.
    await expect
      .poll(async () => (await recorded(page, 'midi_input_message')).length)
      .toBe(2)
      .catch(async (e: Error) => {
        throw new Error(`${e.message}\nMIDI counted by the core: ${JSON.stringify((await status(page)).midi)}`);
      });
    expect(await recorded(page, 'midi_input_message')).toEqual([
      { deviceId: 'midi-in:TrigPad:out', device: 'TrigPad:out', kind: 'note', channel: 1, number: 60, value: 100 },
      { deviceId: 'midi-in:TrigPad:out', device: 'TrigPad:out', kind: 'note', channel: 2, number: 60, value: 100 },
    ]);
    await expect.poll(() => receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(1);

    // Unplugged: the OSC page says so, the console has it once; plugged back in, it listens again by itself.
    await page.evaluate(() => (window.__orbeluneModel!.documents.getState().dispatch as Loose)(window.__orbeluneModel!.actions.setCapabilityEnabled, { framework: 'osc', enabled: true }));
    await fileMenu(page, 'Patch Setup...');
    await page.getByTestId('patch-sidebar-entry').filter({ hasText: 'OSC' }).click();
    const box = page.getByTestId('trigger-inputs');
    await expect(box).toContainText('Listening to TrigPad:out');
    await record(page, 'log_message');
    source.midi!.kill();
    await expect(box).toContainText('Disconnected: listening again when the device comes back', { timeout: 10_000 });
    expect((await status(page)).midi).toMatchObject({ deviceId: 'midi-in:TrigPad:out', connected: false });
    await page.screenshot({ path: 'test-results/trigger-screens/midi-input-away-1440x900.png' });
    // Several polls later, still one line.
    await page.waitForTimeout(2500);
    const gone = (await recorded(page, 'log_message')) as { message: string }[];
    expect(gone.filter((l) => l.message.includes('The MIDI input was disconnected')).map((l) => l.message)).toEqual([
      'The MIDI input was disconnected; listening again when it comes back: TrigPad:out',
    ]);
    const again = spawn(sender, ['TrigPad', 'out'], { stdio: ['pipe', 'pipe', 'ignore'] });
    source.midi = again;
    await expect(box).toContainText('Listening to TrigPad:out', { timeout: 10_000 });
    expect((await status(page)).midi).toMatchObject({ connected: true });
    again.stdin!.write('91 3c 64\n');
    await expect.poll(() => receiver.lines.filter((l) => l.text.includes('/orb/go')).length).toBe(2);
  } finally {
    receiver.stop();
    await endJackProcess(source.midi, true);
    await core.stop();
    await endJackProcess(jack);
    if (previous === undefined) delete process.env.JACK_DEFAULT_SERVER;
    else process.env.JACK_DEFAULT_SERVER = previous;
  }
});
