// Scripts and end-to-end tests open the editor the way the scene canvas does:
// window.__orbeluneNavigation.getState().openEditor(listId, sceneId), after
// setting the document's open scene.
import { useNavigation } from '../navigation';

declare global {
  interface Window {
    __orbeluneNavigation?: typeof useNavigation;
  }
}

if (typeof window !== 'undefined') window.__orbeluneNavigation = useNavigation;
