import { join } from 'node:path';
import type { CoreServer } from './server';
import {
  analyseCapture,
  captureSink,
  dragTo,
  expect,
  freeUdpPort,
  makeTone,
  openApp,
  openEditorOn,
  oscReceiver,
  SINK_NAME,
  sceneCues,
  test,
  timelineX,
} from './editorSupport';

// The scene editor in the real UI against the real core in browser mode,
// playing into a private PulseAudio null sink whose monitor is captured.

/** Patches the audio output to the null sink, found by name in hardware discovery. */
async function patchNullSink(page: import('@playwright/test').Page) {
  return page.evaluate(async (name) => {
    const devices = (await window.__orbeluneBridge!.invoke('get_available_hardware')) as { id: string; name: string }[];
    const out = devices.find((d) => d.name === name && d.id.startsWith('audio-out'));
    if (!out) throw new Error(`no ${name} in ${JSON.stringify(devices)}`);
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.setPatch, { framework: 'audio', deviceId: out.id });
    return out.id;
  }, SINK_NAME);
}

test('import a WAV, place it, hear it play, pause, scrub, stop, trim and delete it', async ({ page, audioCore }) => {
  const { core, pulse } = audioCore;
  const wav = makeTone(join(core.home, 'tone440.wav'), 30);
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['audio'] });
  await patchNullSink(page);

  // Watch for the progress ring: the analysis of 30 s of audio is over quickly.
  await page.evaluate(() => {
    const w = window as unknown as { __rings: string[] };
    w.__rings = [];
    new MutationObserver(() => {
      const ring = document.querySelector('[data-testid="progress-ring"]');
      if (ring) w.__rings.push(ring.getAttribute('data-progress') ?? '');
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });

  await expect(page.getByText('No audio files added yet')).toBeVisible();
  await page.getByRole('button', { name: 'Add Audio File' }).click();
  await expect(page.getByTestId('shell-dialog-hint')).toContainText('Audio (*.mp3, *.wav, *.ogg, *.flac, *.aac, *.m4a)');
  await page.getByTestId('shell-dialog-path').fill(wav);
  await page.getByTestId('shell-dialog-ok').click();

  const item = page.getByTestId('library-item').filter({ hasText: 'tone440.wav' });
  await expect(item).toBeVisible();
  await expect(item).toContainText('30.0s');
  await expect(page.getByTestId('pending-import')).toHaveCount(0);
  const rings = await page.evaluate(() => (window as unknown as { __rings: string[] }).__rings);
  expect(rings.length).toBeGreaterThan(0);
  const media = await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary[0]);
  expect(media).toMatchObject({ name: 'tone440.wav', type: 'audio', path: wav, duration: 30 });
  expect(media.waveform).toHaveLength(3000);

  // Drag it onto the timeline at 0.5 s.
  const itemBox = (await item.boundingBox())!;
  const laneBox = (await page.getByTestId('track-audio').boundingBox())!;
  await dragTo(page, { x: itemBox.x + 40, y: itemBox.y + itemBox.height / 2 }, { x: await timelineX(page, 0.5), y: laneBox.y + 50 });
  await expect(page.getByTestId('cue')).toHaveCount(1);
  const [placed] = await sceneCues(page);
  expect(placed).toMatchObject({ type: 'audio', mediaId: media.id, trackLayer: 0, durationSeconds: 30 });
  expect(placed.startTimeSeconds as number).toBeCloseTo(0.5, 2);
  // The waveform is drawn: a filled outline of 3000 bins squeezed into the box.
  expect(await page.getByTestId('cue').locator('path').getAttribute('d')).toMatch(/^M0 [\d.]+L/);

  // Play: the clip's tone arrives in the sink.
  const capture = captureSink(pulse);
  await capture.started;
  await page.getByTestId('play-pause').click();
  await expect(page.getByTestId('play-pause')).toHaveAttribute('aria-pressed', 'true');
  await page.waitForTimeout(1800);
  const played = await page.getByTestId('time-display').textContent();
  expect(played! > '00:01.00').toBe(true);

  // Pause: the playhead holds still.
  await page.keyboard.press('Space');
  await expect(page.getByTestId('play-pause')).toHaveAttribute('aria-pressed', 'false');
  const heard = analyseCapture(await capture.stop());
  expect(heard.peakRms).toBeGreaterThan(3000);
  expect(heard.frequency).toBeGreaterThan(420);
  expect(heard.frequency).toBeLessThan(460);
  const paused = await page.getByTestId('time-display').textContent();
  await page.waitForTimeout(300);
  await expect(page.getByTestId('time-display')).toHaveText(paused!);

  // Scrub on the ruler: the playhead follows the pointer.
  const ruler = (await page.getByTestId('ruler').boundingBox())!;
  await page.mouse.move(await timelineX(page, 2), ruler.y + 16);
  await page.mouse.down();
  await expect(page.getByTestId('time-display')).toHaveText('00:02.00');
  await page.mouse.move(await timelineX(page, 2.5), ruler.y + 16, { steps: 3 });
  await expect(page.getByTestId('time-display')).toHaveText('00:02.50');
  await page.mouse.up();

  // Stop: back to 0.
  await page.getByRole('button', { name: 'Stop' }).click();
  await expect(page.getByTestId('time-display')).toHaveText('00:00.00');

  // Trim the left edge 50 px to the right: the start lands on the 1 s grid line and the media offset follows.
  const cueBox = (await page.getByTestId('cue').boundingBox())!;
  await dragTo(page, { x: cueBox.x + 3, y: cueBox.y + 30 }, { x: cueBox.x + 53, y: cueBox.y + 30 });
  const [trimmed] = await sceneCues(page);
  expect(trimmed.startTimeSeconds as number).toBeCloseTo(1, 6);
  expect(trimmed.mediaOffsetSeconds as number).toBeCloseTo(0.5, 6);
  expect(trimmed.durationSeconds as number).toBeCloseTo(29.5, 6);
  await expect(page.getByTestId('inspector-title')).toHaveText('Audio Clip');

  // Delete it with the key.
  await page.keyboard.press('Delete');
  await expect(page.getByTestId('cue')).toHaveCount(0);
  expect(await sceneCues(page)).toEqual([]);
  await expect(page.getByText('Selected cue missing.')).toHaveCount(0);
});

