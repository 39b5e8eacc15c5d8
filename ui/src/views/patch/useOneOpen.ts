import { useCallback, useState } from 'react';

/** Which drop-down of a page is open: at most one; toggling the open one closes it. */
export function useOneOpen() {
  const [openKey, setOpenKey] = useState<string | null>(null);
  const toggle = useCallback((key: string) => setOpenKey((k) => (k === key ? null : key)), []);
  const close = useCallback(() => setOpenKey(null), []);
  return { openKey, toggle, close };
}
