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
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...(d.value as unknown as TraceEvent[])));
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.frame',
    transferMode: 'ReportEvents',
  } as never);
  try {
    await action();
  } finally {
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
  const out: Frames = { wall: [], cpu: [], callbacks: [] };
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

export const join = (...f: Frames[]): Frames => ({ wall: f.flatMap((x) => x.wall), cpu: f.flatMap((x) => x.cpu), callbacks: f.flatMap((x) => x.callbacks) });

export function percentiles(values: number[]): string {
  const v = [...values].sort((a, b) => a - b);
  const at = (p: number) => (v[Math.min(v.length - 1, Math.floor(p * v.length))] ?? NaN).toFixed(2);
  const mean = v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
  return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, p99 ${at(0.99)} ms, max ${(v.at(-1) ?? NaN).toFixed(2)} ms`;
}

export function report(label: string, f: Frames) {
  console.log(`${label}: ${f.wall.length} frames; processor time ${percentiles(f.cpu)}; wall time ${percentiles(f.wall)}`);
}
