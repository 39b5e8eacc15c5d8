// Items from old or foreign files, and recorder events that are not what they
// should be: the DMX and OSC views show what is there, say what is not, and
// never throw.
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { cueLevelsAt, DMX_CHANNELS, type MediaItem, type OscMessageMedia } from '../../model';
import { cue, dmxSequence, dmxStatic } from '../../test/model';
import { dmxPreviewPath } from '../editor/cueDrawing';
import { OscMessageProperties } from '../osc/OscMessageProperties';
import { DmxRecorderDialog } from './DmxRecorderDialog';
import { DMX_DATA_NOTES } from './dmxDataNotes';
import { SignalMatrix } from './SignalMatrix';

/** A record written out loosely, as a foreign file might hold it. */
const loose = (fields: Record<string, unknown>) => fields as unknown as MediaItem;
const seq = (frames: unknown, fields: Record<string, unknown> = {}) =>
  loose({ ...dmxSequence([]), dmxActiveChannels: [0, 1], duration: 1, dmxSequenceData: frames, ...fields });

describe('DMX items that are not as they should be', () => {
  const unsorted = [
    { timeMs: 500, vals: { 0: 50 } },
    { timeMs: 0, vals: { 0: 10 } },
    { timeMs: 250, vals: { 0: 30 } },
  ];
  it.each<[string, MediaItem, number, string[]]>([
    // name, item, the time (ms) looked at, then channel 1's level there and the notes
    ['a sequence without frames', seq(undefined), 0, [DMX_DATA_NOTES.noFrames]],
    ['a sequence whose frames are not a list', seq({ 0: { timeMs: 0, vals: { 0: 9 } } }), 0, [DMX_DATA_NOTES.noFrames]],
    ['frames out of time order play in time order', seq(unsorted), 260, [DMX_DATA_NOTES.unsorted]],
    [
      'frames that are not frames are left out',
      seq([null, 7, { timeMs: 'soon', vals: {} }, { timeMs: 0, vals: { 0: 40 } }, { timeMs: 100 }, { timeMs: NaN, vals: { 0: 1 } }]),
      0,
      [DMX_DATA_NOTES.badFrames(5, 6)],
    ],
    ['levels outside 0 to 255 are clamped', seq([{ timeMs: 0, vals: { 0: 300, 1: -5 } }]), 0, [DMX_DATA_NOTES.badLevels]],
    ['levels that are not numbers are left out', seq([{ timeMs: 0, vals: { 0: 'full', 1: null } }]), 0, [DMX_DATA_NOTES.badLevels]],
    ['keys that are not channels are left out', seq([{ timeMs: 0, vals: { 0: 20, abc: 99, '4a': 99, '-1': 99, 512: 99, '01': 99 } }]), 0, [DMX_DATA_NOTES.badChannels]],
    ['a frame with the wrong length: more keys than a universe', seq([{ timeMs: 0, vals: Object.fromEntries(Array.from({ length: 600 }, (_, i) => [i, 5])) }]), 0, [DMX_DATA_NOTES.badChannels]],
    ['active channels out of range', seq([{ timeMs: 0, vals: { 0: 8 } }], { dmxActiveChannels: [0, 1, 900, -2, 1.5] }), 0, [DMX_DATA_NOTES.badChannels]],
    ['a static look without levels', loose({ ...dmxStatic({}), dmxActiveChannels: [0], dmxStaticValues: undefined }), 0, [DMX_DATA_NOTES.noLevels]],
    ['a static look whose levels are not a table', loose({ ...dmxStatic({}), dmxActiveChannels: [0], dmxStaticValues: 5 }), 0, [DMX_DATA_NOTES.noLevels]],
  ])('%s', (_, item, atMs, notes) => {
    const c = cue({ type: 'dmx', mediaId: item.id, start: 0, duration: 1 });
    const levels = new Uint8Array(DMX_CHANNELS);
    expect(() => cueLevelsAt(levels, c, item, atMs / 1000)).not.toThrow();
    expect(levels.every((v) => v >= 0 && v <= 255)).toBe(true);
    expect(() => dmxPreviewPath(item, 0, 1)).not.toThrow();

    render(<SignalMatrix cue={c} item={item as never} playhead={() => atMs / 1000} onPlayhead={() => () => {}} onFocus={() => {}} />);
    expect(screen.getByTestId('matrix-value').textContent).toBe(String(levels[0]));
    const shown = screen.queryAllByRole('listitem').map((li) => li.textContent);
    expect(shown).toEqual(notes);
  });

  it('plays unsorted frames at their own times, and clamps what it can read', () => {
    const at = (item: MediaItem, ms: number) => cueLevelsAt(new Uint8Array(DMX_CHANNELS), cue({ type: 'dmx', start: 0, duration: 1 }), item, ms / 1000);
    const s = seq(unsorted);
    expect([0, 100, 260, 499].map((t) => at(s, t)[0])).toEqual([10, 10, 30, 50]);
    const wild = seq([{ timeMs: 0, vals: { 0: 300, 1: -5, 2: 12.7, abc: 4 } }]);
    expect([...at(wild, 0).subarray(0, 3)]).toEqual([255, 0, 12]);
  });

  it('a sound item has no notes', () => {
    const item = dmxSequence([[0, { 0: 1 }]], { dmxActiveChannels: [0] });
    render(<SignalMatrix cue={cue({ type: 'dmx', mediaId: item.id })} item={item} playhead={() => 0} onPlayhead={() => () => {}} onFocus={() => {}} />);
    expect(screen.queryByTestId('dmx-data-notes')).toBeNull();
  });
});

