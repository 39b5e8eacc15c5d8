// Finding the items whose time span meets a stretch of time without looking
// at every item: the spans sorted by start, with the furthest end reached so
// far. Built once per array (arrays are replaced, never changed); a query
// costs a binary search plus the items it hands out.

export interface SpanIndex {
  /** Positions in the source array, by span start. */
  readonly order: Int32Array;
  readonly starts: Float64Array;
  readonly ends: Float64Array;
  /** reach[k]: the largest end among order[0..k]. */
  readonly reach: Float64Array;
  /** Positions whose span is not two finite numbers: always handed out, the caller decides. */
  readonly loose: Int32Array;
}

/** An item's span is [startOf, endOf]; `keep`, when given, leaves out the items it refuses. */
export function buildSpanIndex<T>(items: readonly T[], startOf: (item: T) => number, endOf: (item: T) => number, keep?: (item: T) => boolean): SpanIndex {
  const n = items.length;
  const start = new Float64Array(n);
  const end = new Float64Array(n);
  const found: number[] = [];
  const loose: number[] = [];
  for (let i = 0; i < n; i++) {
    const item = items[i];
    if (keep && !keep(item)) continue;
    const s = startOf(item);
    const e = endOf(item);
    if (Number.isFinite(s) && Number.isFinite(e)) {
      start[i] = s;
      end[i] = e;
      found.push(i);
    } else loose.push(i);
  }
  // Equal starts keep their array order.
  found.sort((a, b) => start[a] - start[b] || a - b);
  const k = found.length;
  const index = { order: Int32Array.from(found), starts: new Float64Array(k), ends: new Float64Array(k), reach: new Float64Array(k), loose: Int32Array.from(loose) };
  let reach = -Infinity;
  for (let j = 0; j < k; j++) {
    const at = found[j];
    index.starts[j] = start[at];
    index.ends[j] = end[at];
    if (end[at] > reach) reach = end[at];
    index.reach[j] = reach;
  }
  return index;
}

/**
 * Positions (ascending, as in the source array) of the items whose span
 * [start, end] meets [from, to], ends included, plus every loose item.
 */
export function spansMeeting(index: SpanIndex, from: number, to: number): number[] {
  const { starts, ends, reach, order } = index;
  // The first start after `to`.
  let lo = 0;
  let hi = starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (starts[mid] <= to) lo = mid + 1;
    else hi = mid;
  }
  const out: number[] = [];
  for (let k = lo - 1; k >= 0 && reach[k] >= from; k--) if (ends[k] >= from) out.push(order[k]);
  for (const at of index.loose) out.push(at);
  return out.sort((a, b) => a - b);
}
