// Undo and Redo: the page's own Edit menu in browser mode, and the desktop's
// native Edit menu kept up to date with the step it would take back or again.
import { Redo2, Undo2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { isTextField, menuText, windowModel, type HistoryLabels } from '../../model';
import { getShell } from '../../shell';
import { useDocument } from '../common/model';
import { keyHint, SHORTCUTS } from './keyHints';
import { MenuBarSlot } from './MenuBarSlot';

export const EDIT_MENU = {
  button: 'Edit',
} as const;

const documents = () => windowModel().documents.getState();

export function EditMenu() {
  const [open, setOpen] = useState(false);
  const history = useDocument((s) => s.history);

  const row = (kind: 'undo' | 'redo', label: string | null, hint: string, Icon: typeof Undo2) => (
    <button
      type="button"
      role="menuitem"
      className="orb-menu__item"
      disabled={label === null}
      aria-disabled={label === null}
      data-testid={`menu-${kind}`}
      onClick={() => {
        setOpen(false);
        if (kind === 'undo') documents().undo();
        else documents().redo();
      }}
    >
      <Icon size={15} />
      <span className="orb-menu__label">{menuText(kind, label)}</span>
      <span className="orb-menu__hint">{hint}</span>
    </button>
  );

  return (
    <MenuBarSlot title={EDIT_MENU.button} open={open} setOpen={setOpen}>
      {row('undo', history.undo, keyHint(SHORTCUTS.undo), Undo2)}
      {row('redo', history.redo, keyHint(SHORTCUTS.redo), Redo2)}
    </MenuBarSlot>
  );
}

/** The native menu's state for the history and the focus now. */
export function nativeMenuState(history: HistoryLabels, textField: boolean) {
  // While a text field has the focus, the items run the field's own text undo.
  return {
    undo: menuText('undo', textField ? null : history.undo),
    redo: menuText('redo', textField ? null : history.redo),
    canUndo: textField || history.undo !== null,
    canRedo: textField || history.redo !== null,
    textField,
  };
}

/** Desktop: keeps the native Edit menu in step and runs its Undo and Redo. Nothing in browser mode. */
export function NativeEditMenu() {
  useEffect(() => {
    const menu = getShell().editMenu;
    if (!menu) return;
    const store = windowModel().documents;
    let last = '';
    const update = () => {
      const state = nativeMenuState(store.getState().history, isTextField(document.activeElement));
      const key = JSON.stringify(state);
      if (key === last) return;
      last = key;
      menu.show(state);
    };
    update();
    const unsubscribe = store.subscribe((now, before) => {
      if (now.history !== before.history) update();
    });
    // The focus has moved once focusout's handlers ran; look after them.
    const focusChanged = () => queueMicrotask(update);
    window.addEventListener('focusin', focusChanged);
    window.addEventListener('focusout', focusChanged);
    const unlisten = menu.onCommand((command) => (command === 'undo' ? documents().undo() : documents().redo()));
    return () => {
      unsubscribe();
      unlisten();
      window.removeEventListener('focusin', focusChanged);
      window.removeEventListener('focusout', focusChanged);
    };
  }, []);
  return null;
}
