// The link opener: a click on a web, mail or telephone link that would open a
// new browsing context (target _blank, or Ctrl/Shift held) is cancelled here
// and the address handed to `open` (the system's handler, or a browser tab).

export const LINK_SCHEMES: ReadonlySet<string> = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function isOpenableLink(url: string): boolean {
  try {
    return LINK_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

export function installLinkOpener(doc: Document, open: (url: string) => void): () => void {
  // Bubble phase, so that a view's own handler that already took the click (preventDefault) wins.
  const onClick = (ev: MouseEvent) => {
    if (ev.defaultPrevented || ev.button !== 0) return;
    const start = ev.target;
    if (!(start instanceof Element)) return;
    const anchor = start.closest('a[href]');
    if (!anchor) return;
    const target = (anchor.getAttribute('target') ?? '').toLowerCase();
    if (target !== '_blank' && !ev.ctrlKey && !ev.shiftKey) return;
    let url: URL;
    try {
      url = new URL(anchor.getAttribute('href') ?? '', doc.baseURI);
    } catch {
      return;
    }
    if (!LINK_SCHEMES.has(url.protocol)) return;
    ev.preventDefault();
    open(url.href);
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
