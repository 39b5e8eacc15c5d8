// The project operations as the menu and the welcome screen start them.
import { windowModel } from '../../model';
import { openPatchSetup } from './overlays';
import { showScenes } from './scenes';

/** New: on success the scene canvas and patch setup; a cancelled New changes nothing. */
export async function startNewProject(): Promise<void> {
  if (await windowModel().lifecycle.newProject()) {
    showScenes();
    openPatchSetup();
  }
}

/** Open from the welcome screen: on success the scene canvas. */
export async function openProjectToCanvas(path?: string): Promise<void> {
  if (await windowModel().lifecycle.loadProject(path)) showScenes();
}

/** Open from the File menu: the view stays. */
export function openProject(path?: string): void {
  void windowModel().lifecycle.loadProject(path);
}
