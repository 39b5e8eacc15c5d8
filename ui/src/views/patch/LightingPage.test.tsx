import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { actions, dmxOutputStatus, dmxTarget, INTERFACE_TEXT, targetKey } from '../../model';
import { testWindowModel } from '../../test/window';
import { invoke } from '../../bridge';
import { LightingPage, LIGHTING_PAGE } from './LightingPage';
import { NETWORK_OUTPUT_TEXT } from './NetworkOutputSettings';
import { PatchSetup } from './PatchSetup';

// The machine's interfaces as the core lists them; veth0 is down.
vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  invoke: vi.fn(async (cmd: string) =>
    cmd === 'list_network_interfaces'
      ? [
          { name: 'lo', address: '127.0.0.1', broadcast: null, up: true, multicast: false, loopback: true },
          { name: 'veth0', address: '10.77.0.1', broadcast: '10.77.0.255', up: false, multicast: true, loopback: false },
        ]
      : null,
  ),
}));

const model = testWindowModel();
const lighting = () => model.documents.getState().doc.lightingConfig;

beforeEach(() => {
  model.devices.state.setState({
    devices: [
      { id: 'artnet', name: 'Art-Net', connected: true, type: 'dmx' },
      { id: 'sacn', name: 'sACN (E1.31)', connected: true, type: 'dmx' },
      { id: 'dmx-sim-1', name: 'DMX sample', connected: true, type: 'dmx' },
    ],
  });
  model.documents.getState().dispatch(actions.updateLightingConfig, { outputNetwork: undefined });
});
afterEach(() => dmxOutputStatus.setState({ key: null, error: null }));

