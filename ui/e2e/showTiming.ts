// A running show measured from outside, as an audience's equipment would
// see it: a scene of dense OSC cues received by oscdump and a DMX sequence
// written to a pseudo-terminal interface, started from the show engine while
// the page is in front, behind another tab, minimized, or busy scrolling a
// long timeline in the editor.
import { launchCdpBrowser, type CdpBrowser, type CdpPage } from './cdpBrowser';
import { startDmxOutputPeer, type DmxOutputPeer } from './dmxPeers';
import { freeUdpPort, oscReceiver } from './editorSupport';
import { startServer, type CoreServer } from './server';

/** The show: one OSC cue every CUE_SPACING_S seconds, and a DMX sequence under all of it. */
export const CUE_COUNT = 100;
export const CUE_SPACING_S = 0.04;
export const SHOW_SCENE = 's-keep';
const SHOW_SECONDS = CUE_COUNT * CUE_SPACING_S + 0.2;
const EDITOR_CUES = 2000;

export type Condition = 'visible' | 'hidden tab' | 'minimized' | 'editor scrolling';

export interface Figures {
  condition: Condition;
  /** What the page said about itself while the show ran. */
  visibility: string;
  expected: number;
  received: number;
  /** Lateness of each cue: its arrival against the moment the scene was started plus its time, ms. */
  lateP50: number;
  lateP99: number;
  lateMax: number;
  /** The page's longest task and all its long tasks (over 50 ms) together while the show ran, ms. */
  longestTask: number;
  longTasks: number;
  /** The page's main-thread busy time while the show ran (tasks of every kind, the scrolling's too), ms. */
  busy: number;
  /** How far the timeline scrolled in all, px (the editor condition). */
  scrolled: number;
  /** Time between DMX frames on the interface while the show ran, ms. */
  dmxFrames: number;
  dmxP50: number;
  dmxP99: number;
  dmxMax: number;
}

