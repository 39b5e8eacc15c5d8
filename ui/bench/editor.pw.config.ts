import { defineConfig } from '@playwright/test';
import base from '../playwright.config';

// The scene editor's frame-time benchmarks (and the timeline while the
// recovery file is written), on the end-to-end setup.
//   cd ui && ORB_BINARY=... npx playwright test -c bench/editor.pw.config.ts
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: ['editor-frames.pw.ts', 'recovery-frames.pw.ts', 'recorder-frames.pw.ts', 'eq-frames.pw.ts'],
  timeout: 180_000,
});
