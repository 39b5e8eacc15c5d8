import { expect, test } from '@playwright/test';
import { CUE_COUNT, figureTable, startRig, type Condition, type Figures } from './showTiming';

// A show started from the main window keeps time when nobody looks at the
// page: behind another tab, its OSC cues still arrive on time and its DMX
// frames keep coming. With ORB_KEEP_TIME_BENCH set, every condition is
// measured and the figures printed instead (bench/keep_time.sh).

// The bounds leave room for a busy shared machine (the bench prints the real
// figures), yet a page held to its own timers, one wake-up a second, fails
// them by far.
/** How late a cue may come behind a page that is not drawn (p99, from the moment the scene started). */
const LATE_P99_MS = 100;
/** The longest pause between DMX frames (they go out every 22 ms or so). */
const DMX_GAP_MS = 250;

const BENCH = !!process.env.ORB_KEEP_TIME_BENCH;

test('a show behind another tab sends every cue on time', async () => {
  test.setTimeout((BENCH ? 240_000 : 90_000) + 4 * (Number(process.env.ORB_KEEP_TIME_SETTLE_MS) || 0));
  const rig = await startRig();
  try {
    const conditions: Condition[] = BENCH ? ['visible', 'hidden tab', 'minimized', 'editor scrolling'] : ['hidden tab'];
    const rows: Figures[] = [];
    for (const condition of conditions) rows.push(await rig.measure(condition));
    console.log(figureTable(process.env.ORB_KEEP_TIME_LABEL ?? 'show timing', rows));
    if (BENCH) return;

    const [hidden] = rows;
    expect(hidden.visibility).toBe('hidden');
    expect(hidden.received).toBe(CUE_COUNT);
    expect(hidden.lateP99).toBeLessThan(LATE_P99_MS);
    expect(hidden.dmxMax).toBeLessThan(DMX_GAP_MS);
  } finally {
    await rig.stop();
  }
});
