// Which screen the main window shows. The frame (header, menus, welcome
// screen, scene canvas, dashboards) owns this store; the scene editor is
// entered with openEditor and left with back.
import { create } from 'zustand';

export type MainView = 'welcome' | 'canvas' | 'editor' | 'dashboards';

export interface NavigationState {
  view: MainView;
  /** The list and scene the editor shows, while view is 'editor'. */
  listId: string | null;
  sceneId: string | null;
  show(view: Exclude<MainView, 'editor'>): void;
  openEditor(listId: string, sceneId: string): void;
  /** Leaves the editor for the scene canvas. */
  back(): void;
}

export const useNavigation = create<NavigationState>((set) => ({
  view: 'welcome',
  listId: null,
  sceneId: null,
  show: (view) => set({ view, listId: null, sceneId: null }),
  openEditor: (listId, sceneId) => set({ view: 'editor', listId, sceneId }),
  back: () => set({ view: 'canvas', listId: null, sceneId: null }),
}));
