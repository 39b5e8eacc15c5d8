// @vitest-environment node
// Package boundaries: the model knows nothing of React or the views; host access
// (bridge, shell) knows nothing of the model or the views.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('.', import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

function imports(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(/(?:import|export)[^'"]*?from\s*['"]([^'"]+)['"]|import\s*\(\s*['"]([^'"]+)['"]/g)].map(
    (m) => m[1] ?? m[2],
  );
}

const rules: [string, RegExp][] = [
  ['model', /^(react|react-dom)(\/|$)|(^|\/)views(\/|$)/],
  ['bridge', /(^|\/)(views|model|shell)(\/|$)/],
  ['shell', /(^|\/)(views|model)(\/|$)/],
  // The phone's page stays small: no host access, no editor, only the model's files it needs and the shared button.
  ['remote', /(^|\/)(bridge|shell)(\/|$)|views\/(?!dashboards\/DashboardButton$)|\/model(\/index)?$/],
];

// The cue edits have named actions (place, move, trim, delete, enable,
// settings); views use those, never the generic writes of a scene's cues,
// and never run an action outside the store's dispatch (which keeps the undo
// history).
const GENERIC_WRITES = /\bactions\.(updateSceneCues|updateCue)\b|\.perform\(/g;

// One device list per window, in the model (model/devices.ts); no view scans the hardware itself.
const HARDWARE_SCAN = /\bget_available_hardware\b|\bHARDWARE_COMMAND\b/;

describe('package boundaries', () => {
  it('views edit the document through named actions only', () => {
    const offending = sources(join(SRC, 'views')).flatMap((file) =>
      [...readFileSync(file, 'utf8').matchAll(GENERIC_WRITES)].map((m) => `${relative(SRC, file)}: ${m[0]}`),
    );
    expect(offending).toEqual([]);
  });

  it('views reach hardware discovery through the model only', () => {
    const offending = sources(join(SRC, 'views')).filter((file) => HARDWARE_SCAN.test(readFileSync(file, 'utf8')));
    expect(offending.map((file) => relative(SRC, file))).toEqual([]);
  });

  it.each(rules)('%s/ imports nothing it must not', (pkg, forbidden) => {
    const offending = sources(join(SRC, pkg)).flatMap((file) =>
      imports(file)
        .filter((spec) => forbidden.test(spec))
        .map((spec) => `${relative(SRC, file)} imports ${spec}`),
    );
    expect(offending).toEqual([]);
  });
});
