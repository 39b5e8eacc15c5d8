import { startDmxInputPeer, startDmxOutputPeer } from './dmxPeers';
import { clickMonitorCell, dragTo, expect, openApp, openEditorOn, openRecorder, sceneCues, test, timelineX } from './editorSupport';

// The DMX recorder against the real core's recorder service and its loop
// sample: record with auto-stop, review, save both kinds.

test('record the loop sample until it loops, review it, and save it as a sequence and as a static look', async ({ page, audioCore }) => {
  test.setTimeout(60_000);
  const { core } = audioCore;
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'dmx-loop-1');
  await expect(rec.getByLabel('Select Source')).toHaveValue('dmx-loop-1');
  await expect(rec.getByLabel('Universe')).toHaveValue('1');
  await rec.getByLabel('Recording Name').fill('Ramp');
  await rec.getByLabel('Auto-stop at Perfect Loop').check();
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('LIVE RECORDING 44Hz')).toBeVisible();
  await expect(rec.getByRole('button', { name: 'Save as Dynamic Cue' })).toBeDisabled();
  // One period of the pattern is 440 frames, about 10 s at 22 ms.
  await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
  await expect(rec.getByTestId('rec-duration')).toHaveText('00:09.97');
  await expect(rec.getByTestId('rec-channels')).toHaveText('1');
  await page.screenshot({ path: test.info().outputPath('recorder-review.png') });

  // Review: focus channel 5 and scrub to the middle of the take, where the ramp peaks.
  await clickMonitorCell(page, rec, 4);
  await expect(rec.getByText('DMX Timeline - Channel 5')).toBeVisible();
  // The cell under the pointer names itself in the grid's tooltip.
  await expect(rec.getByTestId('monitor-grid')).toHaveAttribute('title', /^CH 5: \d+$/);
  await expect(rec.getByLabel('Include')).toBeChecked();
  const strip = (await rec.locator('[data-testid="channel-timeline"] canvas').boundingBox())!;
  // The strip spans 20 s; the peak is at 5 s.
  await page.mouse.click(strip.x + strip.width * 0.25, strip.y + 50);
  await expect(rec.getByTestId('rec-time')).toHaveText('00:05.00');
  // The ramp's top (255 at exactly 5 s, 253 a frame before).
  await expect(rec.getByText(/^DMX value 25[3-5]$/)).toBeVisible();

  await rec.getByRole('button', { name: 'Save as Static Cue' }).click();
  await expect(rec).toHaveCount(0);
  const saved = await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary);
  expect(saved).toHaveLength(1);
  expect(saved[0]).toMatchObject({ name: 'Ramp (Static)', type: 'dmx_static', duration: 10, dmxActiveChannels: [4] });
  expect(Object.keys(saved[0].dmxStaticValues)).toEqual(['4']);
  expect(saved[0].dmxStaticValues['4']).toBeGreaterThanOrEqual(253);

  // Again, saved as a sequence this time: 440 frames of channel 5.
  await page.getByRole('button', { name: 'Record DMX' }).click();
  await rec.getByLabel('Auto-stop at Perfect Loop').check();
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
  await rec.getByRole('button', { name: 'Save as Dynamic Cue' }).click();
  const seq = (await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary))[1];
  expect(seq).toMatchObject({ name: 'New DMX Recording', type: 'dmx_sequence', dmxActiveChannels: [4] });
  expect(seq.dmxSequenceData).toHaveLength(440);
  expect(seq.duration).toBeCloseTo((439 * 1000) / 44 / 1000, 6);
});

test('closing the recorder while it records stops the recording', async ({ page, audioCore }) => {
  const { core } = audioCore;
  await openApp(page, core);
  await openEditorOn(page, { frameworks: ['dmx'] });
  const rec = await openRecorder(page, 'dmx-sim-1');
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect.poll(async () => Number(await rec.getByTestId('rec-packets').textContent())).toBeGreaterThan(5);
  await rec.getByRole('button', { name: 'Close' }).click();
  await expect(rec).toHaveCount(0);
  // A new take starts at once: nothing was left recording unseen.
  await page.getByRole('button', { name: 'Record DMX' }).click();
  const errors: string[] = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await rec.getByRole('button', { name: 'START RECORDING' }).click();
  await expect.poll(async () => Number(await rec.getByTestId('rec-packets').textContent())).toBeGreaterThan(5);
  expect(errors.filter((e) => e.includes('Already recording'))).toEqual([]);
  await rec.getByRole('button', { name: 'STOP' }).click();
  await expect(rec.getByText('PLAYBACK')).toBeVisible();
});

