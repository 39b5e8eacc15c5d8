// The scene editor: timeline, media library and inspector for one scene.
export interface SceneEditorProps {
  listId: string;
  sceneId: string;
  onBack: () => void;
}

export function SceneEditor({ onBack }: SceneEditorProps) {
  return (
    <div className="scene-editor">
      <button type="button" onClick={onBack}>
        Back
      </button>
    </div>
  );
}
