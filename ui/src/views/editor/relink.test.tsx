import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { markUnreadable, type MediaItem } from '../../model';
import { audioItem, cue, list, scene } from '../../test/model';
import { setup } from '../../test/editor';
import type { EditorServices } from './editorEnv';
import { locateMissing, type RelinkHost } from './relink';

const NOT_FOUND = 'No such file or directory';

/** A core that decodes exactly the files in `readable` (path → duration) and refuses the rest with its text. */
function analyzer(readable: Record<string, number>, refusals: Record<string, string> = {}) {
  return vi.fn(async (_id: string, path: string) => {
    if (path in readable) return { duration_secs: readable[path], waveform: [0.25] };
    throw new Error(refusals[path] ?? NOT_FOUND);
  });
}

function host(library: readonly MediaItem[], missing: readonly string[], chosen: string | null, analyze: RelinkHost['analyze']) {
  return { choose: vi.fn(async () => chosen), analyze, library: () => library, isUnreadable: (p: string) => missing.includes(p), alert: vi.fn() };
}

describe('locating a missing file', () => {
  const intro = audioItem({ id: 'intro', name: 'Intro', path: '/old/media/intro.wav' });
  const outro = audioItem({ id: 'outro', name: 'Outro', path: '/old/media/outro.m4a' });
  const sting = audioItem({ id: 'sting', name: 'Sting', path: '/old/fx/sting.wav' });
  const here = audioItem({ id: 'here', name: 'Here', path: '/kept/here.wav' });
  const library = [intro, outro, sting, here];
  const missing = [intro.path, outro.path, sting.path];

  it('offers the chosen file and the other missing ones found by name beside it, and tries no file that is not missing', async () => {
    const analyze = analyzer({ '/new/intro.wav': 2, '/new/outro.m4a': 3, '/new/here.wav': 1 });
    const offer = await locateMissing('intro', host(library, missing, '/new/intro.wav', analyze));
    expect(offer?.chosen).toMatchObject({ id: 'intro', path: '/new/intro.wav', oldPath: '/old/media/intro.wav', duration: 2, waveform: [0.25] });
    // sting.wav is not in the folder; "here" is not missing, so it is not looked for.
    expect(offer?.others.map((f) => [f.id, f.path])).toEqual([['outro', '/new/outro.m4a']]);
    expect(analyze.mock.calls.map((c) => c[1])).toEqual(['/new/intro.wav', '/new/outro.m4a', '/new/sting.wav']);
  });

  it.each([
    ['a file that does not decode', '/new/notes.txt', 'Unrecognized format'],
    ['a file that is gone', '/new/gone.wav', NOT_FOUND],
  ])('refuses %s with the decoder\'s text and offers nothing', async (_case, path, text) => {
    const h = host(library, missing, path, analyzer({ '/new/outro.m4a': 3 }, { [path]: text }));
    expect(await locateMissing('intro', h)).toBeNull();
    expect(h.alert).toHaveBeenCalledWith('Failed to read audio file: ' + text);
  });

  it('does nothing when the dialog is cancelled or the item is no audio file', async () => {
    const analyze = analyzer({});
    expect(await locateMissing('intro', host(library, missing, null, analyze))).toBeNull();
    expect(await locateMissing('nothing', host(library, missing, '/x.wav', analyze))).toBeNull();
    expect(analyze).not.toHaveBeenCalled();
  });
});

