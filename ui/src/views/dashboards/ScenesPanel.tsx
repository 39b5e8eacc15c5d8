import { GripVertical } from 'lucide-react';
import type { PointerEvent as ReactPointerEvent } from 'react';
import { useDocument } from '../common/model';
import { useBuilder } from './builderStore';
import { dropScene } from './builderEdits';

export const SCENES_PANEL = {
  title: 'Scenes',
  empty: 'No scenes exist yet. Create them in Scene Canvas.',
  nodeSuffix: ' node',
} as const;

/** Every scene of every list, in order, to drag onto the canvas or onto a button. */
export function ScenesPanel() {
  const lists = useDocument((s) => s.doc.lists);
  const scenes = lists.flatMap((list) => list.nodes);

  const startDrag = (e: ReactPointerEvent, sceneId: string, name: string) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const builder = useBuilder.getState();
    builder.set({ sceneDrag: { sceneId, name, clientX: e.clientX, clientY: e.clientY } });
    const move = (ev: PointerEvent) => {
      const drag = useBuilder.getState().sceneDrag;
      if (drag) builder.set({ sceneDrag: { ...drag, clientX: ev.clientX, clientY: ev.clientY } });
    };
    const end = (ev: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      const drag = useBuilder.getState().sceneDrag;
      builder.set({ sceneDrag: null });
      if (drag && ev.type === 'pointerup') dropScene(drag, ev.clientX, ev.clientY);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };

  return (
    <aside className="orb-dash__scenes" data-testid="dashboard-scenes">
      <div className="orb-dash__panel-head">{SCENES_PANEL.title}</div>
      <div className="orb-dash__scene-list orb-scroll">
        {scenes.length === 0 && <p className="orb-dash__empty">{SCENES_PANEL.empty}</p>}
        {scenes.map((scene) => (
          <div
            key={scene.id}
            className="orb-dash__scene"
            data-scene-id={scene.id}
            onPointerDown={(e) => startDrag(e, scene.id, scene.name)}
          >
            <GripVertical size={15} className="orb-dash__grip" />
            <div className="orb-dash__scene-text">
              <span className="orb-dash__scene-name">{scene.name}</span>
              <span className="orb-dash__scene-type">
                {scene.type}
                {SCENES_PANEL.nodeSuffix}
              </span>
            </div>
          </div>
        ))}
      </div>
    </aside>
  );
}
