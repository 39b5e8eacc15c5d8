// Reading the open scene and the media library from the document store.
import { useMemo } from 'react';
import { useStore } from 'zustand';
import { findScene, mediaIndex, type MediaItem, type SceneLocation } from '../../model';
import { useEditor } from './editorEnv';

/** The open scene and the list holding it, or null when no list holds it. */
export function useSceneLocation(): SceneLocation | null {
  const { documents, sceneId } = useEditor();
  const lists = useStore(documents, (s) => s.doc.lists);
  return useMemo(() => findScene({ lists }, sceneId), [lists, sceneId]);
}

export function useMedia(): { library: readonly MediaItem[]; byId: ReadonlyMap<string, MediaItem> } {
  const { documents } = useEditor();
  const library = useStore(documents, (s) => s.doc.mediaLibrary);
  return useMemo(() => ({ library, byId: mediaIndex(library) }), [library]);
}
