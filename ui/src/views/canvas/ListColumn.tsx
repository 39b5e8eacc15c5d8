import { EllipsisVertical, Pencil, Plus, Trash } from 'lucide-react';
import { memo, useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { MediaItem, SceneList } from '../../model';
import { useOutsidePress } from '../common/useOutsidePress';
import { cancelFrameJob, scheduleFrameJob } from '../common/frameQueue';
import { clipRange, columnHeight, growRange, sceneTop, scenesHeight, type SceneRange } from './layout';
import { LIST_TYPE_ICON } from './ListDialog';
import { SceneButton } from './SceneButton';

export const LIST_MENU = { button: 'List menu', edit: 'Edit List', remove: 'Delete List', addScene: 'Add Scene' } as const;

interface Props {
  list: SceneList;
  /** The scenes to draw: [first, last] of the list's nodes; the others are only space. */
  first: number;
  last: number;
  /** The scene at the middle of the view. */
  focus: number;
  /**
   * Whether scenes that come into range are added a block per frame job (while
   * the canvas scrolls) rather than at once (when the canvas opens).
   */
  progressive: boolean;
  media: ReadonlyMap<string, MediaItem>;
  menuOpen: boolean;
  onMenu(listId: string | null): void;
  onEdit(listId: string): void;
  onDelete(listId: string): void;
  onAddScene(listId: string): void;
  onOpenScene(listId: string, sceneId: string): void;
}

/** One scene list as a column: header with its menu, its scenes, the add button. */
export const ListColumn = memo(function ListColumn({ list, first, last, focus, progressive, media, menuOpen, onMenu, onEdit, onDelete, onAddScene, onOpenScene }: Props) {
  const drawn = useDrawnScenes(list, [first, last], focus, progressive);
  const Icon = LIST_TYPE_ICON[list.type] ?? LIST_TYPE_ICON.unordered;
  const menuRef = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => onMenu(null), [onMenu]);
  useOutsidePress(menuRef, menuOpen, closeMenu);
  const open = useCallback((sceneId: string) => onOpenScene(list.id, sceneId), [onOpenScene, list.id]);
  const ordered = list.type === 'ordered';

  return (
    <section className={`orb-list orb-list--${ordered ? 'ordered' : 'unordered'}`} aria-label={list.name} data-testid="scene-list" style={{ height: columnHeight(list.nodes.length) }}>
      <header className="orb-list__head">
        <Icon size={16} className="orb-list__icon" />
        <h3 className="orb-list__name" title={list.name}>
          {list.name}
        </h3>
        <div className="orb-list__menu" ref={menuRef}>
          <button
            type="button"
            className="orb-icon-btn orb-icon-btn--sm"
            aria-label={LIST_MENU.button}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => onMenu(menuOpen ? null : list.id)}
          >
            <EllipsisVertical size={16} />
          </button>
          {menuOpen && (
            <div className="orb-menu orb-list__dropdown" role="menu">
              <button
                type="button"
                role="menuitem"
                className="orb-menu__item"
                onClick={() => {
                  onMenu(null);
                  onEdit(list.id);
                }}
              >
                <Pencil size={14} />
                <span className="orb-menu__label">{LIST_MENU.edit}</span>
              </button>
              <button
                type="button"
                role="menuitem"
                className="orb-menu__item orb-menu__item--danger"
                onClick={() => {
                  onMenu(null);
                  onDelete(list.id);
                }}
              >
                <Trash size={14} />
                <span className="orb-menu__label">{LIST_MENU.remove}</span>
              </button>
            </div>
          )}
        </div>
      </header>
      <div className="orb-list__scenes" style={{ height: scenesHeight(list.nodes.length) }}>
        {list.nodes.slice(drawn[0], drawn[1] + 1).map((scene, k) => (
          <SceneButton key={scene.id} scene={scene} top={sceneTop(drawn[0] + k)} media={media} onOpen={open} />
        ))}
      </div>
      <div className="orb-list__foot">
        {ordered && list.nodes.length > 0 && <span className="orb-list__link" aria-hidden="true" />}
        <button type="button" className="orb-list__add" aria-label={LIST_MENU.addScene} title={LIST_MENU.addScene} onClick={() => onAddScene(list.id)}>
          <Plus size={24} />
        </button>
      </div>
    </section>
  );
});

/**
 * The scenes a column draws. A change of the list shows at once; scenes that
 * come into range while the canvas scrolls are added a block at a time, in
 * frame jobs shared by all columns, nearest the middle of the view first.
 */
function useDrawnScenes(list: SceneList, target: SceneRange, focus: number, progressive: boolean): SceneRange {
  const [state, setState] = useState(() => ({ nodes: list.nodes, drawn: progressive ? ([0, -1] as SceneRange) : target }));
  if (state.nodes !== list.nodes) setState({ nodes: list.nodes, drawn: target });
  const drawn = state.nodes === list.nodes ? clipRange(state.drawn, target) : target;
  const complete = drawn[0] === target[0] && drawn[1] === target[1];
  const wanted = useRef({ target, focus });
  wanted.current = { target, focus };

  useEffect(() => {
    if (complete) return;
    const key = list.id;
    scheduleFrameJob(key, () =>
      flushSync(() =>
        setState((s) => {
          const { target: t, focus: f } = wanted.current;
          return { nodes: s.nodes, drawn: growRange(clipRange(s.drawn, t), t, f) };
        }),
      ),
    );
    return () => cancelFrameJob(key);
  }, [complete, drawn[0], drawn[1], list.id]);
  return drawn;
}
