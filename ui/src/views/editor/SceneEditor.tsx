// The scene editor: the media library on the left, the timeline in the
// middle, the inspector on the right, the transport below. It opens on one
// scene with fresh view state and its own editor player, which it disposes
// when it closes (stopping the audio and blacking out the DMX output).
import { startTransition, useEffect, useState } from 'react';
import { windowModel, type DocumentStore, type EditorPlayer } from '../../model';
import { EditorKeys, FileDropImport, ProgressListener } from './EditorEffects';
import { EditorContext, hostServices, type EditorEnv, type EditorServices } from './editorEnv';
import { EditorHeader } from './EditorHeader';
import { CuePlacer } from './cuePlacement';
import { createEditorStore } from './editorStore';
import { WaveFillDefs } from './CueView';
import { Inspector } from './Inspector';
import { Library, LibraryDragLabel } from './Library';
import { EditorOverlays } from './Overlays';
import { Timeline } from './Timeline';
import { Transport } from './Transport';
import './editor.css';
import './navigationHook';

export interface SceneEditorProps {
  sceneId: string;
  onBack: () => void;
}

export function SceneEditor(props: SceneEditorProps) {
  const model = windowModel();
  return <SceneEditorView {...props} documents={model.documents} createPlayer={() => model.createEditorPlayer()} />;
}

export interface SceneEditorViewProps extends SceneEditorProps {
  documents: DocumentStore;
  createPlayer: () => EditorPlayer;
  /** The host's facilities; the real bridge and shell when absent. */
  services?: EditorServices;
}

export function SceneEditorView({ sceneId, onBack, documents, createPlayer, services }: SceneEditorViewProps) {
  const [env, setEnv] = useState<EditorEnv | null>(null);

  useEffect(() => {
    documents.getState().setActiveScene(sceneId);
    const player = createPlayer();
    // The whole editor is drawn as a transition: its first render is long for a big scene, and so it
    // gives the browser its frames in between instead of holding one frame until it is done.
    startTransition(() =>
      setEnv({
        sceneId,
        documents,
        player,
        store: createEditorStore(),
        services: services ?? hostServices(),
        elements: { timeline: null, dragLabel: null },
        placer: new CuePlacer(),
      }),
    );
    return () => {
      player.dispose();
      setEnv(null);
    };
    // A new player and fresh view state per opened scene.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [documents, sceneId]);

  if (!env) return <div className="orb-ed" data-testid="scene-editor" />;

  const back = () => {
    // Only the back button closes the scene for good; switching views keeps it open.
    documents.getState().setActiveScene(null);
    onBack();
  };

  return (
    <EditorContext.Provider value={env}>
      <div className="orb-ed" data-testid="scene-editor">
        <WaveFillDefs />
        <EditorHeader onBack={back} />
        <div className="orb-ed__body">
          <Library />
          <Timeline />
          <Inspector />
        </div>
        <Transport />
        <EditorOverlays />
        <LibraryDragLabel />
        <EditorKeys />
        <ProgressListener />
        <FileDropImport />
      </div>
    </EditorContext.Provider>
  );
}
