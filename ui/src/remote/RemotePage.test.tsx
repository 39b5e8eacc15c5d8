import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { RemoteClient, type PageSocket } from './remoteClient';
import { fitCanvas, PAGE_TEXTS, RemotePage } from './RemotePage';

function page() {
  let socket!: PageSocket & { sent: unknown[]; readyState: number };
  const client = new RemoteClient({ instanceId: 'abc', secret: 'A'.repeat(43) }, 'ws://x/ws', {
    openSocket: () => {
      socket = { readyState: 0, sent: [], onopen: null, onmessage: null, onerror: null, onclose: null, send: (d: string) => socket.sent.push(JSON.parse(d)), close: () => {} };
      return socket;
    },
    setTimer: () => 0,
    clearTimer: () => {},
  });
  client.start();
  render(<RemotePage client={client} />);
  const message = (m: unknown) => act(() => socket.onmessage?.({ data: JSON.stringify(m) }));
  act(() => {
    socket.readyState = 1;
    socket.onopen?.({});
  });
  return { client, socket: () => socket, message };
}

const STATE = {
  type: 'state_update',
  state: { deviceInfo: { os: 'stage-pc' }, project: { name: 'Gala' }, dashboard: { size: '4:3' }, buttons: [
      { id: 'b1', label: 'Go', color: 'rose', x: 5, y: 5, width: 20, height: 20, isActive: true, linked: true },
      { id: 'b2', label: 'Spare', color: 'cyan', x: 40, y: 5, width: 20, height: 20, isActive: false },
    ],
  },
};

describe('the remote page', () => {
  it('draws the published buttons as in play mode and sends a press while live; a notice covers them otherwise', () => {
    const t = page();
    expect(screen.getByTestId('remote-page-notice')).toHaveTextContent(PAGE_TEXTS.connecting);
    t.message({ type: 'host_status', online: true });
    expect(screen.getByText(PAGE_TEXTS.waiting)).toBeInTheDocument();
    t.message(STATE);
    expect(screen.queryByTestId('remote-page-notice')).toBeNull();
    expect(screen.getByTestId('remote-page')).toHaveTextContent('Gala');
    const button = document.querySelector('[data-widget-id="b1"]')!;
    expect(button).toHaveClass('orb-dbtn--rose', 'orb-dbtn--active', 'orb-dbtn--play');
    expect(button).toHaveTextContent('GO');
    // The play mark of a linked button, as the main window draws it; none on an unlinked one.
    expect(button.querySelector('.orb-dbtn__icon')).not.toBeNull();
    expect(document.querySelector('[data-widget-id="b2"] .orb-dbtn__icon')).toBeNull();
    fireEvent.pointerDown(button, { button: 0, pointerType: 'touch' });
    expect(t.socket().sent).toContainEqual({ type: 'button_click', buttonId: 'b1' });

    t.message({ type: 'host_status', online: false });
    expect(screen.getByTestId('remote-page-notice')).toHaveTextContent(PAGE_TEXTS.hostOffline);
    expect(screen.getByTestId('remote-canvas')).toHaveAttribute('aria-disabled', 'true');
    act(() => t.socket().onclose?.({ code: 1006 }));
    expect(screen.getByTestId('remote-page-notice')).toHaveTextContent(PAGE_TEXTS.lost);
    act(() => t.socket().onclose?.({ code: 4403 }));
  });

  it.each([
    // Kept at its aspect where that covers most of the screen ...
    ['9:16', { width: 390, height: 760 }, { width: 390, height: (390 * 16) / 9 }, false],
    ['16:9', { width: 844, height: 320 }, { width: (320 * 16) / 9, height: 320 }, false],
    ['4:3', { width: 1024, height: 700 }, { width: (700 * 4) / 3, height: 700 }, false],
    // ... filling it where the aspect would leave a band (a 16:9 dashboard on a phone held upright).
    ['16:9', { width: 374, height: 780 }, { width: 374, height: 780 }, true],
    ['4:3', { width: 374, height: 780 }, { width: 374, height: 780 }, true],
    ['9:16', { width: 844, height: 330 }, { width: 844, height: 330 }, true],
    ['odd', { width: 160, height: 900 }, { width: 160, height: 900 }, true],
    ['16:9', { width: 0, height: 0 }, { width: 0, height: 0 }, false],
  ])('fits %s into %o as %o (filled: %s)', (size, room, box, filled) => {
    const got = fitCanvas(size, room);
    expect(got.width).toBeCloseTo(box.width);
    expect(got.height).toBeCloseTo(box.height);
    expect(got.filled).toBe(filled);
  });
});
