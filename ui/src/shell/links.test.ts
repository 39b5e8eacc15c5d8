// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installLinkOpener } from './links';

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  document.body.innerHTML = '';
});

function clickLink(html: string, init: MouseEventInit = {}) {
  document.body.innerHTML = html;
  const opened = vi.fn();
  uninstall = installLinkOpener(document, opened);
  const target = document.querySelector('[data-click]') ?? document.querySelector('a')!;
  // Seen last, after the opener; keeps jsdom from trying to follow the link.
  let cancelled = false;
  const last = (e: Event) => {
    cancelled = e.defaultPrevented;
    e.preventDefault();
  };
  window.addEventListener('click', last);
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }));
  window.removeEventListener('click', last);
  return { opened, cancelled };
}

describe('link opener', () => {
  it.each([
    ['https link with target _blank', '<a href="https://example.test/a" target="_blank">x</a>', {}, 'https://example.test/a'],
    ['http link with target _BLANK', '<a href="http://example.test/" target="_BLANK">x</a>', {}, 'http://example.test/'],
    ['mailto link, Ctrl held', '<a href="mailto:crew@example.test">x</a>', { ctrlKey: true }, 'mailto:crew@example.test'],
    ['tel link, Shift held', '<a href="tel:+3580123">x</a>', { shiftKey: true }, 'tel:+3580123'],
    ['click on an element inside the link', '<a href="https://example.test/" target="_blank"><b data-click>x</b></a>', {}, 'https://example.test/'],
  ])('hands over a %s', (_name, html, init, url) => {
    const { opened, cancelled } = clickLink(html, init);
    expect(cancelled).toBe(true);
    expect(opened).toHaveBeenCalledWith(url);
  });

  it.each([
    ['plain click on a web link', '<a href="https://example.test/">x</a>', {}],
    ['javascript: link with target _blank', '<a href="javascript:void 0" target="_blank">x</a>', {}],
    ['file: link, Ctrl held', '<a href="file:///etc/passwd">x</a>', { ctrlKey: true }],
    ['middle button', '<a href="https://example.test/" target="_blank">x</a>', { button: 1 }],
    ['anchor without href', '<a target="_blank">x</a>', {}],
  ])('leaves alone a %s', (_name, html, init) => {
    const { opened, cancelled } = clickLink(html, init);
    expect(opened).not.toHaveBeenCalled();
    expect(cancelled).toBe(false);
  });

  it('leaves a click that a view already handled', () => {
    document.body.innerHTML = '<a href="https://example.test/" target="_blank">x</a>';
    const a = document.querySelector('a')!;
    a.addEventListener('click', (e) => e.preventDefault());
    const opened = vi.fn();
    uninstall = installLinkOpener(document, opened);
    a.click();
    expect(opened).not.toHaveBeenCalled();
  });
});
