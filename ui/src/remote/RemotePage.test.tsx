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
  state: { deviceInfo: { os: 'stage-pc' }, project: { name: 'Gala' }, dashboard: { size: '4:3' }, buttons: [{ id: 'b1', label: 'Go', color: 'rose', x: 5, y: 5, width: 20, height: 20, isActive: true }] },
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
    ['9:16', { width: 390, height: 760 }, { width: 390, height: (390 * 16) / 9 }],
    ['16:9', { width: 390, height: 760 }, { width: 390, height: (390 * 9) / 16 }],
    ['16:9', { width: 844, height: 320 }, { width: (320 * 16) / 9, height: 320 }],
    ['odd', { width: 160, height: 900 }, { width: 160, height: 90 }],
  ])('fits %s into %o as %o', (size, room, box) => {
    const got = fitCanvas(size, room);
    expect(got.width).toBeCloseTo(box.width);
    expect(got.height).toBeCloseTo(box.height);
  });
});
