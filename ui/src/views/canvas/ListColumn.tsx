import { EllipsisVertical, Pencil, Plus, Trash } from 'lucide-react';
import { memo, useCallback, useRef } from 'react';
import type { MediaItem, SceneList } from '../../model';
import { useOutsidePress } from '../common/useOutsidePress';
import { sceneTop, scenesHeight } from './layout';
import { LIST_TYPE_ICON } from './ListDialog';
import { SceneButton } from './SceneButton';

export const LIST_MENU = { button: 'List menu', edit: 'Edit List', remove: 'Delete List', addScene: 'Add Scene' } as const;

interface Props {
  list: SceneList;
  /** The scenes drawn: [first, last] of the list's nodes; the others are only space. */
  first: number;
  last: number;
  media: ReadonlyMap<string, MediaItem>;
  menuOpen: boolean;
  onMenu(listId: string | null): void;
  onEdit(listId: string): void;
  onDelete(listId: string): void;
  onAddScene(listId: string): void;
  onOpenScene(listId: string, sceneId: string): void;
}

/** One scene list as a column: header with its menu, its scenes, the add button. */
export const ListColumn = memo(function ListColumn({ list, first, last, media, menuOpen, onMenu, onEdit, onDelete, onAddScene, onOpenScene }: Props) {
  const Icon = LIST_TYPE_ICON[list.type] ?? LIST_TYPE_ICON.unordered;
  const menuRef = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => onMenu(null), [onMenu]);
  useOutsidePress(menuRef, menuOpen, closeMenu);
  const open = useCallback((sceneId: string) => onOpenScene(list.id, sceneId), [onOpenScene, list.id]);
  const ordered = list.type === 'ordered';

  return (
    <section className={`orb-list orb-list--${ordered ? 'ordered' : 'unordered'}`} aria-label={list.name} data-testid="scene-list">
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
        {list.nodes.slice(first, last + 1).map((scene, k) => (
          <SceneButton key={scene.id} scene={scene} top={sceneTop(first + k)} media={media} onOpen={open} />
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
