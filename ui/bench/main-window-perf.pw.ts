// Frame times of the main window under load, printed, not asserted:
// - the scene canvas with 50 lists of 100 scenes: how long it takes to open
//   and the frame intervals while it scrolls (p50, p99, max, frames over 25 ms);
// - the diagnostics console with a full buffer of 1000 entries while the core
//   sends 100 log events per second: the time from an event's arrival to the
//   list's change, and the frame intervals meanwhile.
//
//   cd ui && ORB_BINARY=... npx playwright test -c playwright.tools.config.ts main-window-perf
import type { Page } from '@playwright/test';
import WebSocket from 'ws';
import { expect, test } from '../e2e/fixtures';
import { frameTimes, percentiles } from './frameTrace';

const LISTS = 50;
const SCENES = 100;
const DROPPED_MS = 25;

function stats(values: number[]) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
  return { n: sorted.length, p50: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] ?? NaN };
}
const f = (n: number) => n.toFixed(1);

/** Runs `step(i)` once per frame for `frames` frames and gives the intervals between frames. */
function frameIntervals(page: Page, kind: 'scroll-x' | 'scroll-y' | 'idle', frames: number) {
  return page.evaluate(
    ([k, count]) =>
      new Promise<number[]>((resolve) => {
        const el = document.querySelector<HTMLElement>('[data-testid="scene-canvas"]');
        const out: number[] = [];
        let last = 0;
        let i = 0;
        const tick = (t: number) => {
          if (last) out.push(t - last);
          last = t;
          if (el && k === 'scroll-x') el.scrollLeft += 40;
          if (el && k === 'scroll-y') el.scrollTop += 60;
          if (++i <= count) requestAnimationFrame(tick);
          else resolve(out);
        };
        requestAnimationFrame(tick);
      }),
    [kind, frames] as const,
  );
}

test('scene canvas with 50 lists of 100 scenes', async ({ page, core }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(core.url);
  await page.getByRole('button', { name: /Create New Project/ }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  await page.evaluate(
    ([lists, scenes]) => {
      const m = window.__orbeluneModel!;
      const state = m.documents.getState();
      const media = [{ id: 'song', name: 'Song.wav', type: 'audio', path: '/a/Song.wav', duration: 30, waveform: [] }];
      const all = Array.from({ length: lists }, (_, l) => ({
        id: `list-${l}`,
        name: `List ${l + 1}`,
        type: l % 2 ? 'unordered' : 'ordered',
        nodes: Array.from({ length: scenes }, (_, s) => ({
          id: `scene-${l}-${s}`,
          type: 'audio',
          name: `Scene ${l + 1}.${s + 1}`,
          isLooping: s % 7 === 0,
          cues: [
            { id: `a-${l}-${s}`, mediaId: 'song', type: 'audio', startTimeSeconds: s % 10, durationSeconds: 30, trackLayer: 0 },
            { id: `d-${l}-${s}`, mediaId: `dmx-${s}`, type: 'dmx', startTimeSeconds: 0, durationSeconds: 12.5, trackLayer: 0 },
            { id: `o-${l}-${s}`, mediaId: 'missing', type: 'osc', startTimeSeconds: 3, durationSeconds: 1, trackLayer: 0 },
          ],
        })),
      }));
      // Loosely typed: the records are written out plainly here.
      const dispatch = state.dispatch as (action: unknown, payload: unknown) => void;
      dispatch(m.actions.replaceDocument, { ...state.doc, lists: all, mediaLibrary: media });
    },
    [LISTS, SCENES] as const,
  );

  // Open: from the click to the first frame painted with every column in place.
  const openMs = await page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const tab = [...document.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent?.includes('Scenes'))!;
        const t0 = performance.now();
        tab.click();
        const wait = () => {
          if (document.querySelectorAll('[data-testid="scene-button"]').length > 0) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(wait);
        };
        requestAnimationFrame(wait);
      }),
  );
  // Only the columns and scenes near the view are drawn.
  await expect(page.getByTestId('scene-list').first()).toBeVisible();
  const drawn = await page.getByTestId('scene-button').count();

  const idle = stats(await frameIntervals(page, 'idle', 120));
  // Wall intervals suffer when other programs load the machine; the page's own
  // processor time per frame, from Chrome's trace, does not.
  const traced = async (kind: 'scroll-x' | 'scroll-y') => {
    let intervals: number[] = [];
    const frames = await frameTimes(page, async () => {
      intervals = await frameIntervals(page, kind, 300);
    });
    return { wall: stats(intervals), cpu: frames.cpu, dropped: intervals.filter((d) => d > DROPPED_MS).length };
  };
  const x = await traced('scroll-x');
  await page.evaluate(() => document.querySelector('[data-testid="scene-canvas"]')!.scrollTo(0, 0));
  const y = await traced('scroll-y');
  console.log(
    `canvas ${LISTS}x${SCENES}: open ${f(openMs)} ms (${drawn} scene buttons drawn); frame interval ms idle p50 ${f(idle.p50)} p99 ${f(idle.p99)}; ` +
      `scroll-x p50 ${f(x.wall.p50)} p99 ${f(x.wall.p99)} max ${f(x.wall.max)} (${x.dropped} over ${DROPPED_MS} ms); ` +
      `scroll-y p50 ${f(y.wall.p50)} p99 ${f(y.wall.p99)} max ${f(y.wall.max)} (${y.dropped} over ${DROPPED_MS} ms)`,
  );
  console.log(`canvas scroll-x processor time per frame ${percentiles(x.cpu)}`);
  console.log(`canvas scroll-y processor time per frame ${percentiles(y.cpu)}`);
});

