// The editor's window-wide listeners: its keys, the analysis progress events
// and files dropped on the window.
import { useEffect } from 'react';
import { PROGRESS_EVENT, type DropState } from './audioImport';
import { actions, isTextField } from '../../model';
import { editScene, useEditor, type EditorEnv } from './editorEnv';
import { setPendingProgress } from './editorStore';
import { deleteSelectedItems, importDrop } from './libraryActions';

/** The desktop front end announces files dropped on the window with their paths. */
export const FILE_DROP_EVENT = 'shell:file_drop';

function modalOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

/** Space plays and pauses; Delete and Backspace remove the selected library items and the selected cue. */
export function handleEditorKey(env: EditorEnv, e: KeyboardEvent): void {
  if (e.defaultPrevented || isTextField(e.target) || modalOpen()) return;
  if ((e.key === ' ' || e.code === 'Space') && !e.metaKey && !e.ctrlKey && !e.altKey) {
    if (e.repeat) {
      e.preventDefault();
      return;
    }
    e.preventDefault();
    env.player.toggle();
    return;
  }
  if (e.key === 'Delete' || e.key === 'Backspace') {
    const s = env.store.getState();
    let handled = false;
    if (s.rename === null && s.selection.ids.length > 0) {
      deleteSelectedItems(env);
      handled = true;
    }
    if (s.selectedCueId !== null) {
      editScene(env, actions.deleteCue, { cueId: s.selectedCueId });
      env.store.set({ selectedCueId: null });
      handled = true;
    }
    if (handled) e.preventDefault();
  }
}

export function EditorKeys() {
  const env = useEditor();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => handleEditorKey(env, e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [env]);
  return null;
}

export function ProgressListener() {
  const env = useEditor();
  useEffect(() => {
    const unlisten = env.services.listen<{ id?: unknown; progress?: unknown }>(PROGRESS_EVENT, (p) => {
      if (p && typeof p.id === 'string' && typeof p.progress === 'number') setPendingProgress(env.store, p.id, p.progress);
    });
    // Ask for the device list early, so the live input picker opens at once.
    void env.services.devices.refresh();
    return unlisten;
  }, [env]);
  return null;
}

/**
 * While the editor is open the window never handles dragged files itself (a
 * drop must not navigate away). The desktop front end reports dropped paths
 * with FILE_DROP_EVENT; a browser hands the page no paths, so in browser mode
 * a drop does nothing.
 */
export function FileDropImport() {
  const env = useEditor();
  useEffect(() => {
    const state: DropState = { questionOpen: false };
    const block = (e: DragEvent) => {
      if (e.dataTransfer?.types?.includes('Files')) e.preventDefault();
    };
    window.addEventListener('dragover', block);
    window.addEventListener('drop', block);
    const unlisten = env.services.listen<{ paths?: unknown }>(FILE_DROP_EVENT, (p) => {
      const paths = Array.isArray(p?.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
      if (paths.length) void importDrop(env, paths, state);
    });
    return () => {
      window.removeEventListener('dragover', block);
      window.removeEventListener('drop', block);
      unlisten();
    };
  }, [env]);
  return null;
}