describe('relinking in the scene editor', () => {
  const intro = audioItem({ id: 'intro', name: 'Intro', path: '/old/media/intro.wav', duration: 5 });
  const outro = audioItem({ id: 'outro', name: 'Outro', path: '/old/media/outro.m4a', duration: 6 });
  const document = {
    lists: [list([scene([cue({ id: 'c1', mediaId: 'intro', start: 0, duration: 5 }), cue({ id: 'c2', mediaId: 'outro', start: 5, duration: 6 })], { id: 'scene-1' })])],
    mediaLibrary: [intro, outro],
    enabledCapabilities: ['audio' as const],
  };

  function open(chosen: string, readable: Record<string, number>, refusals: Record<string, string> = {}) {
    const analyze = analyzer(readable, refusals);
    const a = setup(document, 'scene-1', {
      invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) =>
        cmd === 'analyze_audio_file' ? analyze(String(args?.id), String(args?.path)) : [],
      ) as EditorServices['invoke'],
      dialogs: { open: vi.fn(async () => chosen) as never, confirm: vi.fn() },
    });
    act(() => {
      markUnreadable(a.services.media, intro.path, NOT_FOUND);
      markUnreadable(a.services.media, outro.path, NOT_FOUND);
    });
    return a;
  }
  const paths = (a: ReturnType<typeof open>) => a.documents.getState().doc.mediaLibrary.map((i) => i.path);

  it('marks missing files, relinks all found in one undo step, and the cues follow', async () => {
    const a = open('/new/intro.wav', { '/new/intro.wav': 4, '/new/outro.m4a': 7 });
    expect(screen.getAllByTestId('missing-file')).toHaveLength(2);
    const row = screen.getAllByTestId('library-item').find((r) => r.dataset.itemId === 'intro')!;
    await act(async () => fireEvent.click(within(row).getByText('Locate…')));
    const offer = screen.getByTestId('relink-offer');
    expect(within(offer).getByTestId('relink-others')).toHaveTextContent('Outro/new/outro.m4a');
    // Nothing has changed while the offer is open.
    expect(paths(a)).toEqual(['/old/media/intro.wav', '/old/media/outro.m4a']);
    fireEvent.click(within(offer).getByText('Relink All 2'));
    expect(paths(a)).toEqual(['/new/intro.wav', '/new/outro.m4a']);
    expect(a.documents.getState().doc.mediaLibrary[0]).toMatchObject({ duration: 4, waveform: [0.25] });
    expect(screen.queryAllByTestId('missing-file')).toHaveLength(0);
    expect(a.cues().map((c) => c.mediaId)).toEqual(['intro', 'outro']);
    expect(a.documents.getState().history.undo).toBe('Relink Media');

    act(() => a.documents.getState().undo());
    expect(paths(a)).toEqual(['/old/media/intro.wav', '/old/media/outro.m4a']);
    expect(screen.getAllByTestId('missing-file')).toHaveLength(2);
    act(() => a.documents.getState().redo());
    expect(paths(a)).toEqual(['/new/intro.wav', '/new/outro.m4a']);
  });

  it('relinks only the chosen file when asked, and the inspector offers Locate… for a selected cue', async () => {
    const a = open('/new/outro.m4a', { '/new/intro.wav': 4, '/new/outro.m4a': 7 });
    fireEvent.pointerDown(screen.getAllByTestId('cue').find((c) => c.dataset.cueId === 'c2')!, { button: 0, clientX: 10 });
    fireEvent.pointerUp(window, { clientX: 10 });
    const note = screen.getByTestId('inspector-missing-file');
    expect(note).toHaveTextContent('/old/media/outro.m4a');
    await act(async () => fireEvent.click(within(note).getByText('Locate…')));
    fireEvent.click(within(screen.getByTestId('relink-offer')).getByText('Relink Only This File'));
    expect(paths(a)).toEqual(['/old/media/intro.wav', '/new/outro.m4a']);
  });

  it('leaves the item as it was when the chosen file does not decode', async () => {
    const a = open('/new/cover.jpg', {}, { '/new/cover.jpg': 'Unrecognized format' });
    const row = screen.getAllByTestId('library-item').find((r) => r.dataset.itemId === 'intro')!;
    await act(async () => fireEvent.click(within(row).getByText('Locate…')));
    expect(a.services.alert).toHaveBeenCalledWith('Failed to read audio file: Unrecognized format');
    expect(screen.queryByTestId('relink-offer')).toBeNull();
    expect(paths(a)).toEqual(['/old/media/intro.wav', '/old/media/outro.m4a']);
    expect(a.documents.getState().history.undo).toBeNull();
  });
});
