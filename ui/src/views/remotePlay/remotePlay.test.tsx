import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN, REMOTE_KEYS, SETTING_ERRORS, startRemoteLink, type RemoteLink, type SocketLike } from '../../model';
import { testWindowModel } from '../../test/window';
import { REMOTE_PANEL } from './RemotePanel';
import { REMOTE_SWITCH, RemoteSwitch } from './RemoteSwitch';

vi.mock('qrcode', () => ({ toString: async (text: string) => `<svg xmlns="http://www.w3.org/2000/svg"><title>${text}</title></svg>` }));

const sockets: (SocketLike & { readyState: number })[] = [];
const data = new Map<string, string>();
let link: RemoteLink;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
});
afterEach(() => {
  link.setEnabled(false);
  vi.useRealTimers();
});

function start(): RemoteLink {
  const model = testWindowModel();
  link = startRemoteLink(model, {
    store: { get: (k) => data.get(k) ?? null, set: async (k, v) => void data.set(k, v) },
    timers: { setTimer: (cb, d) => setTimeout(cb, d) as unknown as number, clearTimer: (h) => clearTimeout(h) },
    openSocket: () => {
      const s = { readyState: 0, onopen: null, onmessage: null, onerror: null, onclose: null, send: () => {}, close: () => {} } as SocketLike & { readyState: number };
      sockets.push(s);
      return s;
    },
    post: async () => null,
    invoke: async <T,>() => ({ wsBase: 'ws://127.0.0.1:9100', httpBase: 'http://127.0.0.1:9100', pageBases: ['http://192.168.1.5:9100', 'http://10.0.0.7:9100'] }) as T,
    hostName: async () => 'stage-pc',
    dispatchClick: () => {},
    log: { log: () => {}, error: () => {} },
  });
  return link;
}

describe('the remote switch and its panel', () => {
  it('reads "Remote Off" grey, then "Remote On" blue while connecting and green when online, with the tooltips', async () => {
    start();
    render(<RemoteSwitch />);
    const toggle = screen.getByRole('button', { name: REMOTE_SWITCH.off });
    expect(toggle).toHaveAttribute('title', REMOTE_SWITCH.enable);
    expect(screen.getByTestId('remote-switch')).toHaveAttribute('data-look', 'grey');
    fireEvent.click(toggle);
    await act(async () => {});
    expect(toggle).toHaveTextContent(REMOTE_SWITCH.on);
    expect(toggle).toHaveAttribute('title', 'Remote Play is connecting');
    expect(screen.getByTestId('remote-switch')).toHaveAttribute('data-look', 'blue');
    act(() => {
      const s = sockets[sockets.length - 1];
      s.readyState = 1;
      s.onopen?.({});
    });
    expect(toggle).toHaveAttribute('title', 'Remote Play is online');
    expect(screen.getByTestId('remote-switch')).toHaveAttribute('data-look', 'green');

    // The panel: the phone address for the chosen network, with its code, and the paired count.
    fireEvent.click(screen.getByRole('button', { name: REMOTE_SWITCH.settings }));
    const secret = link.snapshot.pairingSecret;
    expect(screen.getByTestId('remote-phone-address')).toHaveTextContent(`http://192.168.1.5:9100/remote/#i=${link.snapshot.instanceId}&p=${secret}`);
    expect(await screen.findByAltText('QR code of the phone address')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText(REMOTE_PANEL.network), { target: { value: '1' } });
    expect(screen.getByTestId('remote-phone-address')).toHaveTextContent('http://10.0.0.7:9100/remote/#i=');
    act(() => sockets[sockets.length - 1].onmessage?.({ data: '{"type":"clients","count":2}' }));
    expect(screen.getByTestId('remote-clients')).toHaveTextContent('2');

    // Renewing changes the address shown.
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: REMOTE_PANEL.renew })));
    expect(link.snapshot.pairingSecret).not.toBe(secret);
    expect(screen.getByTestId('remote-phone-address')).toHaveTextContent(link.snapshot.pairingSecret);

    // Off: grey again, and the panel asks to switch on.
    fireEvent.click(toggle);
    expect(toggle).toHaveTextContent(REMOTE_SWITCH.off);
    expect(screen.getByText(REMOTE_PANEL.switchOn)).toBeInTheDocument();
  });

  it('checks the addresses before storing them, and keeps "built-in" as the default', async () => {
    start();
    render(<RemoteSwitch />);
    fireEvent.click(screen.getByRole('button', { name: REMOTE_SWITCH.settings }));
    const coordinator = screen.getByTestId('remote-coordinator');
    const endpoint = screen.getByTestId('remote-endpoint');
    const builtInBox = (el: HTMLElement) => el.querySelector('input[type="checkbox"]') as HTMLInputElement;
    const field = (el: HTMLElement) => el.querySelector('input.orb-input') as HTMLInputElement;
    expect(builtInBox(coordinator).checked).toBe(true);
    expect(field(coordinator)).toBeDisabled();

    fireEvent.click(builtInBox(coordinator));
    fireEvent.change(field(coordinator), { target: { value: 'http://10.0.0.2:9100' } });
    fireEvent.click(builtInBox(endpoint));
    fireEvent.change(field(endpoint), { target: { value: 'ws://10.0.0.2:9100' } });
    fireEvent.click(screen.getByRole('button', { name: REMOTE_PANEL.save }));
    expect(coordinator).toHaveTextContent(SETTING_ERRORS.coordinatorScheme);
    expect(endpoint).toHaveTextContent(SETTING_ERRORS.endpointScheme);
    expect(data.get(REMOTE_KEYS.coordinator) ?? BUILT_IN).toBe(BUILT_IN);

    fireEvent.change(field(coordinator), { target: { value: 'ws://10.0.0.2:9100/' } });
    fireEvent.change(field(endpoint), { target: { value: 'http://10.0.0.2:9100' } });
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: REMOTE_PANEL.save })));
    expect(data.get(REMOTE_KEYS.coordinator)).toBe('ws://10.0.0.2:9100');
    expect(data.get(REMOTE_KEYS.stateEndpoint)).toBe('http://10.0.0.2:9100');
    expect(link.snapshot.settings).toEqual({ coordinator: 'ws://10.0.0.2:9100', stateEndpoint: 'http://10.0.0.2:9100' });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