// A console on a pseudo-terminal interface plays six looks, each held for 22
// messages (half a second at the recorder's pace), over and over; the show's
// DMX output goes to a second pseudo-terminal interface that notes when each
// frame arrives.
const HOLD = 22;
const LOOKS = [
  [255, 0, 10],
  [0, 255, 20],
  [128, 100, 30],
  [64, 180, 40],
  [200, 20, 50],
  [30, 90, 60],
].map(([a, b, c]) => [a, b, 0, 0, 0, 0, 0, 0, 0, c]);
const lookKey = (levels: ArrayLike<number>) => `${levels[0]},${levels[1]},${levels[9]}`;
const LOOK_KEYS = LOOKS.map(lookKey);
const valsKey = (vals: Record<string, number>) => lookKey([vals['0'] ?? 0, vals['1'] ?? 0, 0, 0, 0, 0, 0, 0, 0, vals['9'] ?? 0]);
/** Every level change must reach the output within this much of its recorded time, beyond the spacing of the frames sent. */
const TOLERANCE_MS = 40;

test('a console on a pseudo-terminal interface, recorded with auto-stop, plays back on the output interface at the recorded times', async ({ page, audioCore }) => {
  test.setTimeout(90_000);
  const input = await startDmxInputPeer(LOOKS, HOLD);
  const output = await startDmxOutputPeer();
  try {
    await openApp(page, audioCore.core);
    await openEditorOn(page, { frameworks: ['dmx'] });
    await page.evaluate((out) => {
      const m = window.__orbeluneModel!;
      m.documents.getState().dispatch(m.actions.updateLightingConfig, { output: out });
    }, `serial-${output.path}`);
    // Discovery does not list a pseudo-terminal: the patched input is offered by its path, not connected.
    const rec = await openRecorder(page, `serial-${input.path}`);
    await expect(rec.getByLabel('Select Source')).toHaveValue(`serial-${input.path}`);
    await expect(rec.getByRole('option', { name: `${input.path} (not connected)` })).toBeAttached();
    await rec.getByLabel('Recording Name').fill('Console Chase');
    await rec.getByLabel('Auto-stop at Perfect Loop').check();
    await rec.getByRole('button', { name: 'START RECORDING' }).click();
    await expect(rec.getByText('LIVE RECORDING 44Hz')).toBeVisible();
    // One round of the six looks is 132 messages, and the take stops there.
    await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
    await expect(rec.getByTestId('rec-duration')).toHaveText('00:02.97');
    await expect(rec.getByTestId('rec-channels')).toHaveText('3');
    await rec.getByRole('button', { name: 'Save as Dynamic Cue' }).click();
    await expect(rec).toHaveCount(0);

    // The take is one round of the looks, in order, each held for 22 frames.
    const seq = (await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary))[0] as unknown as {
      id: string;
      duration: number;
      dmxActiveChannels: number[];
      dmxSequenceData: { timeMs: number; vals: Record<string, number> }[];
    };
    expect(seq.dmxActiveChannels).toEqual([0, 1, 9]);
    const frames = seq.dmxSequenceData;
    expect(frames).toHaveLength(6 * HOLD);
    const keys = frames.map((f) => valsKey(f.vals));
    const firstLook = LOOK_KEYS.indexOf(keys[0]);
    expect(firstLook).toBeGreaterThanOrEqual(0);
    const firstRun = keys.findIndex((k) => k !== keys[0]);
    expect(keys.map((_, i) => LOOK_KEYS[(firstLook + Math.floor((i + HOLD - firstRun) / HOLD)) % 6])).toEqual(keys);

    // Onto the DMX track at 1 s, and play.
    const item = page.getByTestId('library-item').filter({ hasText: 'Console Chase' });
    const itemBox = (await item.boundingBox())!;
    const laneBox = (await page.getByTestId('track-dmx').boundingBox())!;
    await dragTo(page, { x: itemBox.x + 30, y: itemBox.y + itemBox.height / 2 }, { x: await timelineX(page, 1), y: laneBox.y + 40 });
    const [cue] = await sceneCues(page);
    expect(cue).toMatchObject({ type: 'dmx', mediaId: seq.id });
    expect(cue.durationSeconds as number).toBeCloseTo(seq.duration, 6);
    const cueStart = cue.startTimeSeconds as number;
    expect(cueStart).toBeGreaterThan(0.9);

    const pressed = Date.now();
    await page.getByTestId('play-pause').click();
    await page.waitForTimeout((cueStart + seq.duration) * 1000 + 1000);
    await page.getByTestId('play-pause').click();

    // The output: zeros before the cue; then, from the frame that shows the take's first
    // frame (the anchor), every change of look at its recorded time.
    const sent = output.messages().filter((m) => m.label === 6 && m.data.length === 513 && m.at >= pressed);
    const levels = (m: { data: Buffer }) => lookKey(m.data.subarray(1));
    const anchor = sent.findIndex((m) => levels(m) === keys[0]);
    expect(anchor).toBeGreaterThan(0);
    expect(sent.slice(0, anchor).every((m) => levels(m) === '0,0,0')).toBe(true);
    const t0 = sent[anchor].at;
    expect(t0 - pressed).toBeGreaterThan(cueStart * 1000 - 50);
    // Where the take changes look, and when: between the two frames, as the nearest frame is shown.
    const changes = keys.flatMap((k, i) => (i > 0 && k !== keys[i - 1] ? [{ key: k, at: (frames[i - 1].timeMs + frames[i].timeMs) / 2 }] : []));
    const lengthMs = frames[frames.length - 1].timeMs;
    // The cue began between the anchor and the frame before it; frames sent before its earliest end are inside it.
    const startFrom = sent[anchor - 1].at;
    const startTo = t0;
    const inCue = sent.slice(anchor).filter((m) => m.at - startFrom < lengthMs);
    expect(inCue.every((m) => keys.includes(levels(m)))).toBe(true);
    const seen = inCue.flatMap((m, i) => (i > 0 && levels(m) !== levels(inCue[i - 1]) ? [{ key: levels(m), at: m.at - t0 }] : []));
    expect(seen.map((c) => c.key)).toEqual(changes.map((c) => c.key).slice(0, seen.length));
    expect(seen.length).toBeGreaterThanOrEqual(changes.length - 1);
    // Frames go out every 22 ms or so, so a change is seen between two frames, and the cue's
    // start between the anchor and the frame before it: each change must fall where those
    // two windows, moved by its recorded time, allow, give or take the tolerance.
    const errors = seen.map((c, i) => {
      const j = inCue.findIndex((m) => m.at - t0 === c.at);
      const [from, to] = [inCue[j - 1].at, inCue[j].at];
      const [earliest, latest] = [startFrom + changes[i].at, startTo + changes[i].at];
      return Math.max(0, earliest - to, from - latest);
    });
    const gaps = inCue.slice(1).map((m, i) => m.at - inCue[i].at);
    console.log(
      `level changes against their recorded times, beyond the frame spacing (ms): ${errors.map((e) => e.toFixed(1)).join(', ')}; ` +
        `frames sent every ${(gaps.reduce((a, b) => a + b, 0) / gaps.length).toFixed(1)} ms on average, at most ${Math.max(...gaps).toFixed(1)} ms apart`,
    );
    for (const e of errors) expect(e).toBeLessThanOrEqual(TOLERANCE_MS);
    // After the cue the output goes dark again.
    expect(levels(sent[sent.length - 1])).toBe('0,0,0');

    // A static look from the review position of a second take.
    await page.getByRole('button', { name: 'Record DMX' }).click();
    await rec.getByLabel('Recording Name').fill('Console Look');
    await rec.getByLabel('Auto-stop at Perfect Loop').check();
    await rec.getByRole('button', { name: 'START RECORDING' }).click();
    await expect(rec.getByText('PLAYBACK')).toBeVisible({ timeout: 20_000 });
    // Press the strip (20 s wide) near 1.2 s, on a pixel whose time lies in the first half
    // of a frame, so the frame shown and the frame nearest to it are the same one.
    const strip = (await rec.locator('[data-testid="channel-timeline"] canvas').boundingBox())!;
    const timeAt = (x: number) => ((x - strip.x) / strip.width) * 20_000;
    let x = Math.round(strip.x + strip.width * 0.06);
    while ((timeAt(x) / (1000 / 44)) % 1 >= 0.5) x++;
    await page.mouse.click(x, strip.y + 50);
    const shownValue = Number((await rec.getByText(/^DMX value \d+$/).textContent())!.replace(/\D+/, ''));
    await rec.getByRole('button', { name: 'Save as Static Cue' }).click();
    const look = (await page.evaluate(() => window.__orbeluneModel!.documents.getState().doc.mediaLibrary))[1] as unknown as {
      name: string;
      dmxStaticValues: Record<string, number>;
    };
    expect(look.name).toBe('Console Look (Static)');
    expect(LOOK_KEYS).toContain(valsKey(look.dmxStaticValues));
    expect(look.dmxStaticValues['0']).toBe(shownValue);

    // Placed after the sequence and played: the output holds that look.
    const lookBox = (await page.getByTestId('library-item').filter({ hasText: 'Console Look' }).boundingBox())!;
    await dragTo(page, { x: lookBox.x + 30, y: lookBox.y + lookBox.height / 2 }, { x: await timelineX(page, cueStart + seq.duration + 1.5), y: laneBox.y + 40 });
    await expect(page.getByTestId('cue')).toHaveCount(2);
    const again = Date.now();
    await page.getByTestId('play-pause').click();
    await expect
      .poll(() => output.messages().filter((m) => m.label === 6 && m.at > again && levels(m) === valsKey(look.dmxStaticValues)).length, { timeout: 10_000 })
      .toBeGreaterThan(20);
    await page.getByTestId('play-pause').click();
  } finally {
    input.stop();
    output.stop();
  }
});