export function percentile(values: readonly number[], p: number): number {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/** Watches the page's long tasks and the timeline's scrolling until `window.__keepTimeWatch.stop()`. */
const WATCH_PAGE = `(() => {
  const seen = { longest: 0, total: 0, scrolled: 0 };
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) { seen.longest = Math.max(seen.longest, e.duration); seen.total += e.duration; }
  });
  observer.observe({ type: 'longtask' });
  const timeline = document.querySelector('[data-testid="timeline"]');
  let last = timeline ? timeline.scrollTop + timeline.scrollLeft : 0;
  const onScroll = () => { const now = timeline.scrollTop + timeline.scrollLeft; seen.scrolled += Math.abs(now - last); last = now; };
  timeline?.addEventListener('scroll', onScroll);
  window.__keepTimeWatch = { stop: () => { observer.disconnect(); timeline?.removeEventListener('scroll', onScroll); return seen; } };
})()`;

/** The page's TaskDuration so far, in seconds. */
async function taskSeconds(cdp: CdpBrowser, page: CdpPage): Promise<number> {
  const { metrics } = await cdp.send<{ metrics: { name: string; value: number }[] }>('Performance.getMetrics', {}, page.sessionId);
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? NaN;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Clicks the first of the page's buttons with that text in it, once there is one. */
async function clickButton(page: CdpPage, name: string) {
  const find = `[...document.querySelectorAll('button')].find((b) => b.textContent.includes(${JSON.stringify(name)}))`;
  await page.waitFor(find);
  await page.evaluate(`${find}.click()`);
}

export interface TimingRig {
  core: CoreServer;
  page: CdpPage;
  measure(condition: Condition): Promise<Figures>;
  stop(): Promise<void>;
}

/** The core, the receivers and a main window holding the show (and a 2000-cue scene for the editor). */
export async function startRig(): Promise<TimingRig> {
  const oscPort = await freeUdpPort();
  const receiver = oscReceiver(oscPort);
  let dmx: DmxOutputPeer | null = null;
  let core: CoreServer | null = null;
  let browser: CdpBrowser | null = null;
  const stop = async () => {
    await browser?.close();
    receiver.stop();
    dmx?.stop();
    await core?.stop();
  };
  let page: CdpPage;
  try {
    dmx = await startDmxOutputPeer();
    core = await startServer();
    browser = await launchCdpBrowser();
    page = await browser.newTab('about:blank');
    const dist = process.env.ORB_UI_DIST;
    if (dist) await page.serveUiFrom(core.origin, dist);
    await page.evaluate(`location.href = ${JSON.stringify(core.url)}`);
    await page.waitFor('window.__orbeluneModel && window.__orbeluneNavigation');
    await receiver.ready;
    await seed(page, oscPort, `serial-${dmx.path}`);
  } catch (err) {
    await stop();
    throw err;
  }
  const cdp = browser;
  const output = dmx;

  const measure = async (condition: Condition): Promise<Figures> => {
    let other: CdpPage | null = null;
    let windowId = 0;
    let scrolling: Promise<void> | null = null;
    let done = false;
    try {
      if (condition === 'hidden tab') other = await cdp.newTab('about:blank');
      if (condition === 'minimized') {
        ({ windowId } = await cdp.send<{ windowId: number }>('Browser.getWindowForTarget', { targetId: page.targetId }));
        await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'minimized' } });
      }
      if (condition === 'editor scrolling') {
        await page.evaluate(`window.__orbeluneNavigation.getState().openEditor('s-long')`);
        await page.waitFor(`document.querySelector('[data-testid="timeline"]')`);
        const box = await page.evaluate<{ x: number; y: number }>(
          `(() => { const r = document.querySelector('[data-testid="timeline"]').getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`,
        );
        scrolling = (async () => {
          for (let i = 0; !done; i++) await page.wheel(box.x, box.y, i % 200 < 100 ? 600 : -600);
        })();
      }
      // Let the page settle into its condition (ORB_KEEP_TIME_SETTLE_MS longer: a hidden
      // page's own timers are held back harder after five minutes).
      await sleep(Number(process.env.ORB_KEEP_TIME_SETTLE_MS) || 1500);
      const visibility = await page.evaluate<string>('document.visibilityState');
      const oscBefore = receiver.lines.length;
      const dmxBefore = output.messages().length;
      await page.evaluate(WATCH_PAGE);
      const busyBefore = await taskSeconds(cdp, page);
      const startedAt = await page.evaluate<number>(`(() => { const at = Date.now(); window.__orbeluneModel.showEngine.triggerScene(${JSON.stringify(SHOW_SCENE)}); return at; })()`);
      await sleep(SHOW_SECONDS * 1000 + 600);
      done = true;
      await scrolling;
      const watched = await page.evaluate<{ longest: number; total: number; scrolled: number }>('window.__keepTimeWatch.stop()');
      const busy = (await taskSeconds(cdp, page)) - busyBefore;
      const arrivals = new Map<number, number>();
      for (const line of receiver.lines.slice(oscBefore)) {
        const m = /\/keep i (\d+)/.exec(line.text);
        if (m && !arrivals.has(Number(m[1]))) arrivals.set(Number(m[1]), line.at);
      }
      const late = [...arrivals].map(([i, at]) => at - startedAt - i * CUE_SPACING_S * 1000);
      const frames = output
        .messages()
        .slice(dmxBefore)
        .filter((m) => m.label === 6 && m.at >= startedAt && m.at <= startedAt + CUE_COUNT * CUE_SPACING_S * 1000)
        .map((m) => m.at);
      const gaps = frames.slice(1).map((at, i) => at - frames[i]);
      return {
        condition,
        visibility,
        expected: CUE_COUNT,
        received: arrivals.size,
        lateP50: percentile(late, 50),
        lateP99: percentile(late, 99),
        lateMax: Math.max(...late),
        longestTask: watched.longest,
        longTasks: watched.total,
        scrolled: watched.scrolled,
        busy: busy * 1000,
        dmxFrames: frames.length,
        dmxP50: percentile(gaps, 50),
        dmxP99: percentile(gaps, 99),
        dmxMax: Math.max(...gaps),
      };
    } finally {
      done = true;
      await scrolling;
      // A run the page could not play goes no further, so nothing of it reaches the next condition.
      await page.evaluate('window.__orbeluneModel.showEngine.stopAll()');
      await other?.close();
      if (windowId) await cdp.send('Browser.setWindowBounds', { windowId, bounds: { windowState: 'normal' } });
      if (condition === 'editor scrolling') await page.evaluate(`window.__orbeluneNavigation.getState().back()`);
      await cdp.send('Target.activateTarget', { targetId: page.targetId });
    }
  };

  return {
    core,
    page,
    measure,
    stop,
  };
}

