// Project keys in every window that holds a document: Command or Control with
// S saves, with Shift and S saves as, with O opens.
import type { ProjectLifecycle } from './lifecycle';

type KeyTarget = Pick<Window, 'addEventListener' | 'removeEventListener'>;

export function projectKeyHandler(lifecycle: Pick<ProjectLifecycle, 'saveProject' | 'saveProjectAs' | 'loadProject'>) {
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

/** Installs the project keys on `target`; the returned function removes them. */
export function installProjectShortcuts(target: KeyTarget, lifecycle: Pick<ProjectLifecycle, 'saveProject' | 'saveProjectAs' | 'loadProject'>): () => void {
  const handler = projectKeyHandler(lifecycle);
  target.addEventListener('keydown', handler as EventListener);
  return () => target.removeEventListener('keydown', handler as EventListener);
}
