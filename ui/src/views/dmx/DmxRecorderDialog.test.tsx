import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DmxRecorderDialog, type RecorderSource } from './DmxRecorderDialog';

function setup(sources: RecorderSource[]) {
  const invoke = vi.fn(async () => null);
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
});