async function seed(page: CdpPage, oscPort: number, dmxOutput: string) {
  await clickButton(page, 'Create New Project');
  await clickButton(page, 'Confirm');
  const fill = ({ oscPort, dmxOutput, count, spacing, seconds, editorCues, scene }: Record<string, number & string>) => {
    const m = window.__orbeluneModel!;
      const dispatch = m.documents.getState().dispatch as (action: unknown, payload: unknown) => void;
      const a = m.actions;
      for (const framework of ['osc', 'dmx']) dispatch(a.setCapabilityEnabled, { framework, enabled: true });
      dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
      dispatch(a.updateLightingConfig, { output: dmxOutput });
      const cues: unknown[] = [];
      for (let i = 0; i < count; i++) {
        dispatch(a.addMediaFile, { id: `osc-${i}`, name: `Keep ${i}`, type: 'osc_message', path: 'internal://osc_message', duration: spacing, oscMessageData: { address: '/keep', args: [{ type: 'int', value: i }] } });
        cues.push({ id: `c-${i}`, mediaId: `osc-${i}`, type: 'osc', startTimeSeconds: i * spacing, durationSeconds: spacing, trackLayer: 0 });
      }
      const frames = Array.from({ length: Math.ceil((seconds * 1000) / 20) }, (_, i) => ({ timeMs: i * 20, vals: { '0': i % 256 } }));
      dispatch(a.addMediaFile, { id: 'chase', name: 'Chase', type: 'dmx_sequence', path: 'chase', duration: seconds, dmxActiveChannels: [0], dmxSequenceData: frames });
      cues.push({ id: 'd-chase', mediaId: 'chase', type: 'dmx', startTimeSeconds: 0, durationSeconds: seconds, trackLayer: 1 });
      const long = Array.from({ length: editorCues }, (_, i) => ({ id: `e-${i}`, mediaId: 'osc-0', type: 'osc', startTimeSeconds: i * 0.5, durationSeconds: 0.4, trackLayer: i % 4 }));
      dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
      dispatch(a.addNodeToList, { listId: 'l1', scene: { id: scene, type: 'audio', name: 'Keep Time', cues } });
      dispatch(a.addNodeToList, { listId: 'l1', scene: { id: 's-long', type: 'audio', name: 'Long', cues: long } });
      dispatch(a.updateConfig, { isInitialized: true });
  };
  const values = { oscPort, dmxOutput, count: CUE_COUNT, spacing: CUE_SPACING_S, seconds: SHOW_SECONDS, editorCues: EDITOR_CUES, scene: SHOW_SCENE };
  await page.evaluate(`(${fill.toString()})(${JSON.stringify(values)})`);
}

/** The figures as a table, one line per condition. */
export function figureTable(label: string, rows: readonly Figures[]): string {
  const head = `${label}\n${'condition'.padEnd(17)} ${'page'.padEnd(8)} osc recv  late p50  late p99  late max   dmx n  dmx p50  dmx p99  dmx max  longest task  long tasks  main busy  scrolled px (ms unless said)`;
  const num = (v: number, w = 8) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(w);
  return [
    head,
    ...rows.map(
      (r) =>
        `${r.condition.padEnd(17)} ${r.visibility.padEnd(8)} ${`${r.received}/${r.expected}`.padStart(8)} ${num(r.lateP50)}  ${num(r.lateP99)}  ${num(r.lateMax)}  ${String(r.dmxFrames).padStart(6)} ${num(r.dmxP50)} ${num(r.dmxP99)} ${num(r.dmxMax)} ${num(r.longestTask, 13)} ${num(r.longTasks, 11)} ${num(r.busy, 10)} ${num(r.scrolled, 12)}`,
    ),
  ].join('\n');
}
