import { Plus } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { actions, findScene, mediaIndex, newUuid, windowModel, type ListType } from '../../model';
import { dispatch, useDocument } from '../common/model';
import { openScene } from '../common/scenes';
import { columnHeight, COLUMN_WIDTH, focusScene, visibleColumns, visibleScenes, type Viewport } from './layout';
import { ListColumn } from './ListColumn';
import { ListDialog } from './ListDialog';
import { SceneDialog } from './SceneDialog';
import './canvas.css';

export const CANVAS_TEXT = {
  addFirst: 'Add Scene list',
  addFirstText: 'Create an ordered or unordered list of cues.',
  addList: 'Add New List',
} as const;

/** The type a scene gets when it is made here. */
export const NEW_SCENE_TYPE = 'audio';

type ListDialogState = { mode: 'create' } | { mode: 'edit'; listId: string } | null;

/**
 * The scroll position and size of the canvas, read once per frame while it
 * scrolls; a new value only when it changes what is drawn. Null before the
 * first reading.
 */
function useViewport(ref: RefObject<HTMLDivElement | null>, columns: number): Viewport | null {
  const [vp, setVp] = useState<Viewport | null>(null);
  const columnsRef = useRef(columns);
  columnsRef.current = columns;
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    let drawn = '';
    const read = () => {
      frame = 0;
      const next = { left: el.scrollLeft, top: el.scrollTop, width: el.clientWidth, height: el.clientHeight };
      const key = `${visibleColumns(columnsRef.current, next)}|${visibleScenes(Number.MAX_SAFE_INTEGER, next)}|${next.width}|${next.height}`;
      if (key === drawn) return;
      drawn = key;
      setVp(next);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener('scroll', schedule, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    resize?.observe(el);
    return () => {
      el.removeEventListener('scroll', schedule);
      resize?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [ref]);
  return vp;
}

/** The "Scenes" view: the scene lists side by side. */
export function SceneCanvas() {
  const lists = useDocument((s) => s.doc.lists);
  const library = useDocument((s) => s.doc.mediaLibrary);
  const media = mediaIndex(library);
  const [listDialog, setListDialog] = useState<ListDialogState>(null);
  const [sceneDialogList, setSceneDialogList] = useState<string | null>(null);
  const [menuList, setMenuList] = useState<string | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const vp = useViewport(scrollRef, lists.length);
  // Columns drawn when the canvas opens show their scenes at once; later ones fill in over a few frames.
  const opened = useRef(false);
  useEffect(() => {
    if (vp) opened.current = true;
  }, [vp]);

  const onEdit = useCallback((listId: string) => setListDialog({ mode: 'edit', listId }), []);
  const onDelete = useCallback((listId: string) => dispatch(actions.removeList, { listId }), []);
  const onAddScene = useCallback((listId: string) => setSceneDialogList(listId), []);
  const onOpenScene = useCallback((_listId: string, sceneId: string) => openScene(sceneId), []);

  const submitList = (name: string, type: ListType) => {
    if (listDialog?.mode === 'edit') dispatch(actions.updateList, { listId: listDialog.listId, fields: { name, type } });
    else dispatch(actions.addList, { id: newUuid(), name, type, nodes: [] });
    setListDialog(null);
  };

  const submitScene = (name: string) => {
    const listId = sceneDialogList;
    setSceneDialogList(null);
    if (listId === null) return;
    const scene = { id: newUuid(), type: NEW_SCENE_TYPE, name, cues: [] };
    dispatch(actions.addNodeToList, { listId, scene });
    // The list may have gone while the dialog was open; then there is nothing to open.
    if (findScene(windowModel().documents.getState().doc, scene.id)) openScene(scene.id);
  };

  const editing = listDialog?.mode === 'edit' ? lists.find((l) => l.id === listDialog.listId) : undefined;
  // Before the first reading nothing is drawn but space; the reading comes before the first paint.
  const [firstColumn, lastColumn] = vp ? visibleColumns(lists.length, vp) : [0, -1];

  return (
    <div className="orb-canvas orb-scroll" ref={scrollRef} data-testid="scene-canvas">
      <div className="orb-canvas__grid">
      {lists.length === 0 ? (
        <div className="orb-canvas__empty">
          <button type="button" className="orb-canvas__first" onClick={() => setListDialog({ mode: 'create' })}>
            <span className="orb-canvas__first-icon">
              <Plus size={26} />
            </span>
            <span className="orb-canvas__first-title">{CANVAS_TEXT.addFirst}</span>
            <span className="orb-canvas__first-text">{CANVAS_TEXT.addFirstText}</span>
          </button>
        </div>
      ) : (
        <div className="orb-canvas__row">
          {lists.map((list, i) => {
            if (i < firstColumn || i > lastColumn || !vp) {
              return <div key={list.id} className="orb-list-space" style={{ width: COLUMN_WIDTH, height: columnHeight(list.nodes.length) }} />;
            }
            const [first, last] = visibleScenes(list.nodes.length, vp);
            return (
            <ListColumn
              key={list.id}
              list={list}
              first={first}
              last={last}
              focus={vp ? focusScene(vp) : 0}
              progressive={opened.current}
              media={media}
              menuOpen={menuList === list.id}
              onMenu={setMenuList}
              onEdit={onEdit}
              onDelete={onDelete}
              onAddScene={onAddScene}
              onOpenScene={onOpenScene}
            />
            );
          })}
          <button type="button" className="orb-canvas__add-list" onClick={() => setListDialog({ mode: 'create' })}>
            <Plus size={18} />
            {CANVAS_TEXT.addList}
          </button>
        </div>
      )}
      </div>
      {listDialog && (listDialog.mode === 'create' || editing) && (
        <ListDialog
          initial={editing ? { name: editing.name, type: editing.type } : undefined}
          onSubmit={submitList}
          onClose={() => setListDialog(null)}
        />
      )}
      {sceneDialogList !== null && <SceneDialog onSubmit={submitScene} onClose={() => setSceneDialogList(null)} />}
    </div>
  );
}