/** The editor on a scene with OSC sent to 127.0.0.1:port, the library's "OSC Messages" open. */
async function openOscEditor(page: import('@playwright/test').Page, core: CoreServer, port: number, media: unknown[] = []) {
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['audio', 'osc'], media });
  await page.evaluate((p) => {
    const m = window.__orbeluneModel!;
    m.documents.getState().dispatch(m.actions.updateOscConfig, { host: '127.0.0.1', sendPort: p });
  }, port);
  await page.getByTestId('library-osc').getByRole('button', { name: 'OSC', exact: true }).click();
  await page.getByRole('button', { name: 'OSC Messages' }).click();
}

test('an OSC cue sends its message when the playhead passes it', async ({ page, audioCore }) => {
  const { core } = audioCore;
  const port = await freeUdpPort();
  const receiver = oscReceiver(port);
  try {
    await receiver.ready;
    await openOscEditor(page, core, port, [
      {
        id: 'media_1700000000000',
        name: 'GO',
        type: 'osc_message',
        path: 'internal://osc_message',
        duration: 0.1,
        oscMessageData: { address: '/orb/go', args: [{ type: 'int', value: 7 }] },
      },
    ]);
    // Drag the message to 1.5 s.
    const item = page.getByTestId('library-item').filter({ hasText: 'GO' });
    const itemBox = (await item.boundingBox())!;
    const laneBox = (await page.getByTestId('track-osc').boundingBox())!;
    await dragTo(page, { x: itemBox.x + 30, y: itemBox.y + itemBox.height / 2 }, { x: await timelineX(page, 1.5), y: laneBox.y + 40 });
    const [placed] = await sceneCues(page);
    expect(placed).toMatchObject({ type: 'osc', mediaId: 'media_1700000000000', durationSeconds: 1 });
    expect(placed.startTimeSeconds as number).toBeCloseTo(1.5, 2);
    await expect(page.getByTestId('cue')).toHaveAttribute('title', 'GO');

    await page.waitForTimeout(300);
    expect(receiver.lines).toEqual([]);
    const pressed = Date.now();
    await page.getByTestId('play-pause').click();
    await expect.poll(() => receiver.lines.length, { timeout: 5000 }).toBe(1);
    expect(receiver.lines[0].text).toMatch(/ \/orb\/go i 7$/);
    // It went out when the playhead reached 1.5 s, not at the press.
    expect(receiver.lines[0].at - pressed).toBeGreaterThan(1200);
    await page.waitForTimeout(1200);
    expect(receiver.lines).toHaveLength(1);
  } finally {
    receiver.stop();
  }
});

test('an OSC message made in the dialog, with one argument of each kind, goes out as made', async ({ page, audioCore }) => {
  const { core } = audioCore;
  const port = await freeUdpPort();
  const receiver = oscReceiver(port);
  try {
    await receiver.ready;
    await openOscEditor(page, core, port);
    await expect(page.getByText('No OSC messages yet')).toBeVisible();
    await page.getByRole('button', { name: 'Add OSC Message' }).click();
    const dialog = page.getByTestId('osc-dialog');
    await expect(dialog.getByLabel('Message Title')).toBeFocused();
    await dialog.getByLabel('Message Title').fill('Fire');
    await dialog.getByLabel('OSC Address').fill('fx fire');
    await expect(dialog.getByTestId('osc-address-warning')).toBeVisible();
    await dialog.getByLabel('OSC Address').fill('/fx/fire');
    await expect(dialog.getByTestId('osc-address-warning')).toHaveCount(0);
    for (const kind of ['Integer', 'Float', 'String', 'Boolean']) await dialog.getByRole('button', { name: kind, exact: true }).click();
    const rows = dialog.getByTestId('osc-arg');
    await rows.nth(0).getByRole('spinbutton').fill('42');
    await rows.nth(1).getByRole('spinbutton').fill('0.25');
    await rows.nth(2).getByRole('textbox').fill('left wing');
    await rows.nth(3).getByRole('combobox').selectOption('false');
    await dialog.getByRole('button', { name: 'Save OSC Message' }).click();
    await expect(dialog).toHaveCount(0);

    const item = page.getByTestId('library-item').filter({ hasText: 'Fire' });
    const itemBox = (await item.boundingBox())!;
    const laneBox = (await page.getByTestId('track-osc').boundingBox())!;
    await dragTo(page, { x: itemBox.x + 30, y: itemBox.y + itemBox.height / 2 }, { x: await timelineX(page, 0.2), y: laneBox.y + 40 });
    await expect(page.getByTestId('cue')).toHaveCount(1);

    // The inspector edits the message itself: one more argument.
    await page.getByTestId('cue').click();
    await expect(page.getByText('Address Path')).toBeVisible();
    await page.getByRole('button', { name: 'Add Integer' }).click();
    await expect(page.getByText('idx:4 int')).toBeVisible();

    await page.getByTestId('play-pause').click();
    await expect.poll(() => receiver.lines.length, { timeout: 5000 }).toBe(1);
    expect(receiver.lines[0].text).toMatch(/ \/fx\/fire ifsFi 42 0\.250* "left wing" #F 0$/);
  } finally {
    receiver.stop();
  }
});
