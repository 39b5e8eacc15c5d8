import { Repeat } from 'lucide-react';
import { memo } from 'react';
import type { MediaItem, Scene } from '../../model';
import { frameworkInfo } from '../common/frameworks';
import { ImageIcon } from '../common/ImageIcon';
import { sceneSummary } from './sceneSummary';

export const SCENE_TEXT = { looping: 'Looping', empty: 'Empty' } as const;

interface Props {
  scene: Scene;
  /** Pixels from the top of the list's scene area. */
  top: number;
  media: ReadonlyMap<string, MediaItem>;
  onOpen(sceneId: string): void;
}

/** One scene in its list: name, loop icon, framework icons or "Empty", duration. */
export const SceneButton = memo(function SceneButton({ scene, top, media, onOpen }: Props) {
  const { types, duration } = sceneSummary(scene, media);
  return (
    <button type="button" className="orb-scene" style={{ top }} data-testid="scene-button" onClick={() => onOpen(scene.id)}>
      <span className="orb-scene__top">
        <span className="orb-scene__name">{scene.name}</span>
        {scene.isLooping === true && (
          <span className="orb-scene__loop" title={SCENE_TEXT.looping}>
            <ImageIcon icon={Repeat} size={14} colour="var(--orb-accent)" label={SCENE_TEXT.looping} />
          </span>
        )}
      </span>
      <span className="orb-scene__bottom">
        <span className="orb-scene__types">
          {types.length === 0 ? (
            <span className="orb-scene__empty">{SCENE_TEXT.empty}</span>
          ) : (
            types.map((type) => {
              const info = frameworkInfo(type);
              const Icon = info?.icon;
              return (
                <span key={type} className="orb-scene__type" title={type} style={{ color: info?.color }} data-type={type}>
                  {Icon && info ? <ImageIcon icon={Icon} size={13} colour={info.color} /> : type}
                </span>
              );
            })
          )}
        </span>
        <span className="orb-scene__duration" data-testid="scene-duration">
          {duration}
        </span>
      </span>
    </button>
  );
});
