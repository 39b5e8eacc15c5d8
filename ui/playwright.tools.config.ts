import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from '@playwright/test';
import base from './playwright.config';

// Scripts that drive the real UI but are not tests: screenshots for a look at
// the screens and the frame-time measurements. They print what they find.
//   npx playwright test -c playwright.tools.config.ts [screens|perf|show-latency]
export default defineConfig({
  ...base,
  // One at a time, in one project: they measure frame times and latencies.
  workers: 1,
  projects: undefined,
  testDir: './bench',
  testMatch: ['screens.pw.ts', 'dashboard-screens.pw.ts', 'inspector-screens.pw.ts', 'main-window-perf.pw.ts', 'show-latency.pw.ts'],
  timeout: 120_000,
  // Apart from the tests' own folder, which each e2e run empties.
  outputDir: join(tmpdir(), 'orbelune-tools-results'),
});
