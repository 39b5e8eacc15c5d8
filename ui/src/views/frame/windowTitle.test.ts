import { describe, expect, it } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { followWindowTitle, windowTitle } from './windowTitle';

describe('the main window title', () => {
  it.each([
    [null, false, 'Orbelune Design'],
    [null, true, '\u25cf Untitled \u2014 Orbelune Design'],
    ['/shows/Summer Tour.orbld', false, 'Summer Tour \u2014 Orbelune Design'],
    ['/shows/Summer Tour.orbld', true, '\u25cf Summer Tour \u2014 Orbelune Design'],
    ['C:\\shows\\Gala.orblp', true, '\u25cf Gala.orblp \u2014 Orbelune Design'],
  ])('%s, unsaved %s: %s', (file, dirty, title) => {
    expect(windowTitle(file, dirty)).toBe(title);
  });

  it('follows the project: marked on an edit, cleared on a save', () => {
    const state = createStore(() => ({ currentFile: null as string | null, isDirty: false }));
    const doc = { title: '' };
    const stop = followWindowTitle(state, doc);
    expect(doc.title).toBe('Orbelune Design');
    state.setState({ isDirty: true });
    expect(doc.title).toBe('\u25cf Untitled \u2014 Orbelune Design');
    state.setState({ currentFile: '/a/Show.orbld', isDirty: false });
    expect(doc.title).toBe('Show \u2014 Orbelune Design');
    stop();
    state.setState({ isDirty: true });
    expect(doc.title).toBe('Show \u2014 Orbelune Design');
  });
});
