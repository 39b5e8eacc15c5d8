// What a scene button on the canvas shows besides the name.
import { canvasSceneDuration, type CueType, type MediaItem, type Scene } from '../../model';
// The short time format is the timeline ruler's; one definition for both.
import { formatTimeShort } from '../editor/format';

export interface SceneSummary {
  /** The distinct cue types of the counted cues, in order of first appearance; empty shows "Empty". */
  readonly types: readonly CueType[];
  /** The duration in the short time format. */
  readonly duration: string;
}

const needsMedia = (type: string) => type === 'audio' || type === 'video';

export function sceneSummary(scene: Scene, media: ReadonlyMap<string, MediaItem>): SceneSummary {
  const types = new Set<CueType>();
  for (const cue of scene.cues) {
    if (needsMedia(cue.type) && !media.has(cue.mediaId)) continue;
    types.add(cue.type);
  }
  return { types: [...types], duration: formatTimeShort(canvasSceneDuration(scene, media)) };
}
