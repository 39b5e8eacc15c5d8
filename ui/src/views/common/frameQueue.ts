// Work spread over animation frames: one queued job per frame, in order, so a
// burst of work (scene buttons coming into view while the canvas scrolls, cue
// boxes while the timeline jumps or zooms far out) costs a little in each of
// several frames instead of dropping one. A job queued again under the same
// key replaces the one waiting.

const jobs = new Map<string, () => void>();
let frame = 0;

function run() {
  frame = 0;
  const next = jobs.entries().next();
  if (!next.done) {
    const [key, job] = next.value;
    jobs.delete(key);
    job();
  }
  // The job may have queued more work, and asked for the frame already.
  if (jobs.size > 0 && !frame) frame = requestAnimationFrame(run);
}

export function scheduleFrameJob(key: string, job: () => void): void {
  jobs.delete(key);
  jobs.set(key, job);
  if (!frame) frame = requestAnimationFrame(run);
}

export function cancelFrameJob(key: string): void {
  jobs.delete(key);
}
