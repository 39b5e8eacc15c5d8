// The page globals the tests use, as the UI declares them.
interface Window {
  __orbeluneBridge?: {
    invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
    listen<T = unknown>(event: string, handler: (payload: T) => void): () => void;
    emitLocal?(event: string, payload: unknown): void;
  };
  __orbeluneShell?: {
    windows: {
      create(o: { label: string; url: string; title: string; width: number; height: number; center: boolean }): Promise<void>;
      exists(label: string): Promise<boolean>;
      close(label: string): Promise<void>;
      onDestroyed(handler: (label: string) => void): () => void;
    };
    dialogs: {
      open(o?: Record<string, unknown>): Promise<string | string[] | null>;
      confirm(o: { message: string }): Promise<boolean>;
    };
  };
  __orbeluneModel?: {
    documents: {
      getState(): { doc: any; history: { undo: string | null; redo: string | null }; dispatch(action: unknown, payload: unknown): void; undo(): boolean; redo(): boolean };
    };
    actions: Record<string, unknown>;
    lifecycle: {
      state: { getState(): { currentFile: string | null; recentFiles: string[]; isDirty: boolean } };
      loadProject(path?: string): Promise<boolean>;
      exportPlayShow(): Promise<boolean>;
    };
    documentText(): string;
    devices: { refresh(): Promise<unknown> };
    showEngine: { activeRuns: readonly { runId: string; sceneId: string }[]; triggerScene(sceneId: string): string | undefined };
  };
}
