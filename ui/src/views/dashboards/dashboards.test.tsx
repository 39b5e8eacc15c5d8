import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { actions, type Widget } from '../../model';
import { list, scene } from '../../test/model';
import { testWindowModel } from '../../test/window';
import { useBuilder } from './builderStore';
import { DashboardsView } from './DashboardsView';
import { REMOTE_BUTTON_CLICK } from './showControl';

const model = testWindowModel();
const dispatch = model.documents.getState().dispatch;
const doc = () => model.documents.getState().doc;

const button = (fields: Partial<Widget> = {}): Widget => ({
  id: 'b1',
  type: 'button',
  x: 10 as Widget['x'],
  y: 10 as Widget['y'],
  linkedNodeId: null,
  label: 'Intro',
  color: 'cyan',
  ...fields,
});

function builderWith(widgets: Widget[]) {
  dispatch(actions.addList, list([scene([], { id: 's1', name: 'Opening' }), scene([], { id: 's2', name: 'Finale' })]));
  dispatch(actions.updateConfig, { name: 'Front of House', isInitialized: true });
  for (const w of widgets) dispatch(actions.addWidget, w);
  return render(<DashboardsView />);
}

beforeEach(() => {
  testWindowModel();
  useBuilder.setState({ tool: 'select', selectedId: null, editingName: false, guides: [], rect: null, sceneDrag: null });
});

describe('the dashboard before it is set up', () => {
  it('asks for a name (focused, filled in) and a size, and creates the workspace', () => {
    render(<DashboardsView />);
    const name = screen.getByLabelText('Dashboard Name');
    expect(name).toHaveFocus();
    expect(name).toHaveValue('dashboard-1');
    expect(name).toHaveAttribute('placeholder', 'e.g. Front of House');
    expect(screen.getByRole('radio', { name: '16:9 Widescreen' })).toHaveAttribute('aria-checked', 'true');
    const create = screen.getByRole('button', { name: 'Create Workspace' });
    fireEvent.change(name, { target: { value: '   ' } });
    expect(create).toBeDisabled();
    fireEvent.change(name, { target: { value: ' Stage Left ' } });
    fireEvent.click(screen.getByRole('radio', { name: '9:16 Portrait' }));
    fireEvent.click(create);
    // The name is stored as typed.
    expect(doc().config).toEqual({ name: ' Stage Left ', size: '9:16', isInitialized: true });
    expect(screen.getByTestId('dashboard-builder')).toBeInTheDocument();
  });
});

describe('the builder', () => {
  it('lists every scene, and says so when there are none', () => {
    dispatch(actions.updateConfig, { isInitialized: true });
    const { unmount } = render(<DashboardsView />);
    expect(screen.getByText('No scenes exist yet. Create them in Scene Canvas.')).toBeInTheDocument();
    unmount();
    builderWith([]);
    const panel = screen.getByTestId('dashboard-scenes');
    expect(within(panel).getAllByText(/ node$/)).toHaveLength(2);
    expect(within(panel).getByText('Opening')).toBeInTheDocument();
  });

  it('draws labels in capitals, "BUTTON" for an empty one, and the play icon only when linked', () => {
    builderWith([button(), button({ id: 'b2', label: '', linkedNodeId: 's1', color: 'nonsense' as Widget['color'] })]);
    const canvas = screen.getByTestId('dashboard-canvas');
    expect(within(canvas).getByText('INTRO')).toBeInTheDocument();
    const unnamed = within(canvas).getByText('BUTTON').closest('[data-widget-id]')!;
    expect(unnamed.className).toContain('orb-dbtn--zinc');
    expect(unnamed.querySelector('.orb-dbtn__icon')).not.toBeNull();
    expect(within(canvas).getByText('INTRO').closest('[data-widget-id]')!.querySelector('.orb-dbtn__icon')).toBeNull();
  });

  it('removes the selected button with Backspace, but not while typing in a field or with Delete', () => {
    builderWith([button()]);
    act(() => useBuilder.getState().select('b1'));
    const label = screen.getByLabelText('Label');
    fireEvent.keyDown(label, { key: 'Backspace' });
    fireEvent.change(label, { target: { value: 'Intr' } });
    expect(doc().widgets[0].label).toBe('Intr');
    fireEvent.keyDown(window, { key: 'Delete' });
    expect(doc().widgets).toHaveLength(1);
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(doc().widgets).toHaveLength(0);
    expect(screen.queryByTestId('button-inspector')).toBeNull();
  });

  it('the inspector relinks without renaming, sets the colour, and stores typed geometry as it is', () => {
    builderWith([button({ width: 12.6 as Widget['width'] })]);
    act(() => useBuilder.getState().select('b1'));
    const inspector = screen.getByTestId('button-inspector');
    const trigger = within(inspector).getByLabelText('Action Trigger');
    expect(within(trigger).getAllByRole('option').map((o) => o.textContent)).toEqual(['-- No Scene Linked --', 'Opening', 'Finale']);
    fireEvent.change(trigger, { target: { value: 's2' } });
    expect(doc().widgets[0]).toMatchObject({ linkedNodeId: 's2', label: 'Intro' });
    fireEvent.change(trigger, { target: { value: '' } });
    expect(doc().widgets[0].linkedNodeId).toBeNull();
    fireEvent.change(within(inspector).getByLabelText('Color Variant'), { target: { value: 'rose' } });
    expect(doc().widgets[0].color).toBe('rose');
    // Rounded for showing, absent height shown as 10.
    expect(within(inspector).getByLabelText('W (%)')).toHaveValue(13);
    expect(within(inspector).getByLabelText('H (%)')).toHaveValue(10);
    const x = within(inspector).getByLabelText('X (%)');
    fireEvent.focus(x);
    fireEvent.change(x, { target: { value: '-250.5' } });
    expect(doc().widgets[0].x).toBe(-250.5);
  });

  it('renames the dashboard in place: Enter keeps a name with text, a blank one restores the old name', () => {
    builderWith([]);
    fireEvent.click(screen.getByTestId('dashboard-name'));
    const field = screen.getByLabelText('Dashboard name');
    fireEvent.change(field, { target: { value: 'Main Stage' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(doc().config.name).toBe('Main Stage');
    fireEvent.click(screen.getByTestId('dashboard-name'));
    fireEvent.change(screen.getByLabelText('Dashboard name'), { target: { value: '  ' } });
    fireEvent.blur(screen.getByLabelText('Dashboard name'));
    expect(doc().config.name).toBe('Main Stage');
    expect(screen.getByTestId('dashboard-name')).toHaveTextContent('Main Stage');
  });

  it('starts the linked scene of a remote press in this window; unknown or unlinked buttons start nothing', () => {
    builderWith([button({ linkedNodeId: 's1' }), button({ id: 'b2' })]);
    const trigger = vi.spyOn(model.showEngine, 'triggerScene');
    const press = (detail: unknown) => act(() => void window.dispatchEvent(new CustomEvent(REMOTE_BUTTON_CLICK, { detail })));
    press({ buttonId: 'b1' });
    press({ buttonId: 'b2' });
    press({ buttonId: 'nope' });
    press(null);
    expect(trigger.mock.calls).toEqual([['s1']]);
    model.showEngine.stopAll();
    trigger.mockRestore();
  });
});
