import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EQ_DEFAULTS, EQ_PRESETS_KEY, GATE_DEFAULTS, METER_EVENT, windowBroadcast, type Cue } from '../../model';
import { audioItem, cue, list, scene } from '../../test/model';
import { memoryStore, setup } from '../../test/editor';
import { FFT_EVENT } from './EqSpectrum';
import { BAND_LABEL_GAP } from './eqLabels';

const song = audioItem({ id: 'song', name: 'Song.wav', duration: 2.5, waveform: [0.2, 0.8, 1] });

function openInspector(cues: Cue[] = [cue({ id: 'c1', mediaId: 'song', start: 0, duration: 2.5 })], services = {}) {
  const a = setup({ lists: [list([scene(cues, { id: 'scene-1' })], { id: 'list-1' })], mediaLibrary: [song], enabledCapabilities: ['audio'] }, 'scene-1', services);
  fireEvent.pointerDown(screen.getAllByTestId('cue')[0], { button: 0, clientX: 10 });
  fireEvent.pointerUp(window, { clientX: 10 });
  const section = (id: string) => screen.getByTestId(`section-${id}`);
  const open = (id: string) => fireEvent.click(within(section(id)).getByRole('button', { expanded: false }));
  const onOff = (id: string) => within(section(id)).getByRole('button', { name: /^(ON|OFF)$/ });
  return { ...a, section, open, onOff, settings: () => a.cues()[0].settings };
}

/** Gives the graph a 280 × 120 box at (0, 0), so pointer positions are graph units. */
function measureGraph() {
  const graph = screen.getByTestId('eq-graph');
  graph.getBoundingClientRect = () => ({ left: 0, top: 0, width: 280, height: 120, right: 280, bottom: 120, x: 0, y: 0, toJSON: () => ({}) });
}

afterEach(() => vi.useRealTimers());

