// The navigation store the scene editor exposes for scripts (views/editor/navigationHook.ts).
interface Window {
  __orbeluneNavigation?: {
    getState(): { view: string; openEditor(sceneId: string): void; back(): void };
  };
}
