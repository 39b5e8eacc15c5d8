// @vitest-environment node
// The reader meets files from disk, recovery files and play-show snapshots:
// whatever they hold, it either gives a document or says why it cannot, and
// what it gives is stable when written and read again.
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { readFixture } from '../test/model';
import { defaultDocument } from './defaults';
import { applyDocumentText, DocumentError, getFullProjectStr, UNSUPPORTED_VERSION } from './documentText';

const NOW = new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6));
const fixture = JSON.parse(readFixture('every-record.orbld')) as unknown;

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// Every path to a value inside a JSON tree, the root included.
function paths(value: Json, prefix: (string | number)[] = []): (string | number)[][] {
  const out: (string | number)[][] = [prefix];
  if (Array.isArray(value)) value.forEach((v, i) => out.push(...paths(v, [...prefix, i])));
  else if (value !== null && typeof value === 'object')
    for (const [k, v] of Object.entries(value)) out.push(...paths(v, [...prefix, k]));
  return out;
}

function replaceAt(root: Json, path: (string | number)[], next: Json | undefined): Json | undefined {
  if (path.length === 0) return next;
  const copy: Json = Array.isArray(root) ? [...root] : { ...(root as { [key: string]: Json }) };
  const [head, ...rest] = path;
  const child = (copy as Record<string | number, Json>)[head];
  const replaced = replaceAt(child, rest, next);
  if (replaced === undefined) {
    if (Array.isArray(copy)) copy.splice(head as number, 1);
    else delete (copy as Record<string, Json>)[head as string];
  } else (copy as Record<string | number, Json>)[head] = replaced;
  return copy;
}

// Reads a text; anything thrown other than the reader's own answers (text
// that is not JSON, another version, a member it cannot use) is a fault.
function read(text: string) {
  try {
    return applyDocumentText(defaultDocument(), text);
  } catch (e) {
    if (e instanceof DocumentError || e instanceof SyntaxError) return undefined;
    if (e instanceof Error && e.message === UNSUPPORTED_VERSION) return undefined;
    throw e;
  }
}

function expectStable(text: string) {
  const first = read(text);
  if (!first) return;
  const written = getFullProjectStr(first, NOW);
  const again = read(written);
  expect(again).toBeDefined();
  expect(getFullProjectStr(again!, NOW)).toBe(written);
}

const hostileValue: fc.Arbitrary<Json> = fc.oneof(
  fc.jsonValue() as fc.Arbitrary<Json>,
  fc.constantFrom<Json>(-1, 0, 1e308, -1e308, 2 ** 53, 0.5, '', ' ', '\u0000', 'NaN', [], {}, [null], { __proto__: null }),
  fc.string({ maxLength: 40 }),
);

const allPaths = paths(fixture as Json);

// Hundreds of full documents per property: more than the default time on a busy machine.
const LONG = 120_000;

describe('document reader on hostile input', () => {
  it('answers a document or its own error for any JSON value', () => {
    fc.assert(
      fc.property(fc.jsonValue(), (value) => {
        expectStable(JSON.stringify(value));
      }),
      { numRuns: 400 },
    );
  }, LONG);

  it('answers a document or its own error for any text', () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 200, unit: 'binary' }), (text) => {
        read(text);
      }),
      { numRuns: 400 },
    );
  }, LONG);

  it('survives any one value of a full project replaced, removed or given a wrong type', () => {
    fc.assert(
      fc.property(
        fc.constantFrom(...allPaths),
        fc.option(hostileValue, { nil: undefined }),
        (path, next) => {
          const changed = replaceAt(fixture as Json, path, next);
          expectStable(JSON.stringify(changed ?? null));
        },
      ),
      { numRuns: 1500 },
    );
  }, LONG);

  it('survives several values of a full project changed at once', () => {
    fc.assert(
      fc.property(
        fc.array(fc.tuple(fc.constantFrom(...allPaths), fc.option(hostileValue, { nil: undefined })), {
          minLength: 2,
          maxLength: 6,
        }),
        (changes) => {
          let tree: Json | undefined = fixture as Json;
          for (const [path, next] of changes) {
            if (tree === undefined) break;
            try {
              tree = replaceAt(tree, path, next);
            } catch {
              // an earlier change removed the path's parent: leave it
            }
          }
          expectStable(JSON.stringify(tree ?? null));
        },
      ),
      { numRuns: 500 },
    );
  }, LONG);

  it('cuts a project text anywhere without crashing', () => {
    const text = readFixture('every-record.orbld');
    fc.assert(
      fc.property(fc.integer({ min: 0, max: text.length }), (cut) => {
        read(text.slice(0, cut));
      }),
      { numRuns: 300 },
    );
  }, LONG);
});
