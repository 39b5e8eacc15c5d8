import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

/**
 * The phone's page is served at "/remote/" beside "/assets/", so its asset
 * addresses go one folder up; the other pages keep "./assets/".
 */
function remotePageAssets(): Plugin {
  return {
    name: 'orbelune-remote-page-assets',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html, ctx) => (ctx.filename.endsWith('remote.html') ? html.replace(/(src|href)="\.\/assets\//g, '$1="../assets/') : html),
    },
  };
}

export default defineConfig({
  // Relative asset URLs: the same bundle is served from orbelune://app/ and from http://127.0.0.1:PORT/.
  base: './',
  plugins: [react(), remotePageAssets()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Source maps would be compiled into the executable too; leave them out.
    sourcemap: false,
    // The main window's page, and the phone's remote page (which must not carry the editor).
    rollupOptions: { input: { index: 'index.html', remote: 'remote.html' } },
  },
  test: {
    restoreMocks: true,
    // Components (*.test.tsx) run in a DOM; everything else in plain Node,
    // which starts each file in a fraction of the time. A .ts test that needs
    // the DOM says so in its first line: // @vitest-environment jsdom
    projects: [
      {
        extends: true,
        test: { name: 'dom', environment: 'jsdom', include: ['src/**/*.test.tsx'], setupFiles: ['./src/test/setup.ts'] },
      },
      { extends: true, test: { name: 'node', environment: 'node', include: ['src/**/*.test.ts'] } },
    ],
  },
});
