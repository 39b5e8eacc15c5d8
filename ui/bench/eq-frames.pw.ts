// Dragging an equaliser handle while 16 cues play into the null sink, each
// session sending its spectrum ("fft_data", ~47 a second each): the frame
// times of the page while the handle moves, and the time from each pointer
// movement to the `update_audio_settings` it causes leaving on the socket.
// Targets: frame time p99 under 16 ms; pointer → command under one frame.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, openApp, openEditorWithAudio, openSection, test } from '../e2e/editorSupport';
import { frameTimes, percentiles, report } from './frameTrace';

const CUES = 16;

test('EQ handle drag while 16 cues play', async ({ page, audioCore }) => {
  const { core } = audioCore;
  const wav = join(core.home, 'pink.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '40', 'pinknoise', 'vol', '0.1']);
  // Every pointer movement and every update_audio_settings frame the page sends, by the page's clock.
  await page.addInitScript(() => {
    const w = window as unknown as { __moves: number[]; __sends: number[]; __fft: number };
    w.__moves = [];
    w.__sends = [];
    w.__fft = 0;
    window.addEventListener('pointermove', () => w.__moves.push(performance.now()), { capture: true });
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === 'string' && data.includes('"update_audio_settings"')) w.__sends.push(performance.now());
      return send.call(this, data);
    };
    const onMessage = (ev: MessageEvent) => {
      if (typeof ev.data === 'string' && ev.data.includes('fft_data')) w.__fft++;
    };
    const Native = WebSocket;
    window.WebSocket = class extends Native {
      constructor(url: string | URL, protocols?: string | string[]) {
        super(url, protocols);
        this.addEventListener('message', onMessage);
      }
    } as typeof WebSocket;
  });
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, core);
  const cues = Array.from({ length: CUES }, (_, i) => ({ id: `c${i}`, startTimeSeconds: 0, durationSeconds: 40, trackLayer: i }));
  await openEditorWithAudio(page, wav, cues, 40);
  await page.locator('[data-cue-id="c0"]').click({ position: { x: 200, y: 20 } });
  await openSection(page, 'eq');
  await page.getByTestId('play-pause').click();
  await expect.poll(() => page.getByTestId('eq-spectrum').getAttribute('data-bars'), { timeout: 10_000 }).not.toBe('0');
  await page.waitForTimeout(1000);

  // For comparison: the same page playing, nothing dragged, with the equaliser open and closed.
  report(`${CUES} cues playing, no drag`, await frameTimes(page, () => page.waitForTimeout(3000)));
  const bar = page.getByTestId('section-eq').locator('[aria-expanded]').first();
  await bar.click();
  report(`${CUES} cues playing, equaliser closed`, await frameTimes(page, () => page.waitForTimeout(3000)));
  await bar.click();
  await page.waitForTimeout(500);

  const handle = (await page.getByTestId('eq-handle-mid').boundingBox())!;
  const graph = (await page.getByTestId('eq-graph').boundingBox())!;
  const start = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
  const fftBefore = await page.evaluate(() => (window as unknown as { __fft: number }).__fft);
  const t0 = Date.now();
  await page.evaluate(() => {
    const w = window as unknown as { __moves: number[]; __sends: number[] };
    w.__moves.length = 0;
    w.__sends.length = 0;
  });
  // Back and forth across the graph and up and down, one movement per step.
  const drag = async () => {
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (let i = 0; i < 240; i++) {
      const phase = (i / 240) * Math.PI * 4;
      await page.mouse.move(graph.x + graph.width * (0.5 + 0.35 * Math.sin(phase)), graph.y + graph.height * (0.5 + 0.4 * Math.sin(phase * 1.7)));
    }
    await page.mouse.up();
  };
  const frames = await frameTimes(page, drag);
  const seconds = (Date.now() - t0) / 1000;
  const { moves, sends, fft } = await page.evaluate(() => {
    const w = window as unknown as { __moves: number[]; __sends: number[]; __fft: number };
    return { moves: [...w.__moves], sends: [...w.__sends], fft: w.__fft };
  });
  await page.getByTestId('play-pause').click();
  await page.waitForTimeout(500);
  report('EQ drag, stopped', await frameTimes(page, drag));

  // Each command against the last movement before it.
  const delays: number[] = [];
  let m = 0;
  for (const s of sends) {
    while (m + 1 < moves.length && moves[m + 1] <= s) m++;
    if (moves[m] <= s) delays.push(s - moves[m]);
  }
  report(`EQ drag, ${CUES} cues playing`, frames);
  console.log(`EQ drag: ${moves.length} pointer movements, ${sends.length} update_audio_settings sent; pointer → sent ${percentiles(delays)}`);
  console.log(`EQ drag: ${((fft - fftBefore) / seconds).toFixed(0)} fft_data events a second reached the page while dragging`);
  expect(sends.length).toBeGreaterThan(50);
});
