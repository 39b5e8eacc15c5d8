import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { OscMessageData, OscMessageMedia } from '../../model';
import { OscMessageDialog } from './OscMessageDialog';
import { OscMessageProperties } from './OscMessageProperties';
import { parseFloatField, parseIntField } from './oscArgs';

describe('argument fields', () => {
  it.each([
    ['3.7', 3, 3.7],
    ['2.5', 2, 2.5],
    ['-', 0, 0],
    ['', 0, 0],
    ['-12abc', -12, -12],
    ['1e400', 1, 0],
    ['abc', 0, 0],
  ])('%j reads as %d (integer) and %d (float)', (text, int, float) => {
    expect(parseIntField(text)).toBe(int);
    expect(parseFloatField(text)).toBe(float);
  });
});

describe('the "Create OSC Message" dialog', () => {
  it('saves "Go" at "/" with no arguments; a blank title or address cannot be saved', () => {
    const onSave = vi.fn();
    render(<OscMessageDialog onSave={onSave} onClose={() => {}} />);
    const title = screen.getByLabelText('Message Title');
    expect(title).toHaveFocus();
    expect(screen.getByLabelText('OSC Address')).toHaveValue('/');
    expect(screen.getByText('No arguments. The message will only send the address.')).toBeInTheDocument();
    const save = screen.getByRole('button', { name: 'Save OSC Message' });
    expect(save).toBeDisabled();
    fireEvent.change(title, { target: { value: '   ' } });
    expect(save).toBeDisabled();
    fireEvent.change(title, { target: { value: 'Go' } });
    fireEvent.change(screen.getByLabelText('OSC Address'), { target: { value: '  ' } });
    expect(save).toBeDisabled();
    fireEvent.change(screen.getByLabelText('OSC Address'), { target: { value: '/' } });
    fireEvent.click(save);
    expect(onSave).toHaveBeenCalledWith('Go', '/', []);
  });

  it('appends each kind with its new value, reads what is typed, and removes the middle one keeping the order', () => {
    const onSave = vi.fn();
    render(<OscMessageDialog onSave={onSave} onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText('Message Title'), { target: { value: ' Fire ' } });
    fireEvent.change(screen.getByLabelText('OSC Address'), { target: { value: '/fx/fire' } });
    for (const kind of ['Integer', 'Float', 'String', 'Boolean', 'Integer']) fireEvent.click(screen.getByRole('button', { name: kind }));
    const rows = () => screen.getAllByTestId('osc-arg');
    expect(rows().map((r) => r.firstChild!.textContent)).toEqual(['int', 'float', 'string', 'boolean', 'int']);
    fireEvent.change(within(rows()[0]).getByRole('spinbutton'), { target: { value: '3.7' } });
    fireEvent.change(within(rows()[1]).getByRole('spinbutton'), { target: { value: '-' } });
    fireEvent.change(within(rows()[2]).getByRole('textbox'), { target: { value: 'left wing' } });
    fireEvent.change(within(rows()[3]).getByRole('combobox'), { target: { value: 'false' } });
    fireEvent.click(within(rows()[2]).getByRole('button', { name: 'Remove argument' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save OSC Message' }));
    // The title and address as typed, not trimmed.
    expect(onSave).toHaveBeenCalledWith(' Fire ', '/fx/fire', [
      { type: 'int', value: 3 },
      { type: 'float', value: 0 },
      { type: 'boolean', value: false },
      { type: 'int', value: 0 },
    ]);
  });

  it('says at once when receivers would refuse the address, and still saves it', () => {
    const onSave = vi.fn();
    render(<OscMessageDialog onSave={onSave} onClose={() => {}} />);
    expect(screen.queryByTestId('osc-address-warning')).toBeNull();
    fireEvent.change(screen.getByLabelText('Message Title'), { target: { value: 'Bad' } });
    fireEvent.change(screen.getByLabelText('OSC Address'), { target: { value: 'lx go' } });
    expect(screen.getByTestId('osc-address-warning')).toHaveTextContent('An OSC address begins with "/".');
    fireEvent.click(screen.getByRole('button', { name: 'Save OSC Message' }));
    expect(onSave).toHaveBeenCalledWith('Bad', 'lx go', []);
  });
});

describe("the inspector's message properties", () => {
  function Host({ start }: { start: OscMessageData }) {
    const [item, setItem] = useState<OscMessageMedia>({ id: 'media_1', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1 as never, oscMessageData: start });
    return (
      <>
        <OscMessageProperties item={item} update={(data) => setItem({ ...item, oscMessageData: data })} />
        <output data-testid="stored">{JSON.stringify(item.oscMessageData)}</output>
      </>
    );
  }
  const stored = () => JSON.parse(screen.getByTestId('stored').textContent!);

  it('edits the address and the arguments of the item at once, with idx labels that follow deletions', () => {
    render(<Host start={{ address: '/lx/go' }} />);
    expect(screen.getByText('No arguments appended.')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Address Path'), { target: { value: '' } });
    expect(stored()).toEqual({ address: '' });
    expect(screen.getByTestId('osc-address-warning')).toHaveTextContent('The address is empty');
    for (const add of ['Add Integer', 'Add String', 'Add Boolean']) fireEvent.click(screen.getByRole('button', { name: add }));
    expect(screen.getAllByTestId('osc-arg').map((r) => r.firstChild!.textContent)).toEqual(['idx:0 int', 'idx:1 string', 'idx:2 boolean']);
    fireEvent.click(within(screen.getAllByTestId('osc-arg')[1]).getByRole('button', { name: 'Remove argument' }));
    expect(screen.getAllByTestId('osc-arg').map((r) => r.firstChild!.textContent)).toEqual(['idx:0 int', 'idx:1 boolean']);
    fireEvent.change(within(screen.getAllByTestId('osc-arg')[0]).getByRole('spinbutton'), { target: { value: '2.5' } });
    expect(stored().args).toEqual([
      { type: 'int', value: 2 },
      { type: 'boolean', value: true },
    ]);
  });
});