describe('the noise gate section', () => {
  it('shows the defaults, writes nothing until an edit, and switching it on stores and sends the shown defaults', () => {
    const a = openInspector();
    a.open('gate');
    expect(screen.getByTestId('gate-threshold')).toHaveTextContent('-40 dB');
    expect(screen.getByTestId('gate-release')).toHaveTextContent('200 ms');
    expect(a.settings()).toBeUndefined();

    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    expect(a.player().playing).toBe(true);
    fireEvent.click(a.onOff('gate'));
    expect(a.settings()).toEqual({ gate_enabled: true, gate: GATE_DEFAULTS });
    expect(a.sink.of('update_audio_settings')).toEqual([{ sessionId: 'c1', isEnabled: true, gateEnabled: true, gate: GATE_DEFAULTS }]);
    expect(a.onOff('gate')).toHaveTextContent('ON');
    expect(screen.getByTestId('cue')).toHaveTextContent('GATE');
    // One step to undo, and switching off keeps the settings.
    fireEvent.click(a.onOff('gate'));
    expect(a.settings()).toEqual({ gate_enabled: false, gate: GATE_DEFAULTS });
    act(() => void a.documents.getState().undo());
    act(() => void a.documents.getState().undo());
    expect(a.settings()).toBeUndefined();
  });

  it('moves the meter from "orbelune:meter", lights it at the threshold and dims it hold + release later', () => {
    vi.useFakeTimers();
    openInspector().open('gate');
    const meter = screen.getByTestId('gate-meter');
    expect(screen.getByTestId('gate-level')).toHaveTextContent('-inf dB');
    expect(screen.getByTestId('gate-threshold-line').style.left).toBe(`${(20 / 60) * 100}%`);
    act(() => windowBroadcast(METER_EVENT, 0.1));
    expect(screen.getByTestId('gate-level')).toHaveTextContent('-20.0 dB');
    expect(parseFloat(screen.getByTestId('gate-meter-fill').style.width)).toBeCloseTo(200 / 3, 6);
    expect(meter).toHaveClass('is-open');
    act(() => windowBroadcast(METER_EVENT, 0.001)); // -60 dB, under -40
    act(() => void vi.advanceTimersByTime(249));
    expect(meter).toHaveClass('is-open');
    act(() => void vi.advanceTimersByTime(1));
    expect(meter).not.toHaveClass('is-open');
    act(() => windowBroadcast(METER_EVENT, 1));
    expect(screen.getByTestId('gate-level')).toHaveTextContent('0.0 dB');
    expect(screen.getByTestId('gate-meter-fill').style.width).toBe('100%');
  });

  it('shows broken stored values clamped, and a slider change writes the whole shown object', () => {
    const broken = { threshold: -500, attack: -3, hold: 50, release: 1e9 } as never;
    const a = openInspector([cue({ id: 'c1', mediaId: 'song', start: 0, duration: 2.5, settings: { gate: broken } })]);
    a.open('gate');
    expect(screen.getByTestId('gate-threshold')).toHaveTextContent('-60 dB');
    expect(screen.getByTestId('gate-attack')).toHaveTextContent('1 ms');
    expect(a.settings()).toEqual({ gate: broken });
    const hold = screen.getByRole('slider', { name: 'Hold' });
    hold.getBoundingClientRect = () => ({ left: 0, top: 0, width: 500, height: 6, right: 500, bottom: 6, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(hold, { button: 0, clientX: 120 });
    fireEvent.pointerUp(window, { clientX: 120 });
    expect(a.settings()).toEqual({ gate: { threshold: -60, attack: 1, hold: 120, release: 1000 } });
  });
});

describe('the equaliser section', () => {
  it('drags a handle as one undo step, sending every change while playing, and resets a band with a double click', () => {
    const a = openInspector();
    a.open('eq');
    measureGraph();
    expect(screen.getByTestId('eq-label-mid')).toHaveTextContent('1.0k');
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    const handle = screen.getByTestId('eq-handle-mid');
    fireEvent.pointerDown(handle, { button: 0, clientX: 100, clientY: 60 });
    fireEvent.pointerMove(window, { clientX: 140, clientY: 30 });
    fireEvent.pointerMove(window, { clientX: 260, clientY: -50 });
    fireEvent.pointerUp(window, { clientX: 260, clientY: -50 });
    const eq = a.settings()!.eq!;
    expect(eq.mid).toMatchObject({ gain: 24, freq: 4990 }); // held 10 Hz under the high band
    expect(Object.keys(eq).sort()).toEqual(['high', 'highcut', 'low', 'lowcut', 'mid']);
    const sent = a.sink.of('update_audio_settings');
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual({ sessionId: 'c1', isEnabled: true, eq });
    expect(screen.getByTestId('eq-label-mid')).toHaveTextContent('5.0k');
    // The mid band's label next to the high band's: both whole, side by side, out of the plot.
    const left = (band: string) => parseFloat(screen.getByTestId(`eq-label-${band}`).style.left);
    expect(left('high') - left('mid')).toBeGreaterThanOrEqual(BAND_LABEL_GAP);
    expect(left('high')).toBeLessThanOrEqual(100 - BAND_LABEL_GAP / 2);
    act(() => void a.documents.getState().undo());
    expect(a.settings()).toBeUndefined();

    fireEvent.doubleClick(screen.getByTestId('eq-handle-mid'));
    expect(a.settings()!.eq).toEqual(EQ_DEFAULTS);
  });

  it('switches and tunes the cuts, and resets everything', () => {
    const a = openInspector();
    a.open('eq');
    expect(screen.queryByText('LC FREQ')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'LC' }));
    expect(a.settings()!.eq!.lowcut).toEqual({ ...EQ_DEFAULTS.lowcut, enabled: true });
    expect(screen.getByTestId('eq-lowcut-freq')).toHaveTextContent('80Hz');
    fireEvent.click(screen.getByRole('button', { name: 'HC' }));
    expect(screen.getByTestId('eq-highcut-freq')).toHaveTextContent('10.0k');
    const hc = screen.getByRole('slider', { name: 'HC FREQ' });
    hc.getBoundingClientRect = () => ({ left: 0, top: 0, width: 1900, height: 3, right: 1900, bottom: 3, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.pointerDown(hc, { button: 0, clientX: 23.4 }); // 1234 Hz
    fireEvent.pointerUp(window, {});
    expect(a.settings()!.eq!.highcut!.freq).toBe(1230);
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(a.settings()!.eq).toEqual(EQ_DEFAULTS);
  });

  it('saves, recalls and deletes presets in the UI store, reading broken ones without harm', () => {
    const store = memoryStore({ [EQ_PRESETS_KEY]: JSON.stringify({ Broken: 'x' }) });
    const a = openInspector(undefined, { uiStore: store });
    a.open('eq');
    fireEvent.click(screen.getByRole('button', { name: 'LC' }));
    fireEvent.click(screen.getByLabelText('Save current EQ as preset'));
    const field = screen.getByPlaceholderText('Preset name...');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(JSON.parse(store.data.get(EQ_PRESETS_KEY)!)).toEqual({ Broken: 'x' });
    fireEvent.change(field, { target: { value: '  Voice ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.submit(field.closest('form')!);
    expect(screen.queryByTestId('eq-save-form')).toBeNull();
    expect(Object.keys(JSON.parse(store.data.get(EQ_PRESETS_KEY)!))).toEqual(['Broken', 'Voice']);

    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    fireEvent.click(screen.getByRole('button', { name: 'Presets' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Voice' }));
    expect(a.settings()!.eq!.lowcut!.enabled).toBe(true);
    expect(screen.queryByTestId('eq-presets')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Presets' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Broken' }));
    expect(a.settings()!.eq).toEqual(EQ_DEFAULTS);

    fireEvent.click(screen.getByRole('button', { name: 'Presets' }));
    fireEvent.click(screen.getByLabelText('Delete preset Voice'));
    fireEvent.click(screen.getByLabelText('Delete preset Broken'));
    expect(screen.getByText('No saved presets')).toBeInTheDocument();
    expect(store.data.get(EQ_PRESETS_KEY)).toBe('{}');
    // Pressing outside closes the list.
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId('eq-presets')).toBeNull();
  });

  it('takes the spectrum from this cue\'s "fft_data" only, re-renders nothing for it, and clears it when playing stops', () => {
    const a = openInspector();
    a.open('eq');
    const canvas = screen.getByTestId('eq-spectrum');
    const fft = a.handlers.get(FFT_EVENT)!;
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    const before = a.commits.count;
    act(() => fft({ session_id: 'other', bins: new Array(64).fill(0.5) }));
    expect(canvas.dataset.bars).toBe('0');
    act(() => fft({ session_id: 'c1', bins: new Array(64).fill(0.5) }));
    act(() => fft({ session_id: 'c1', bins: [0.9, 0.0005, ...new Array(62).fill(0.2)] }));
    expect(canvas.dataset.bars).toBe('63');
    expect(a.commits.count).toBe(before);
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    expect(canvas.dataset.bars).toBe('0');
  });
});
