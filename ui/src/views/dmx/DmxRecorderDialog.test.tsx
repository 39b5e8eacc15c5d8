import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DmxRecorderDialog, type RecorderSource } from './DmxRecorderDialog';
import { ALREADY_RECORDING, NETWORK_SOURCE_TEXT } from './networkSource';

/** The machine's interfaces as the core lists them. */
const INTERFACES = [
  { name: 'lo', address: '127.0.0.1', broadcast: null, up: true, multicast: false, loopback: true },
  { name: 'veth1', address: '10.77.0.1', broadcast: '10.77.0.255', up: true, multicast: true, loopback: false },
];

function setup(sources: RecorderSource[]) {
  const invoke = vi.fn(async (cmd: string) => (cmd === 'list_network_interfaces' ? INTERFACES : null));
  const handlers: ((p: unknown) => void)[] = [];
  const listen = ((_: string, h: (p: unknown) => void) => {
    handlers.push(h);
    return () => {};
  }) as <T>(event: string, handler: (payload: T) => void) => () => void;
  const view = render(<DmxRecorderDialog sources={sources} invoke={invoke} listen={listen} onSave={() => {}} onClose={() => {}} />);
  return { invoke, handlers, view };
}

describe('the DMX recorder dialog', () => {
  it('says when the patch has no DMX inputs, and takes the first one once discovery knows it', () => {
    const { view, invoke } = setup([]);
    expect(screen.getByRole('option', { name: 'No Patch inputs configured!' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'START RECORDING' })).toBeDisabled();
    view.rerender(
      <DmxRecorderDialog sources={[{ id: 'dmx-loop-1', name: 'DMX loop sample', connected: true }]} invoke={invoke} listen={() => () => {}} onSave={() => {}} onClose={() => {}} />,
    );
    const start = screen.getByRole('button', { name: 'START RECORDING' });
    expect(start).toBeEnabled();
    fireEvent.click(start);
    expect(invoke).toHaveBeenCalledWith('start_dmx_record', { sourceId: 'dmx-loop-1', universe: 1 });
  });

  it('takes only its own source and universe, and stops a running recording when closed', async () => {
    const onClose = vi.fn();
    const invoke = vi.fn(async () => null);
    let handler: (p: unknown) => void = () => {};
    render(
      <DmxRecorderDialog
        sources={[{ id: 'dmx-sim-1', name: 'DMX sample', connected: true }]}
        invoke={invoke}
        listen={(_e, h) => {
          handler = h as (p: unknown) => void;
          return () => {};
        }}
        onSave={() => {}}
        onClose={onClose}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'START RECORDING' }));
    const frame = (source: string, universe: number, count: number) => act(() => handler({ source_id: source, universe, packet_count: count, data: new Array(512).fill(7) }));
    frame('other', 1, 90);
    frame('dmx-sim-1', 2, 91);
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getByTestId('rec-packets')).toHaveTextContent('0');
    frame('dmx-sim-1', 1, 5);
    await waitFor(() => expect(screen.getByTestId('rec-packets')).toHaveTextContent('5'));
    expect(screen.getByTestId('rec-channels')).toHaveTextContent('512');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(invoke).toHaveBeenLastCalledWith('stop_dmx_record');
    expect(onClose).toHaveBeenCalled();
  });

  it('records a network universe as typed, on the interface given, and shows when several senders are merged', async () => {
    const { invoke, handlers } = setup([
      { id: 'dmx-sim-1', name: 'DMX sample', connected: true },
      { id: 'artnet', name: 'Art-Net', connected: true },
    ]);
    fireEvent.change(screen.getAllByRole('combobox')[0], { target: { value: 'artnet' } });
    const universe = screen.getByLabelText(NETWORK_SOURCE_TEXT.universe);
    const start = screen.getByRole('button', { name: 'START RECORDING' });
    fireEvent.change(universe, { target: { value: '0:16:1' } });
    expect(screen.getByText(NETWORK_SOURCE_TEXT.badUniverse)).toBeInTheDocument();
    expect(start).toBeDisabled();
    fireEvent.change(universe, { target: { value: '0:1:2' } });
    // The interfaces come from the machine's list.
    await waitFor(() => expect(screen.getByRole('option', { name: 'veth1 · 10.77.0.1' })).toBeInTheDocument());
    fireEvent.change(screen.getByLabelText(NETWORK_SOURCE_TEXT.interface), { target: { value: 'veth1' } });
    fireEvent.click(start);
    expect(invoke).toHaveBeenCalledWith('start_dmx_record', { sourceId: 'artnet', universe: 0x12, network: { interface: 'veth1' } });

    const send = (senders: unknown) =>
      act(() => handlers.forEach((h) => h({ source_id: 'artnet', universe: 0x12, packet_count: 1, data: new Array(512).fill(0), senders })));
    send([{ address: '10.0.0.2:6454', name: '', priority: 0, merged: true }]);
    await waitFor(() => expect(screen.getByTestId('rec-senders')).toHaveTextContent('1'));
    expect(screen.queryByTestId('rec-merge')).toBeNull();
    send([
      { address: '10.0.0.2:6454', name: '', priority: 0, merged: true },
      { address: '10.0.0.3:6454', name: 'Desk', priority: 0, merged: true },
      { bad: 'entry' },
    ]);
    await waitFor(() => expect(screen.getByTestId('rec-merge')).toHaveTextContent('2 senders feed this universe'));
    expect(screen.getByText('10.0.0.3:6454 · Desk · merged')).toBeInTheDocument();
  });

  it('shows the core\'s warning while listening works only in part, and drops it when it is gone', async () => {
    const { handlers } = setup([{ id: 'sacn', name: 'sACN (E1.31)', connected: true }]);
    fireEvent.click(screen.getByRole('button', { name: 'START RECORDING' }));
    const send = (warning?: unknown) =>
      act(() => handlers.forEach((h) => h({ source_id: 'sacn', universe: 1, packet_count: 1, data: new Array(512).fill(0), senders: [], warning })));
    const text = 'Multicast is not available here; only unicast sACN arrives: No such device';
    send(text);
    await waitFor(() => expect(screen.getByTestId('rec-warning')).toHaveTextContent(text));
    send();
    await waitFor(() => expect(screen.queryByTestId('rec-warning')).toBeNull());
  });

  it.each([
    ['a port in use ends the attempt and says why', 'The port is in use by another program: 5568', false],
    ['"Already recording." keeps taking in the running recording', ALREADY_RECORDING, true],
  ])('a failed start of a network source: %s', async (_name, error, stillRecording) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { invoke } = setup([{ id: 'sacn', name: 'sACN (E1.31)', connected: true }]);
    invoke.mockImplementationOnce(async () => {
      throw error;
    });
    fireEvent.click(screen.getByRole('button', { name: 'START RECORDING' }));
    expect(invoke).toHaveBeenCalledWith('start_dmx_record', { sourceId: 'sacn', universe: 1 });
    if (stillRecording) {
      await new Promise((r) => setTimeout(r, 20));
      expect(screen.getByRole('button', { name: 'STOP' })).toBeInTheDocument();
    } else {
      await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent(error));
      expect(screen.getByRole('button', { name: 'START RECORDING' })).toBeEnabled();
    }
  });
});
