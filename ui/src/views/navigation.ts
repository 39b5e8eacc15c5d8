// Which screen the main window shows. The frame (header, menus, welcome
// screen, scene canvas, dashboards) owns this store; the scene editor is
// entered with openEditor and left with back. Which scene the editor shows is
// kept once, as the document store's open scene (activeSceneId).
import { create } from 'zustand';
import { windowModel } from '../model';

export type MainView = 'welcome' | 'canvas' | 'editor' | 'dashboards';

export interface NavigationState {
  view: MainView;
  show(view: Exclude<MainView, 'editor'>): void;
  /** Opens the scene in the editor. */
  openEditor(sceneId: string): void;
  /** Leaves the editor for the scene canvas; the scene is closed. */
  back(): void;
}

const openScene = (sceneId: string | null) => windowModel().documents.getState().setActiveScene(sceneId);

export const useNavigation = create<NavigationState>((set) => ({
  view: 'welcome',
  show: (view) => set({ view }),
  openEditor: (sceneId) => {
    openScene(sceneId);
    set({ view: 'editor' });
  },
  back: () => {
    openScene(null);
    set({ view: 'canvas' });
  },
}));
