// Moving between the main views. The open scene (the document store's
// activeSceneId) decides whether "Scenes" shows the canvas or the editor: New
// and Open leave it as it is, so an open editor stays open.
import { windowModel } from '../../model';
import { useNavigation } from '../navigation';

/** Opens a scene in the scene editor. */
export function openScene(sceneId: string): void {
  useNavigation.getState().openEditor(sceneId);
}

/** The editor's way back: the scene is closed and the canvas shown. */
export function closeScene(): void {
  useNavigation.getState().back();
}

/** The "Scenes" view: the scene canvas, or the editor while a scene is open. */
export function showScenes(): void {
  const nav = useNavigation.getState();
  const { activeSceneId } = windowModel().documents.getState();
  if (activeSceneId === null) nav.show('canvas');
  else if (nav.view !== 'editor') nav.openEditor(activeSceneId);
}

export const showDashboards = () => useNavigation.getState().show('dashboards');
export const showWelcome = () => useNavigation.getState().show('welcome');
