// Replacing and removing records of an array by id, keeping the array when nothing changed.

/** Replaces the element with `id` by `change(element)`; the same array when nothing changed. */
export function replaceById<T extends { readonly id: string }>(items: readonly T[], id: string, change: (item: T) => T): readonly T[] {
  const i = items.findIndex((item) => item.id === id);
  if (i < 0) return items;
  const next = change(items[i]);
  if (next === items[i]) return items;
  const copy = items.slice();
  copy[i] = next;
  return copy;
}

export function removeById<T extends { readonly id: string }>(items: readonly T[], id: string): readonly T[] {
  const next = items.filter((item) => item.id !== id);
  return next.length === items.length ? items : next;
}
