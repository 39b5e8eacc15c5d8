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
];

describe('package boundaries', () => {
  it.each(rules)('%s/ imports nothing it must not', (pkg, forbidden) => {
    const offending = sources(join(SRC, pkg)).flatMap((file) =>
      imports(file)
        .filter((spec) => forbidden.test(spec))
        .map((spec) => `${relative(SRC, file)} imports ${spec}`),
    );
    expect(offending).toEqual([]);
  });
});
