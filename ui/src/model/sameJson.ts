// Whether two values have the same JSON text, without writing either out.
// Records are replaced, never changed, so identical references are equal and
// the walk only descends where the two differ: comparing a document with its
// saved state costs what was edited, not the size of the document.

function primitiveJson(v: unknown): string | undefined {
  return JSON.stringify(v);
}

/** JSON.stringify(a) === JSON.stringify(b) for plain JSON data (no toJSON), short-cut by identity. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const objA = a !== null && typeof a === 'object';
  const objB = b !== null && typeof b === 'object';
  if (!objA || !objB) return !objA && !objB && primitiveJson(a) === primitiveJson(b);

  const arrA = Array.isArray(a);
  if (arrA !== Array.isArray(b)) return false;
  if (arrA) {
    const x = a as readonly unknown[];
    const y = b as readonly unknown[];
    if (x.length !== y.length) return false;
    for (let i = 0; i < x.length; i++) {
      const u = x[i];
      const v = y[i];
      if (u === v) continue;
      // Inside arrays an absent value (or a function) is written as null.
      if (!sameJson(u === undefined || typeof u === 'function' ? null : u, v === undefined || typeof v === 'function' ? null : v))
        return false;
    }
    return true;
  }

  // Objects: the same members with values, in the same order (the text depends on the order).
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keysA = Object.keys(x).filter((k) => written(x[k]));
  const keysB = Object.keys(y).filter((k) => written(y[k]));
  if (keysA.length !== keysB.length) return false;
  for (let i = 0; i < keysA.length; i++) {
    if (keysA[i] !== keysB[i]) return false;
    if (!sameJson(x[keysA[i]], y[keysB[i]])) return false;
  }
  return true;
}

const written = (v: unknown) => v !== undefined && typeof v !== 'function' && typeof v !== 'symbol';
