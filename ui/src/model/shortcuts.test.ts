// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { actions } from './actions';
import { createDocumentStore } from './documentStore';
import { editKey, installEditShortcuts } from './shortcuts';

describe('edit keys', () => {
  it.each([
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'z', metaKey: true }, 'undo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'z', metaKey: true, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'z' }, null],
    [{ key: 'z', ctrlKey: true, altKey: true }, null],
    [{ key: 'y', ctrlKey: true, shiftKey: true }, null],
    [{ key: 's', ctrlKey: true }, null],
  ])('%o is %s', (press, expected) => {
    expect(editKey({ metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...press })).toBe(expected);
  });
});

describe('edit keys and field visits in a window', () => {
  let remove = () => {};
  afterEach(() => {
    remove();
    document.body.innerHTML = '';
  });

  const setUp = () => {
    const store = createDocumentStore();
    remove = installEditShortcuts(window, store);
    const name = (n: string) => store.getState().dispatch(actions.updateConfig, { name: n });
    const press = (target: EventTarget, init: KeyboardEventInit) => {
      const ev = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    return { store, name, press };
  };

  it('undoes and redoes the document outside text fields', () => {
    const { store, name, press } = setUp();
    name('a');
    name('b');
    expect(press(document.body, { key: 'z', ctrlKey: true })).toBe(true);
    expect(store.getState().doc.config.name).toBe('a');
    press(document.body, { key: 'y', ctrlKey: true });
    expect(store.getState().doc.config.name).toBe('b');
  });

  it('leaves the keys to a focused text field, and makes its visit one step', () => {
    const { store, name, press } = setUp();
    const field = document.body.appendChild(document.createElement('input'));
    const before = store.getState().doc.config.name;
    field.focus();
    for (const n of ['x', 'xy', 'xyz']) name(n);
    // The field's own text undo: the document is left alone.
    expect(press(field, { key: 'z', ctrlKey: true })).toBe(false);
    expect(store.getState().doc.config.name).toBe('xyz');
    field.blur();
    name('after');
    store.getState().undo();
    store.getState().undo();
    expect(store.getState().doc.config.name).toBe(before);
    expect(store.getState().history.undo).toBeNull();
  });

  it('ends the visit of a field taken out of the page at the next press', () => {
    const { store, name, press } = setUp();
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    name('typed');
    field.remove();
    press(document.body, { key: 'x' });
    name('later');
    store.getState().undo();
    expect(store.getState().doc.config.name).toBe('typed');
  });

  it('a checkbox is no text field: the keys undo the document', () => {
    const { store, name, press } = setUp();
    const box = document.body.appendChild(document.createElement('input'));
    box.type = 'checkbox';
    name('a');
    box.focus();
    press(box, { key: 'z', metaKey: true });
    expect(store.getState().history.undo).toBeNull();
  });
});
