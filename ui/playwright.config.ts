import { defineConfig } from '@playwright/test';

// End-to-end tests drive the real core in browser mode with Debian's Chromium;
// no browser is downloaded. ORB_CHROMIUM overrides the browser, ORB_BINARY the core.
// The specs that listen to the sound, count frames, time cues or stand in for
// a serial interface with a pseudo-terminal run one at a time, after the rest
// (scripts/test.sh runs the two projects in turn): another spec's browser and
// core would take the processor they measure with, and a pseudo-terminal that
// one spec closed may come back under the same name in another's hands.
const ALONE_SPECS = [
  'audio-inspector.spec.ts',
  'dashboards.spec.ts',
  'dmx-recorder.spec.ts',
  'editor.spec.ts',
  'fades.spec.ts',
  'faults.spec.ts',
  'keep-time.spec.ts',
  'network-dmx.spec.ts',
  'triggers.spec.ts',
].map((name) => `**/${name}`);

export default defineConfig({
  testDir: './e2e',
  testMatch: '**/*.spec.ts',
  // Each worker starts its own core and Chromium: two fit beside each other on
  // a two-core machine for the specs that share nothing.
  workers: 2,
  fullyParallel: false,
  projects: [
    { name: 'together', testIgnore: ALONE_SPECS },
    { name: 'alone', testMatch: ALONE_SPECS, workers: 1 },
  ],
  forbidOnly: !!process.env.CI,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 10_000 },
  reporter: [['list']],
  outputDir: './test-results',
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      executablePath: process.env.ORB_CHROMIUM || '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--disable-quic',
      ],
    },
    trace: 'off',
    screenshot: 'only-on-failure',
  },
});