test('diagnostics console: 1000 entries and 100 events per second', async ({ page, core }) => {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(core.url);
  await expect(page.getByTestId('welcome-screen')).toBeVisible();

  // A second client of the core drives it: each send_dmx to a serial port that
  // is not there makes the core log one TRACE record, which reaches the page.
  const socket = new WebSocket(`ws://127.0.0.1:${core.port}/bridge?token=${core.token}`, { origin: core.origin });
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  let id = 1;
  const frame = new Array(512).fill(0);
  const fire = () => socket.send(JSON.stringify({ id: id++, cmd: 'send_dmx', args: { sourceId: 'serial-/dev/orbelune-perf-none', universe: 1, data: frame } }));

  for (let i = 0; i < 1100; i++) fire();
  await expect.poll(() => page.evaluate(() => document.title !== undefined)).toBe(true);
  await page.getByRole('button', { name: 'View', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Diagnostics Console...' }).click();
  await expect(page.getByTestId('log-count')).toHaveText('1000 events', { timeout: 30_000 });
  await page.getByRole('checkbox', { name: 'TRACE' }).check();
  await expect(page.getByTestId('log-row')).toHaveCount(1000);

  // In the page: the time from each event's arrival to the list's next change,
  // and the frame intervals, over the next 5 seconds.
  const measuring = page.evaluate(
    () =>
      new Promise<{ updates: number[]; frames: number[]; events: number }>((resolve) => {
        const list = document.querySelector('[data-testid="log-list"]')!;
        const updates: number[] = [];
        const frames: number[] = [];
        let waiting: number[] = [];
        let events = 0;
        const stop = window.__orbeluneBridge!.listen('log_message', () => {
          events++;
          waiting.push(performance.now());
        });
        const observer = new MutationObserver(() => {
          const now = performance.now();
          for (const t of waiting) updates.push(now - t);
          waiting = [];
        });
        observer.observe(list, { childList: true, subtree: true, characterData: true });
        let last = 0;
        const end = performance.now() + 5000;
        const tick = (t: number) => {
          if (last) frames.push(t - last);
          last = t;
          if (t < end) requestAnimationFrame(tick);
          else {
            stop();
            observer.disconnect();
            resolve({ updates, frames, events });
          }
        };
        requestAnimationFrame(tick);
      }),
  );
  const timer = setInterval(fire, 10);
  const result = await measuring;
  clearInterval(timer);
  socket.close();

  const u = stats(result.updates);
  const fr = stats(result.frames);
  console.log(
    `console 1000 entries, 100 events/s: ${result.events} events in 5 s; arrival to list change ms p50 ${f(u.p50)} p99 ${f(u.p99)} max ${f(u.max)}; ` +
      `frame interval ms p50 ${f(fr.p50)} p99 ${f(fr.p99)} max ${f(fr.max)}; frames over ${DROPPED_MS} ms: ${result.frames.filter((d) => d > DROPPED_MS).length}`,
  );
  await expect(page.getByTestId('log-count')).toHaveText('1000 events');
});