describe('OSC items that are not as they should be', () => {
  const osc = (data: unknown) => ({ id: 'media_1', name: 'GO', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: data }) as unknown as OscMessageMedia;
  it.each<[string, unknown, string[], string | null]>([
    // name, stored message data, the argument rows' texts, the note about the list
    ['no arguments at all', { address: '/go' }, [], null],
    ['arguments that are not a list', { address: '/go', args: 'i 7' }, [], 'The stored arguments could not be read.'],
    ['an argument of an unknown type', { address: '/go', args: [{ type: 'blob', value: 'AAEC' }, { type: 'int', value: 3 }] }, ['idx:0 blob', 'idx:1 int'], null],
    ['entries that are not arguments', { address: '/go', args: [null, 5] }, ['idx:0 null', 'idx:1 number'], null],
    ['an address that is not text', { address: 42 }, [], null],
    ['data that is not a message', 'GO', [], null],
  ])('%s', (_, data, rows, note) => {
    render(<OscMessageProperties item={osc(data)} update={() => {}} />);
    expect(screen.queryAllByTestId('osc-arg').map((r) => r.querySelector('.orb-osc__type')!.textContent)).toEqual(rows);
    if (note) expect(screen.getByRole('status', { name: '' })).toHaveTextContent(note);
    for (const row of screen.queryAllByTestId('osc-arg')) if (!/ (int|float|string|boolean)$/.test(row.textContent ?? '')) expect(row).toHaveTextContent('Unknown argument type');
  });
});

describe('recorder events that are not for this take', () => {
  function recorder(sources = [{ id: 'dmx-sim-1', name: 'DMX sample', connected: true }]) {
    let handler: (p: unknown) => void = () => {};
    const invoke = vi.fn(async () => null);
    const props = {
      invoke,
      listen: ((_: string, h: (p: unknown) => void) => {
        handler = h;
        return () => {};
      }) as never,
      onSave: () => {},
      onClose: () => {},
    };
    const view = render(<DmxRecorderDialog sources={sources} {...props} />);
    return { send: (p: unknown) => act(() => handler(p)), view, props };
  }
  const packets = () => screen.getByTestId('rec-packets').textContent;
  const frame = (fields: Record<string, unknown>) => ({ source_id: 'dmx-sim-1', universe: 1, packet_count: 1, data: new Array(512).fill(9), ...fields });

  it.each<[string, unknown, string]>([
    // name, the event, the packet count shown after it
    ['another source', frame({ source_id: 'dmx-loop-1', packet_count: 4 }), '0'],
    ['another universe', frame({ universe: 2, packet_count: 4 }), '0'],
    ['the universe as text', frame({ universe: '1', packet_count: 4 }), '0'],
    ['no payload', null, '0'],
    ['levels that are not a list', frame({ data: 'ffff', packet_count: 4 }), '0'],
    ['a short universe, levels out of range and not numbers', frame({ data: [300, -4, 'x', null, 12.9], packet_count: 4 }), '4'],
    ['a packet count that is not a number', frame({ packet_count: 'many' }), '0'],
  ])('%s', async (_, event, shown) => {
    const { send } = recorder();
    act(() => screen.getByRole('button', { name: 'START RECORDING' }).click());
    send(event);
    await new Promise((r) => setTimeout(r, 40));
    expect(packets()).toBe(shown);
  });

  it('a source that vanishes mid-take stays chosen, marked not connected, and the take goes on', async () => {
    const { send, view, props } = recorder();
    act(() => screen.getByRole('button', { name: 'START RECORDING' }).click());
    send(frame({ packet_count: 1 }));
    view.rerender(<DmxRecorderDialog sources={[{ id: 'dmx-loop-1', name: 'DMX loop sample', connected: true }]} {...props} />);
    expect(screen.getByLabelText('Select Source')).toHaveValue('dmx-sim-1');
    expect(screen.getByRole('option', { name: 'dmx-sim-1 (not connected)' })).toBeInTheDocument();
    send(frame({ packet_count: 2 }));
    await new Promise((r) => setTimeout(r, 40));
    expect(packets()).toBe('2');
    await act(async () => screen.getByRole('button', { name: 'STOP' }).click());
    expect(props.invoke).toHaveBeenLastCalledWith('stop_dmx_record');
    expect(screen.getByText('PLAYBACK')).toBeInTheDocument();
  });
});