function chooseOutput(name: string) {
  fireEvent.click(screen.getByRole('button', { name: LIGHTING_PAGE.master }));
  fireEvent.click(within(screen.getByRole('listbox', { name: LIGHTING_PAGE.master })).getByRole('option', { name }));
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

function type(label: string, text: string, commit: 'blur' | 'Enter' | null = 'Enter') {
  fireEvent.change(field(label), { target: { value: text } });
  if (commit === 'blur') fireEvent.blur(field(label));
  else if (commit) fireEvent.keyDown(field(label), { key: 'Enter' });
}

describe('a network output on the lighting page', () => {
  it('is chosen like a device and keeps its settings in the slot; texts count only when left or confirmed', async () => {
    render(<LightingPage />);
    expect(screen.queryByTestId('network-output')).toBeNull();
    chooseOutput('Art-Net');
    expect(lighting()).toMatchObject({ output: 'artnet', outputNetwork: { universe: 0 } });
    expect(screen.queryByLabelText(NETWORK_OUTPUT_TEXT.priority)).toBeNull();

    type(NETWORK_OUTPUT_TEXT.universe, '0:1:2');
    expect(lighting().outputNetwork?.universe).toBe(0x12);
    expect(screen.getByText(`${NETWORK_OUTPUT_TEXT.artnetParts}0:1:2`)).toBeInTheDocument();

    // Half an address is never stored (and so never sent to).
    type(NETWORK_OUTPUT_TEXT.destination, '10.0.0', null);
    expect(lighting().outputNetwork?.destination).toBeUndefined();
    type(NETWORK_OUTPUT_TEXT.destination, '10.0.0.12', 'blur');
    await screen.findByRole('option', { name: /^veth0/ });
    fireEvent.change(field(NETWORK_OUTPUT_TEXT.interface), { target: { value: 'veth0' } });
    expect(lighting().outputNetwork).toEqual({ universe: 0x12, destination: '10.0.0.12', interface: 'veth0' });
    // Emptied: back to the default, the member is gone.
    type(NETWORK_OUTPUT_TEXT.destination, '', 'blur');
    expect(lighting().outputNetwork).toEqual({ universe: 0x12, interface: 'veth0' });

    // sACN takes the same settings, its universe moved into its range, and a priority.
    type(NETWORK_OUTPUT_TEXT.universe, '0');
    chooseOutput('sACN (E1.31)');
    expect(lighting()).toMatchObject({ output: 'sacn', outputNetwork: { universe: 1, interface: 'veth0' } });
    expect(field(NETWORK_OUTPUT_TEXT.priority).value).toBe('100');
    type(NETWORK_OUTPUT_TEXT.priority, '180');
    expect(lighting().outputNetwork?.priority).toBe(180);

    chooseOutput('DMX sample');
    expect(screen.queryByTestId('network-output')).toBeNull();
  }, 20_000); // many renders: slow on a loaded machine

  it.each([
    ['artnet', NETWORK_OUTPUT_TEXT.universe, '32768', NETWORK_OUTPUT_TEXT.badUniverse.artnet],
    ['sacn', NETWORK_OUTPUT_TEXT.universe, '0:0:1', NETWORK_OUTPUT_TEXT.badUniverse.sacn],
    ['sacn', NETWORK_OUTPUT_TEXT.priority, '201', NETWORK_OUTPUT_TEXT.badPriority],
  ] as const)('%s: "%s" set to %s is refused where it was typed', (protocol, label, text, message) => {
    render(<LightingPage />);
    chooseOutput(protocol === 'artnet' ? 'Art-Net' : 'sACN (E1.31)');
    const before = lighting().outputNetwork;
    type(label, text);
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(lighting().outputNetwork).toEqual(before);
  });

  it('offers the machine\'s interfaces and marks a stored one it lacks or that is down', async () => {
    render(<LightingPage />);
    chooseOutput('Art-Net');
    await screen.findByRole('option', { name: `veth0 · 10.77.0.1 (${INTERFACE_TEXT.down})` });
    // Art-Net without a destination has no broadcast until an interface is chosen: asked for, in the warning colour.
    expect(screen.getByRole('option', { name: NETWORK_OUTPUT_TEXT.chooseInterface })).toBeInTheDocument();
    expect(screen.getByTestId('interface-needed')).toHaveTextContent(NETWORK_OUTPUT_TEXT.needsChoice);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(field(NETWORK_OUTPUT_TEXT.interface), { target: { value: 'veth0' } });
    expect(screen.getByTestId('interface-note')).toHaveTextContent(INTERFACE_TEXT.downNote);
    // A patch from another machine names an interface this one lacks: kept, and said.
    act(() => model.documents.getState().dispatch(actions.updateLightingConfig, { outputNetwork: { universe: 0, interface: 'eth-gone' } }));
    expect(field(NETWORK_OUTPUT_TEXT.interface).value).toBe('eth-gone');
    expect(screen.getByRole('option', { name: `eth-gone${INTERFACE_TEXT.missing}` })).toBeInTheDocument();
    expect(screen.getByTestId('interface-note')).toHaveTextContent(INTERFACE_TEXT.missingNote);
    expect(screen.queryByTestId('interface-needed')).toBeNull();
    // No interface stores none at all; with a destination, the system picks the route.
    fireEvent.change(field(NETWORK_OUTPUT_TEXT.interface), { target: { value: '' } });
    expect(lighting().outputNetwork).toEqual({ universe: 0 });
    type(NETWORK_OUTPUT_TEXT.destination, '10.0.0.12', 'blur');
    expect(screen.getByRole('option', { name: NETWORK_OUTPUT_TEXT.systemInterface })).toBeInTheDocument();
    expect(screen.queryByTestId('interface-needed')).toBeNull();
  });

  it('sends nothing to an Art-Net output that has no interface or destination yet; the blackout goes once one is chosen', () => {
    const sends = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'send_dmx');
    vi.mocked(invoke).mockClear();
    act(() => model.documents.getState().dispatch(actions.updateLightingConfig, { output: 'artnet', outputNetwork: { universe: 0 } }));
    render(<PatchSetup />);
    expect(sends()).toEqual([]);
    act(() => model.documents.getState().dispatch(actions.updateLightingConfig, { outputNetwork: { universe: 0, interface: 'veth0' } }));
    expect(sends()).toEqual([['send_dmx', expect.objectContaining({ sourceId: 'artnet', network: { interface: 'veth0' } })]]);
  });

  it("shows the output's failure in its slot while it is the output that failed", () => {
    render(<LightingPage />);
    chooseOutput('sACN (E1.31)');
    const failing = dmxTarget('sacn', lighting())!;
    act(() => dmxOutputStatus.setState({ key: targetKey(failing), error: 'The network interface is not on this machine: eth9' }));
    expect(screen.getByTestId('output-problem')).toHaveTextContent('The network interface is not on this machine: eth9');
    // Another universe is another target: the old failure is not its own.
    type(NETWORK_OUTPUT_TEXT.universe, '2');
    expect(screen.queryByTestId('output-problem')).toBeNull();
  });
});
