// @vitest-environment node
// Package boundaries: the model knows nothing of React or the views; host access
// (bridge, shell) knows nothing of the model or the views.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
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

/**
 * Which view folders each view folder imports (views/X/... importing views/Y/...),
 * with one importing file per pair. Files at the top of views/ (the window
 * start, App) put the views together and are not a folder's.
 */
function viewFolderImports(): Map<string, Map<string, string>> {
  const views = join(SRC, 'views');
  const edges = new Map<string, Map<string, string>>();
  for (const file of sources(views)) {
    const [own, ...rest] = relative(views, file).split(sep);
    if (rest.length === 0) continue;
    for (const spec of imports(file)) {
      if (!spec.startsWith('.')) continue;
      const [other, ...inside] = relative(views, resolve(dirname(file), spec)).split(sep);
      if (other === '..' || inside.length === 0 || other === own || other === 'common') continue;
      if (!edges.has(own)) edges.set(own, new Map());
      if (!edges.get(own)!.has(other)) edges.get(own)!.set(other, relative(SRC, file));
    }
  }
  return edges;
}

/** Every loop of imports between view folders, each as its chain of importing files. */
function viewFolderLoops(edges: Map<string, Map<string, string>>): string[] {
  const loops: string[] = [];
  const reaches = (from: string, to: string, seen: Set<string>, path: string[]): string[] | null => {
    for (const [next, file] of edges.get(from) ?? []) {
      if (next === to) return [...path, file];
      if (seen.has(next)) continue;
      seen.add(next);
      const found = reaches(next, to, seen, [...path, file]);
      if (found) return found;
    }
    return null;
  };
  for (const [from, targets] of edges)
    for (const [to, file] of targets) {
      const back = reaches(to, from, new Set([to]), []);
      if (back) loops.push(`${from} -> ${to}: ${[file, ...back].join(' -> ')}`);
    }
  return loops;
}

describe('package boundaries', () => {
  it('view folders import each other one way only, what they share living in views/common', () => {
    expect(viewFolderLoops(viewFolderImports())).toEqual([]);
  });

  it('finds a loop between view folders', () => {
    const edges = new Map([
      ['editor', new Map([['dmx', 'views/editor/Overlays.tsx']])],
      ['dmx', new Map([['editor', 'views/dmx/recorderRules.ts']])],
      ['frame', new Map([['editor', 'views/frame/MainWindow.tsx']])],
    ]);
    expect(viewFolderLoops(edges)).toEqual([
      'editor -> dmx: views/editor/Overlays.tsx -> views/dmx/recorderRules.ts',
      'dmx -> editor: views/dmx/recorderRules.ts -> views/editor/Overlays.tsx',
    ]);
  });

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
