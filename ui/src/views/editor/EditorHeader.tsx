import { ArrowLeft } from 'lucide-react';
import { useSceneLocation } from './useScene';

export const HEADER_TEXT = {
  back: 'Back to Scenes',
  unknownList: 'Unknown List',
  unknownScene: 'Unknown Scene',
} as const;

/** Back button, then the list's name (small capitals) over the scene's name. */
export function EditorHeader({ onBack }: { onBack: () => void }) {
  const where = useSceneLocation();
  return (
    <header className="orb-ed-header">
      <button type="button" className="orb-ed-iconbtn" title={HEADER_TEXT.back} aria-label={HEADER_TEXT.back} onClick={onBack}>
        <ArrowLeft size={18} />
      </button>
      <div className="orb-ed-header__names">
        <span className="orb-ed-header__list" data-testid="editor-list-name">
          {where?.list.name ?? HEADER_TEXT.unknownList}
        </span>
        <span className="orb-ed-header__scene" data-testid="editor-scene-name">
          {where?.scene.name ?? HEADER_TEXT.unknownScene}
        </span>
      </div>
    </header>
  );
}
