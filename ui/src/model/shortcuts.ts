// Keys in every window that holds a document. Project keys: Command or
// Control with S saves, with Shift and S saves as, with O opens. Edit keys:
// Command or Control with Z undoes, with Shift and Z or with Y redoes.
import type { DocumentStore } from './documentStore';
import type { ProjectLifecycle } from './lifecycle';

type KeyTarget = Pick<Window, 'addEventListener' | 'removeEventListener'>;
type ProjectKeys = Pick<ProjectLifecycle, 'saveProject' | 'saveProjectAs' | 'loadProject'>;

/** Text fields keep their keys (and their own text undo) to themselves. */
export function isTextField(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) {
    const t = target.type;
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(t);
  }
  return false;
}

export function projectKeyHandler(lifecycle: ProjectKeys) {
  return (ev: KeyboardEvent): void => {
    if (!(ev.metaKey || ev.ctrlKey) || ev.altKey) return;
    const key = ev.key.toLowerCase();
    if (key !== 's' && key !== 'o') return;
    ev.preventDefault();
    // A held key repeats; one save or one open dialog per press is enough.
    if (ev.repeat) return;
    if (key === 'o') void lifecycle.loadProject();
    else if (ev.shiftKey) void lifecycle.saveProjectAs();
    else void lifecycle.saveProject();
  };
}

/** Which edit key a press is, if any. */
export function editKey(ev: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): 'undo' | 'redo' | null {
  if (!(ev.metaKey || ev.ctrlKey) || ev.altKey) return null;
  const key = ev.key.toLowerCase();
  if (key === 'z') return ev.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !ev.shiftKey) return 'redo';
  return null;
}

export function editKeyHandler(documents: DocumentStore) {
  return (ev: KeyboardEvent): void => {
    const which = editKey(ev);
    if (which === null || ev.defaultPrevented || isTextField(ev.target)) return;
    ev.preventDefault();
    if (which === 'undo') documents.getState().undo();
    else documents.getState().redo();
  };
}

/**
 * A visit to a text field is one undo step, however many changes the typing
 * makes: a gesture opens when a field takes the focus and ends when it leaves.
 * A field taken out of the page while focused may leave without a focusout,
 * so the next press anywhere checks that the field still has the focus.
 */
export function fieldVisits(documents: DocumentStore) {
  let end: (() => void) | null = null;
  let field: Element | null = null;
  const close = () => {
    end?.();
    end = null;
    field = null;
  };
  return {
    focusIn(ev: Event): void {
      close();
      if (!isTextField(ev.target)) return;
      field = ev.target as Element;
      end = documents.getState().beginGesture();
    },
    focusOut: close,
    /** Before any key or pointer press is handled. */
    check(): void {
      if (field && (!field.isConnected || field.ownerDocument.activeElement !== field)) close();
    },
  };
}

/** Installs the project keys on `target`; the returned function removes them. */
export function installProjectShortcuts(target: KeyTarget, lifecycle: ProjectKeys): () => void {
  const handler = projectKeyHandler(lifecycle);
  target.addEventListener('keydown', handler as EventListener);
  return () => target.removeEventListener('keydown', handler as EventListener);
}

/** Installs the edit keys and the field visits on `target`; the returned function removes them. */
export function installEditShortcuts(target: KeyTarget, documents: DocumentStore): () => void {
  const keys = editKeyHandler(documents) as EventListener;
  const visits = fieldVisits(documents);
  target.addEventListener('keydown', visits.check, true);
  target.addEventListener('pointerdown', visits.check, true);
  target.addEventListener('keydown', keys);
  target.addEventListener('focusin', visits.focusIn);
  target.addEventListener('focusout', visits.focusOut);
  return () => {
    visits.focusOut();
    target.removeEventListener('keydown', visits.check, true);
    target.removeEventListener('pointerdown', visits.check, true);
    target.removeEventListener('keydown', keys);
    target.removeEventListener('focusin', visits.focusIn);
    target.removeEventListener('focusout', visits.focusOut);
  };
}
