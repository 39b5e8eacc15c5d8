// Frame times from Chrome's own trace, shared by the UI benchmarks.
// ORB_TRACE_DUMP=/tmp/trace keeps each measured trace as /tmp/trace-<time>.json
// (for Chrome's performance panel or a script that sums the main thread's work).
import { writeFileSync } from 'node:fs';
import type { Page } from '@playwright/test';

/** Per animation frame: its wall time and the processor time the page's main thread spent in it. */
export interface Frames {
  wall: number[];
  cpu: number[];
  /** Processor time of the frame callbacks (requestAnimationFrame) per frame. */
  callbacks: number[];
  /** The main thread's processor time over the whole action, frames or not, and the action's wall time (ms). */
  busy: { cpu: number; wall: number };
}

/**
 * Runs `action` under a Chrome trace and measures every animation frame the
 * page's main thread rendered meanwhile, as Chrome's own frame tracking marks
 * them: from the start of the frame's first task to the end of its rendering
 * (script, style, layout, paint, commit). The wall time suffers when other
 * programs load the machine; the processor time (the tasks' thread time
 * inside the frame) does not.
 */
export async function frameTimes(page: Page, action: () => Promise<unknown>): Promise<Frames> {
  const cdp = await page.context().newCDPSession(page);
  let wall = 0;
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...(d.value as unknown as TraceEvent[])));
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.frame',
    transferMode: 'ReportEvents',
  } as never);
  const started = performance.now();
  try {
    await action();
  } finally {
    wall = performance.now() - started;
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
  }
  if (process.env.ORB_TRACE_DUMP) writeFileSync(`${process.env.ORB_TRACE_DUMP}-${Date.now()}.json`, JSON.stringify(events));
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = (e: TraceEvent) => e.pid === main?.pid && e.tid === main?.tid;
  // Tasks run inside other tasks (nested run loops) are counted with the outer one.
  const tasks: TraceEvent[] = [];
  let outerEnd = -Infinity;
  for (const t of events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && onMain(e) && e.tdur !== undefined).sort((a, b) => a.ts - b.ts)) {
    if (t.ts < outerEnd) continue;
    tasks.push(t);
    outerEnd = t.ts + (t.dur ?? 0);
  }
  const callbacks = events.filter((e) => e.ph === 'X' && e.name === 'FireAnimationFrame' && onMain(e) && e.tdur !== undefined);
  const begins = new Map<string, number>();
  const out: Frames = { wall: [], cpu: [], callbacks: [], busy: { cpu: tasks.reduce((sum, t) => sum + t.tdur!, 0) / 1000, wall } };
  for (const e of events) {
    if (e.name !== 'AnimationFrame' || e.pid !== main?.pid) continue;
    const id = String(e.id ?? e.id2?.local ?? e.id2?.global);
    if (e.ph === 'b') begins.set(id, e.ts);
    else if (e.ph === 'e' && begins.has(id)) {
      const from = begins.get(id)!;
      begins.delete(id);
      const inside = (x: TraceEvent) => x.ts >= from && x.ts < e.ts;
      out.wall.push((e.ts - from) / 1000);
      out.cpu.push(tasks.filter(inside).reduce((sum, t) => sum + t.tdur!, 0) / 1000);
      out.callbacks.push(callbacks.filter(inside).reduce((sum, t) => sum + t.tdur!, 0) / 1000);
    }
  }
  return out;
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  tdur?: number;
  id?: string;
  id2?: { local?: string; global?: string };
  args?: { name?: string };
}

export const join = (...f: Frames[]): Frames => ({
  wall: f.flatMap((x) => x.wall),
  cpu: f.flatMap((x) => x.cpu),
  callbacks: f.flatMap((x) => x.callbacks),
  busy: { cpu: f.reduce((sum, x) => sum + x.busy.cpu, 0), wall: f.reduce((sum, x) => sum + x.busy.wall, 0) },
});

/**
 * Mean and percentiles of a sample in ms. A sample that came out empty, or holds
 * a value that is not a finite number, fails the benchmark: printing NaN or 0
 * would read as a measurement when nothing was measured.
 */
export function percentiles(values: number[], what = 'sample'): string {
  if (values.length === 0) throw new Error(`${what}: no values were measured`);
  if (!values.every(Number.isFinite)) throw new Error(`${what}: a measured value is not a finite number`);
  const v = [...values].sort((a, b) => a - b);
  const at = (p: number) => v[Math.min(v.length - 1, Math.floor(p * v.length))].toFixed(2);
  const mean = v.reduce((a, b) => a + b, 0) / v.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, p99 ${at(0.99)} ms, max ${v[v.length - 1].toFixed(2)} ms`;
}

/** The main thread's processor time per second of the action: what a page costs while it draws no frames. */
export function busyPerSecond(f: Frames): string {
  if (!(f.busy.wall > 0)) throw new Error('the measured action took no time');
  return `main thread ${((f.busy.cpu / f.busy.wall) * 1000).toFixed(1)} ms of processor time per second`;
}

export function report(label: string, f: Frames) {
  console.log(`${label}: ${f.wall.length} frames; processor time ${percentiles(f.cpu, `${label}, processor time per frame`)}; wall time ${percentiles(f.wall, `${label}, wall time per frame`)}`);
}
