// Scripts and end-to-end tests open the editor the way the scene canvas does:
// window.__orbeluneNavigation.getState().openEditor(sceneId).
import { useNavigation } from '../navigation';

declare global {
  interface Window {
    __orbeluneNavigation?: typeof useNavigation;
  }
}

if (typeof window !== 'undefined') window.__orbeluneNavigation = useNavigation;
