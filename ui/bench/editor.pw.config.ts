import { defineConfig } from '@playwright/test';
import base from '../playwright.config';

// The scene editor's frame-time benchmark, on the end-to-end setup.
//   cd ui && ORB_BINARY=... npx playwright test -c bench/editor.pw.config.ts
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: 'editor-frames.pw.ts',
  timeout: 180_000,
});
