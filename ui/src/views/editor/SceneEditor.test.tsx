import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { actions, type ShowDocument } from '../../model';
import { audioItem, cue, dmxStatic, list, oscItem, scene } from '../../test/model';
import type { EditorServices } from './editorEnv';
import { FILE_DROP_EVENT } from './EditorEffects';
import { setup } from '../../test/editor';

const song = audioItem({ id: 'song', name: 'Song.wav', duration: 2.5, waveform: [0.2, 0.8, 1] });
const look = dmxStatic({ '0': 200 }, { id: 'dmx-stat-1', name: 'Wash (Static)', dmxActiveChannels: [0] });
const go = oscItem('/go', [], { id: 'media_1', name: 'GO' });

function show(cues = [cue({ id: 'c1', mediaId: 'song', start: 1, duration: 2.5 })], fields: Partial<ShowDocument> = {}): Partial<ShowDocument> {
  return {
    lists: [list([scene(cues, { id: 'scene-1', name: 'Opening' })], { id: 'list-1', name: 'Act One' })],
    mediaLibrary: [song, look, go],
    enabledCapabilities: ['audio', 'dmx', 'osc'],
    ...fields,
  };
}

describe('the scene editor', () => {
  it('shows the list and scene names, or Unknown List and Unknown Scene', () => {
    const a = setup(show());
    expect(screen.getByTestId('editor-list-name')).toHaveTextContent('Act One');
    expect(screen.getByTestId('editor-scene-name')).toHaveTextContent('Opening');
    expect(a.documents.getState().activeSceneId).toBe('scene-1');
    fireEvent.click(screen.getByTitle('Back to Scenes'));
    expect(a.onBack).toHaveBeenCalled();
    expect(a.documents.getState().activeSceneId).toBeNull();
    a.view.unmount();

    setup(show(), 'nowhere');
    expect(screen.getByTestId('editor-list-name')).toHaveTextContent('Unknown List');
    expect(screen.getByTestId('editor-scene-name')).toHaveTextContent('Unknown Scene');
  });

  it('shows tracks per enabled framework, and the empty texts without any', () => {
    const a = setup(show());
    expect(screen.getAllByTestId(/^track-/).map((t) => t.dataset.testid)).toEqual(['track-audio', 'track-dmx', 'track-osc']);
    expect(screen.getByTestId('track-audio').style.height).toBe('110px');
    act(() => a.documents.getState().dispatch(actions.setCapabilityEnabled, { framework: 'audio', enabled: false }));
    act(() => a.documents.getState().dispatch(actions.setCapabilityEnabled, { framework: 'dmx', enabled: false }));
    act(() => a.documents.getState().dispatch(actions.setCapabilityEnabled, { framework: 'osc', enabled: false }));
    expect(screen.getByText('No Frameworks Enabled')).toBeInTheDocument();
    expect(screen.getByText('Activate frameworks in Patch Setup to see tracks here.')).toBeInTheDocument();
    expect(screen.getByText('No frameworks enabled in Patch Setup.')).toBeInTheDocument();
    // The cues stay in the scene.
    expect(a.cues()).toHaveLength(1);
  });

  it('draws a missing link, a disabled cue and the waveform', () => {
    setup(show([cue({ id: 'c1', mediaId: 'song', start: 0, duration: 2.5, isEnabled: false }), cue({ id: 'gone', mediaId: 'deleted', start: 3, duration: 1 })]));
    const [first, gone] = screen.getAllByTestId('cue');
    expect(first).toHaveClass('is-disabled');
    expect(first.querySelector('path')?.getAttribute('d')).toBe('M0 40L1 10L2 0L2 100L1 90L0 60Z');
    expect(gone).toHaveClass('is-missing');
    expect(gone).toHaveTextContent('Missing link. Replace or Delete Cue');
    expect(gone).toHaveTextContent('1.00s');
  });

  it('draws an OSC cue with an address receivers refuse in its own look, not as a missing link', () => {
    const bad = oscItem('no slash', [], { id: 'bad-osc' });
    setup(
      show(
        [
          cue({ id: 'o1', type: 'osc', mediaId: 'bad-osc', start: 0, duration: 1 }),
          cue({ id: 'o2', type: 'osc', mediaId: 'deleted', start: 2, duration: 1 }),
        ],
        { mediaLibrary: [song, look, go, bad] },
      ),
    );
    const [refused, gone] = screen.getAllByTestId('cue');
    expect(refused).toHaveClass('is-bad-address');
    expect(refused).not.toHaveClass('is-missing');
    expect(refused.title).toContain(refused.dataset.addressProblem!);
    expect(gone).toHaveClass('is-missing');
    expect(gone).not.toHaveClass('is-bad-address');
  });

  it('says once beside the transport why the scene would play in silence, with the way to the patch', () => {
    const a = setup(show([cue({ id: 'c1', mediaId: 'song', start: 1, duration: 2.5 }), cue({ id: 'd1', type: 'dmx', mediaId: 'look', start: 0, duration: 2 })]));
    expect(screen.getAllByTestId('output-gap').map((g) => g.textContent)).toEqual([
      'No audio output patchedPatch Setup \u25b8 Audio',
      'No DMX output patchedPatch Setup \u25b8 Lighting',
    ]);
    act(() => a.documents.getState().dispatch(actions.updateAudioConfig, { masterOutput: 'audio-out-0' }));
    expect(screen.getAllByTestId('output-gap').map((g) => g.dataset.gap)).toEqual(['dmx']);
  });

  it('opens with the Audio section and its Audio Files list expanded', () => {
    setup(show());
    const audio = screen.getByTestId('library-audio');
    expect(within(audio).getByText('Song.wav')).toBeInTheDocument();
    expect(within(audio).getByText('2.5s')).toBeInTheDocument();
    expect(within(audio).queryByText('No live inputs defined')).toBeNull();
    fireEvent.click(within(audio).getByText('Live Inputs'));
    expect(within(audio).getByText('No live inputs defined')).toBeInTheDocument();
    expect(within(screen.getByTestId('library-dmx')).queryByText('Wash (Static)')).toBeNull();
  });

  it('imports chosen files with a progress ring driven by audio-progress', async () => {
    let answer!: (v: unknown) => void;
    const invoke = vi.fn((cmd: string) => (cmd === 'analyze_audio_file' ? new Promise((r) => (answer = r)) : Promise.resolve([])));
    const a = setup(show(undefined, { mediaLibrary: [] }), 'scene-1', {
      invoke: invoke as EditorServices['invoke'],
      dialogs: { open: vi.fn(async () => ['/music/Intro.wav']) as never, confirm: vi.fn() },
    });
    expect(screen.getByText('No audio files added yet')).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByText('Add Audio File')));
    expect(a.services.dialogs.open).toHaveBeenCalledWith({ multiple: true, filters: [{ name: 'Audio', extensions: ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'] }] });
    expect(invoke).toHaveBeenCalledWith('analyze_audio_file', { id: 'new-1', path: '/music/Intro.wav' });
    expect(screen.getByTestId('pending-import')).toHaveTextContent('Intro.wav');
    act(() => a.handlers.get('audio-progress')!({ id: 'new-1', progress: 40 }));
    const arc = screen.getByTestId('progress-ring').querySelectorAll('circle')[1];
    expect(Number(arc.getAttribute('stroke-dasharray')!.split(' ')[0])).toBeCloseTo(0.4 * 37.699, 2);
    await act(async () => answer({ duration_secs: 3, waveform: [0.5] }));
    expect(screen.queryByTestId('pending-import')).toBeNull();
    expect(a.documents.getState().doc.mediaLibrary).toEqual([{ id: 'new-1', name: 'Intro.wav', type: 'audio', path: '/music/Intro.wav', duration: 3, waveform: [0.5] }]);
  });

  it('imports dropped paths from the desktop front end', async () => {
    const a = setup(show(undefined, { enabledCapabilities: [] }), 'scene-1', {
      invoke: vi.fn(async (cmd: string) => (cmd === 'analyze_audio_file' ? { duration_secs: 1, waveform: [] } : [])) as EditorServices['invoke'],
    });
    await act(async () => a.handlers.get(FILE_DROP_EVENT)!({ paths: ['/m/readme.txt', '/m/Drop.WAV'] }));
    expect(a.services.dialogs.confirm).toHaveBeenCalledTimes(1);
    expect(a.documents.getState().doc.enabledCapabilities).toEqual(['audio']);
    expect(a.documents.getState().doc.mediaLibrary.at(-1)).toMatchObject({ name: 'Drop.WAV', path: '/m/Drop.WAV' });
  });

  it('plays and pauses with Space, except while typing in a field', () => {
    const a = setup(show());
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    expect(a.player().playing).toBe(true);
    expect(screen.getByTestId('play-pause')).toHaveClass('is-on');
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    expect(a.player().playing).toBe(false);

    fireEvent.click(screen.getByText('Manual'));
    const field = screen.getByTestId('duration-field');
    fireEvent.keyDown(field, { key: ' ', code: 'Space' });
    expect(a.player().playing).toBe(false);
  });

  it('reads the manual duration field when it is left', () => {
    const a = setup(show());
    fireEvent.click(screen.getByText('Manual'));
    const scene1 = () => a.documents.getState().doc.lists[0].nodes[0];
    expect(scene1()).toMatchObject({ durationMode: 'manual', manualDurationSeconds: 3.5 });
    const field = screen.getByTestId('duration-field');
    for (const [text, value] of [
      ['1:5', 65],
      ['abc', 65],
      ['0.4', 1],
    ] as const) {
      fireEvent.focus(field);
      fireEvent.change(field, { target: { value: text } });
      fireEvent.blur(field);
      expect(scene1().manualDurationSeconds).toBe(value);
    }
    expect(field).toHaveValue('00:01.00');

    // Pressing a cue while typing leaves the field, so the typed value is stored.
    field.focus();
    fireEvent.change(field, { target: { value: '2:00' } });
    fireEvent.pointerDown(screen.getByTestId('cue'), { button: 0, clientX: 10 });
    fireEvent.pointerUp(window, { clientX: 10 });
    expect(scene1().manualDurationSeconds).toBe(120);
  });

  it('moves the playhead and the time display without re-rendering the editor', () => {
    const a = setup(show([cue({ id: 'c1', mediaId: 'song', start: 1, duration: 80 })]));
    const display = screen.getByTestId('time-display');
    act(() => a.player().seek(65.5 as never));
    expect(display).toHaveTextContent('01:05.50');
    expect(screen.getByTestId('playhead').style.transform).toBe('translateX(6742px)');
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    const before = a.commits.count;
    act(() => a.clock.runFrames(30));
    expect(a.commits.count).toBe(before);
    expect(display.textContent).toMatch(/^01:06\.0/);
    expect(screen.getByTestId('playhead').style.transform).toMatch(/^translateX\(679[0-9.]+px\)$/);
  });

  it('draws only the cues near the visible part, and keeps drawing a cue being dragged', () => {
    const many = Array.from({ length: 200 }, (_, i) => cue({ id: `c${i}`, mediaId: 'song', start: i * 10, duration: 2 }));
    setup(show(many));
    const drawn = screen.getAllByTestId('cue').map((c) => c.dataset.cueId);
    expect(drawn.length).toBeLessThan(5);
    expect(drawn[0]).toBe('c0');
    // Dragged 500 s to the right, far out of the drawn part: its ghost is still drawn there.
    fireEvent.pointerDown(screen.getAllByTestId('cue')[0], { button: 0, clientX: 0 });
    fireEvent.pointerMove(window, { clientX: 50_000 });
    const ghost = screen.getAllByTestId('cue').find((c) => c.dataset.cueId === 'c0')!;
    expect(ghost).toHaveClass('is-ghost');
    expect(ghost.style.left).toBe('50000px');
    fireEvent.pointerUp(window, { clientX: 50_000 });
    expect(screen.queryAllByTestId('cue').some((c) => c.dataset.cueId === 'c0')).toBe(false);
  });

  it('draws a burst of cues coming into view a few per frame, nearest the middle first, until all are drawn', () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    try {
      // 20 cues stacked at one time, and one far to the right of the view, which must wait its turn.
      const many = Array.from({ length: 20 }, (_, i) => cue({ id: `c${i}`, mediaId: 'song', start: 1, duration: 2, trackLayer: i }));
      setup(show([...many, cue({ id: 'late', mediaId: 'song', start: 12, duration: 1 })]));
      const drawn = () => screen.queryAllByTestId('cue').map((c) => c.dataset.cueId!);
      expect(drawn()).toHaveLength(6);
      expect(drawn()).not.toContain('late');
      let guard = 0;
      while (frames.length && guard++ < 20) act(() => frames.splice(0).forEach((f) => f(performance.now())));
      expect(new Set(drawn())).toEqual(new Set([...many.map((c) => c.id), 'late']));
      expect(frames).toHaveLength(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('survives broken cues and media from old files', () => {
    const huge = audioItem({ id: 'huge', name: 'Huge.wav', duration: 600, waveform: new Array(1_000_000).fill(0.5) });
    const odd = { id: 'odd', name: 'Odd.wav', type: 'audio', path: '/gone/Odd.wav', duration: Number.NaN, waveform: 'loud' } as never;
    const a = setup(
      show(
        [
          cue({ id: 'neg', mediaId: 'huge', start: 1, duration: -4 }),
          cue({ id: 'zero', mediaId: 'huge', start: 0, duration: 0, trackLayer: 1 }),
          cue({ id: 'nan', mediaId: 'odd', start: Number.NaN, duration: 3, trackLayer: Number.NaN }),
          cue({ id: 'gone', mediaId: 'deleted', start: 2, duration: 1, settings: { volume: Number.NaN } }),
        ],
        { mediaLibrary: [huge, odd] },
      ),
    );
    expect(screen.getAllByTestId('cue')).toHaveLength(4);
    for (const id of ['neg', 'zero', 'nan', 'gone']) {
      fireEvent.pointerDown(screen.getAllByTestId('cue').find((c) => c.dataset.cueId === id)!, { button: 0, clientX: 5 });
      fireEvent.pointerMove(window, { clientX: 40 });
      fireEvent.pointerUp(window, { clientX: 40 });
    }
    expect(screen.getByTestId('inspector-title')).toHaveTextContent('Audio Clip');
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    act(() => a.clock.runFrames(10));
    expect(a.cues()).toHaveLength(4);
  });

  it('selects a cue, shows it in the inspector and deletes it with Backspace', () => {
    const a = setup(show());
    fireEvent.pointerDown(screen.getByTestId('cue'), { button: 0, clientX: 10 });
    fireEvent.pointerUp(window, { clientX: 10 });
    expect(screen.getByTestId('inspector-title')).toHaveTextContent('Audio Clip');
    expect(screen.getByTestId('enable-button')).toHaveTextContent('Enabled');
    expect(screen.getByTestId('inspector')).toHaveTextContent('Song.wav');
    fireEvent.click(screen.getByTestId('enable-button'));
    expect(a.cues()[0].isEnabled).toBe(false);
    expect(screen.getByTestId('enable-button')).toHaveTextContent('Disabled');

    // Backspace typed into an inspector field deletes nothing.
    fireEvent.pointerDown(screen.getAllByTestId('scrubber')[0], { button: 0, clientX: 5 });
    fireEvent.pointerUp(window, { clientX: 5 });
    const field = screen.getByTestId('scrubber-field');
    fireEvent.keyDown(field, { key: 'Backspace' });
    expect(a.cues()).toHaveLength(1);
    fireEvent.change(field, { target: { value: '150' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    expect(a.cues()[0].settings).toEqual({ volume: 150 });

    fireEvent.keyDown(window, { key: 'Backspace' });
    expect(a.cues()).toEqual([]);
    expect(screen.queryByTestId('inspector-title')).toBeNull();
  });

  it('sets fades in the level section, one undo step per typed value, and says when the cue plays them shorter', () => {
    const a = setup(show());
    fireEvent.pointerDown(screen.getByTestId('cue'), { button: 0, clientX: 10 });
    fireEvent.pointerUp(window, { clientX: 10 });
    const fadeIn = screen.getByTestId('fade-in');
    fireEvent.change(fadeIn, { target: { value: '1' } });
    fireEvent.change(fadeIn, { target: { value: '1.5' } });
    expect(a.cues()[0].settings).toBeUndefined();
    fireEvent.keyDown(fadeIn, { key: 'Enter' });
    expect(a.cues()[0].settings).toEqual({ fade_in: 1.5 });
    expect(screen.queryByTestId('fade-clamped')).toBeNull();

    // Text that is no time, or a negative one, is put back; a fade-out that overlaps is kept and noted.
    const fadeOut = screen.getByTestId('fade-out');
    for (const bad of ['-1', 'abc', '']) {
      fireEvent.change(fadeOut, { target: { value: bad } });
      fireEvent.blur(fadeOut);
    }
    expect(fadeOut).toHaveValue(null);
    fireEvent.change(fadeOut, { target: { value: '2' } });
    fireEvent.blur(fadeOut);
    expect(a.cues()[0].settings).toEqual({ fade_in: 1.5, fade_out: 2 });
    expect(screen.getByTestId('fade-clamped')).toHaveTextContent("Fades are limited to the cue's length.");

    fireEvent.click(screen.getByRole('button', { name: 'Equal Power' }));
    expect(a.cues()[0].settings?.fade_curve).toBe('equal_power');
    expect(screen.getByRole('button', { name: 'Equal Power' })).toHaveAttribute('aria-pressed', 'true');

    act(() => void a.documents.getState().undo());
    act(() => void a.documents.getState().undo());
    expect(a.cues()[0].settings).toEqual({ fade_in: 1.5 });
    expect(screen.queryByTestId('fade-clamped')).toBeNull();
  });

  it('drags the fade handles within the cue, shades the fades, and makes each drag one undo step', () => {
    const a = setup(show());
    const drag = (edge: 'in' | 'out', moves: number[]) => {
      fireEvent.pointerDown(screen.getByTestId(`fade-handle-${edge}`), { button: 0, clientX: 0 });
      for (const x of moves) fireEvent.pointerMove(window, { clientX: x });
      fireEvent.pointerUp(window, { clientX: moves.at(-1) });
    };
    expect(screen.queryByTestId('fade-shading')).toBeNull();
    drag('in', [5, 20, 100_000]);
    expect(a.cues()[0].settings).toEqual({ fade_in: 2.5 });
    expect(a.cues()[0].startTimeSeconds).toBe(1); // the press moved nothing
    expect(screen.getByTestId('inspector-title')).toHaveTextContent('Audio Clip');
    expect(screen.getByTestId('fade-shading').querySelectorAll('polygon')).toHaveLength(1);

    // The fade-out gets only what the fade-in leaves; pulling it back past its start gives 0.
    act(() => a.documents.getState().dispatch(actions.changeCueSettings, { sceneId: 'scene-1', cueId: 'c1', settings: { fade_in: 1 } }));
    drag('out', [-100_000]);
    expect(a.cues()[0].settings).toEqual({ fade_in: 1, fade_out: 1.5 });
    drag('out', [-5, 100_000]);
    expect(a.cues()[0].settings).toEqual({ fade_in: 1, fade_out: 0 });
    act(() => void a.documents.getState().undo());
    expect(a.cues()[0].settings).toEqual({ fade_in: 1, fade_out: 1.5 });
    act(() => void a.documents.getState().undo());
    expect(a.cues()[0].settings).toEqual({ fade_in: 1 });
    expect(screen.queryByText("Fades are limited to the cue's length.")).toBeNull();
  });

  it('keeps showing "Selected cue missing." when the selected cue goes away', () => {
    const a = setup(show());
    fireEvent.pointerDown(screen.getByTestId('cue'), { button: 0, clientX: 10 });
    fireEvent.pointerUp(window, { clientX: 10 });
    act(() => a.documents.getState().dispatch(actions.updateSceneCues, { sceneId: 'scene-1', cues: [] }));
    expect(screen.getByText('Selected cue missing.')).toBeInTheDocument();
    fireEvent.click(screen.getByLabelText('Close Inspector'));
    expect(screen.queryByText('Selected cue missing.')).toBeNull();
  });

  it('titles DMX and OSC cues and says when their media is missing', () => {
    setup(
      show([
        cue({ id: 'd', type: 'dmx', mediaId: 'dmx-stat-1', start: 0, duration: 3 }),
        cue({ id: 'o', type: 'osc', mediaId: 'media_1', start: 3, duration: 1 }),
        cue({ id: 'o2', type: 'osc', mediaId: 'gone', start: 4, duration: 1 }),
      ]),
    );
    const [d, o, o2] = screen.getAllByTestId('cue');
    fireEvent.pointerDown(d, { button: 0 });
    fireEvent.pointerUp(window);
    expect(screen.getByTestId('inspector-title')).toHaveTextContent('DMX Static Cue');
    expect(screen.getByText('Signal Matrix')).toBeInTheDocument();
    expect(d).toHaveTextContent('CH 1');
    fireEvent.pointerDown(o, { button: 0 });
    fireEvent.pointerUp(window);
    expect(screen.getByTestId('inspector-title')).toHaveTextContent('OSC One-shot');
    expect(screen.getByText('Message Properties')).toBeInTheDocument();
    fireEvent.pointerDown(o2, { button: 0 });
    fireEvent.pointerUp(window);
    expect(screen.getByText('OSC link broken or missing.')).toBeInTheDocument();
  });

  it('offers Delete 3 Files without Rename for three selected items, and deletes them by key too', () => {
    const files = ['a', 'b', 'c', 'd'].map((n) => audioItem({ id: n, name: `${n}.wav` }));
    const a = setup(show(undefined, { mediaLibrary: files }));
    const items = () => screen.getAllByTestId('library-item');
    fireEvent.click(items()[0]);
    fireEvent.click(items()[2], { shiftKey: true });
    expect(items().map((i) => i.getAttribute('aria-selected'))).toEqual(['true', 'true', 'true', 'false']);
    fireEvent.contextMenu(items()[1]);
    const menu = screen.getByTestId('context-menu');
    expect(within(menu).queryByText('Rename')).toBeNull();
    expect(within(menu).getByText('Delete 3 Files')).toBeInTheDocument();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId('context-menu')).toBeNull();

    fireEvent.keyDown(window, { key: 'Delete' });
    expect(a.documents.getState().doc.mediaLibrary.map((i) => i.id)).toEqual(['d']);
    // The cue that used a removed item stays, as a missing link.
    expect(a.cues()).toHaveLength(1);
  });

  it('renames by double-click, and keeps the old name for an empty text', () => {
    const a = setup(show());
    const library = within(screen.getByTestId('library'));
    fireEvent.doubleClick(library.getByText('Song.wav'));
    const field = screen.getByTestId('rename-field');
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(a.documents.getState().doc.mediaLibrary[0].name).toBe('Song.wav');
    fireEvent.doubleClick(library.getByText('Song.wav'));
    fireEvent.change(screen.getByTestId('rename-field'), { target: { value: 'Intro' } });
    fireEvent.blur(screen.getByTestId('rename-field'));
    expect(a.documents.getState().doc.mediaLibrary[0].name).toBe('Intro');
  });

  it('lists input devices in the live input picker, a device already added disabled', async () => {
    const devices = [
      { id: 'audio-out-0', name: 'Speakers', connected: true, type: 'audio' },
      { id: 'audio-in-0', name: 'Mic (Input)', connected: true, type: 'audio' },
      { id: 'audio-in-1', name: 'Line (Input)', connected: true, type: 'audio' },
      { id: 'dmx-sim-1', name: 'DMX sample', connected: true, type: 'dmx' },
    ];
    const live = { id: 'audio-in-0', name: 'Mic (Input)', type: 'live_input' as const, path: 'audio-in-0' };
    const a = setup(show(undefined, { mediaLibrary: [song, live] }), 'scene-1', { invoke: vi.fn(async () => devices) as EditorServices['invoke'] });
    fireEvent.click(screen.getByText('Live Inputs'));
    await act(async () => fireEvent.click(screen.getByText('Add Live Input')));
    const picker = screen.getByTestId('live-input-picker');
    expect(within(picker).getAllByRole('button').map((b) => b.textContent)).toEqual(['', 'Mic (Input)', 'Line (Input)', 'Cancel']);
    expect(within(picker).getByText('Mic (Input)').closest('button')).toBeDisabled();
    fireEvent.click(within(picker).getByText('Line (Input)'));
    expect(a.documents.getState().doc.mediaLibrary.at(-1)).toEqual({ id: 'audio-in-1', name: 'Line (Input)', type: 'live_input', path: 'audio-in-1' });
    expect(screen.queryByTestId('live-input-picker')).toBeNull();
  });

  it('flips a cue with the context menu and stops the player when it closes', () => {
    const a = setup(show());
    fireEvent.contextMenu(screen.getByTestId('cue'));
    fireEvent.click(screen.getByText('Disable Track'));
    expect(a.cues()[0].isEnabled).toBe(false);
    fireEvent.contextMenu(screen.getByTestId('cue'));
    expect(screen.getByText('Enable Track')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Delete Track Cue'));
    expect(a.cues()).toEqual([]);
    a.sink.clear();
    a.view.unmount();
    expect(a.sink.names()).toContain('stop_all_audio');
  });
});
