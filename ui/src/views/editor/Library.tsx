// The media library column: one section per enabled framework with its
// sub-lists, add buttons, pending imports and items; selection, renaming,
// the context menu and drags onto the timeline start here.
import { AlertTriangle, ChevronRight, Plus } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import type { FrameworkId, MediaItem } from '../../model';
import { useEditor, type EditorEnv } from './editorEnv';
import { toggleExpanded } from './editorStore';
import { formatItemDuration } from './format';
import { FrameworkIcon, ItemIcon } from './icons';
import { startLibraryDrag } from './interactions';
import { addAudioFiles, commitRename, openDmxRecorder, openLivePicker, startRename } from './libraryActions';
import { dragItemOf, itemsOf, LIBRARY_TEXT, SECTION_NAMES, SUB_LISTS, type SubList } from './libraryItems';
import { clickAudioItem, rightClickItem } from './librarySelection';
import type { PendingImport } from './audioImport';
import { useMedia } from './useScene';
import { isMissingFile, RELINK_TEXT, startLocate } from './relink';

/** A circle of radius 6 in a 16-unit box: the faint full circle, and the done part as an arc from the top. */
export function ProgressRing({ progress }: { progress: number }) {
  const circumference = 2 * Math.PI * 6; // 37.699
  const done = (Math.max(0, Math.min(100, progress)) / 100) * circumference;
  return (
    <svg className="orb-ed-ring" viewBox="0 0 16 16" width="16" height="16" data-testid="progress-ring" data-progress={progress} aria-label={`${Math.round(progress)}%`}>
      <circle cx="8" cy="8" r="6" fill="none" strokeWidth="2" className="orb-ed-ring__track" />
      <circle
        cx="8"
        cy="8"
        r="6"
        fill="none"
        strokeWidth="2"
        className="orb-ed-ring__arc"
        strokeDasharray={`${done} ${circumference}`}
        transform="rotate(-90 8 8)"
      />
    </svg>
  );
}

function addFor(env: EditorEnv, list: SubList) {
  switch (list.key) {
    case 'audio-files':
      void addAudioFiles(env);
      break;
    case 'live-inputs':
      void openLivePicker(env);
      break;
    case 'dmx-records':
      openDmxRecorder(env);
      break;
    case 'osc-messages':
      env.store.set({ oscEditorOpen: true });
      break;
  }
}

function RenameField({ id }: { id: string }) {
  const env = useEditor();
  const text = useStore(env.store, (s) => (s.rename?.id === id ? s.rename.text : ''));
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commitRename(env);
    else if (e.key === 'Escape') env.store.set({ rename: null });
  };
  return (
    <input
      ref={ref}
      className="orb-ed-rename"
      data-testid="rename-field"
      value={text}
      onChange={(e) => env.store.set({ rename: { id, text: e.target.value } })}
      onBlur={() => commitRename(env)}
      onKeyDown={onKeyDown}
      onPointerDown={(e) => e.stopPropagation()}
    />
  );
}

function ItemRow({ item, audioIds }: { item: MediaItem; audioIds: readonly string[] }) {
  const env = useEditor();
  const selected = useStore(env.store, (s) => s.selection.ids.includes(item.id));
  const renaming = useStore(env.store, (s) => s.rename?.id === item.id);
  const anyRenaming = useStore(env.store, (s) => s.rename !== null);
  const isAudioFile = item.type === 'audio';
  const missing = useStore(env.services.media, (s) => isMissingFile(item, s.unreadable));
  const missingText = useStore(env.services.media, (s) => (item.type === 'audio' ? s.unreadable[item.path] : undefined));

  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0 || renaming) return;
    startLibraryDrag(env, dragItemOf(item), e);
  };
  const onClick = (e: ReactMouseEvent) => {
    if (!isAudioFile || renaming) return;
    const mods = { shift: e.shiftKey, command: e.metaKey || e.ctrlKey };
    env.store.set((s) => ({ selection: clickAudioItem(s.selection, item.id, mods, audioIds) }));
  };
  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    env.store.set((s) => ({
      selection: rightClickItem(s.selection, item.id, isAudioFile),
      contextMenu: { kind: 'libraryFile', id: item.id, x: e.clientX, y: e.clientY },
    }));
  };
  const onDoubleClick = () => {
    if (item.type === 'audio' || item.type === 'dmx_static' || item.type === 'dmx_sequence') startRename(env, item.id);
  };
  const duration = isAudioFile && !anyRenaming ? formatItemDuration(item.duration) : '';

  return (
    <li
      className={`orb-ed-item${selected ? ' is-selected' : ''}${missing ? ' is-missing' : ''}`}
      data-testid="library-item"
      data-item-id={item.id}
      aria-selected={selected}
      onPointerDown={onPointerDown}
      onClick={onClick}
      onContextMenu={onContextMenu}
      onDoubleClick={onDoubleClick}
    >
      <ItemIcon type={item.type} size={14} />
      {renaming ? (
        <RenameField id={item.id} />
      ) : (
        <span className="orb-ed-item__name" title={item.name}>
          {item.name}
        </span>
      )}
      {missing ? (
        <>
          <span className="orb-ed-item__missing" title={`${RELINK_TEXT.missing}: ${item.path} (${missingText})`} data-testid="missing-file">
            <AlertTriangle size={12} />
          </span>
          <button
            type="button"
            className="orb-ed-item__locate"
            onPointerDown={(e) => e.stopPropagation()}
            onClick={(e) => {
              e.stopPropagation();
              void startLocate(env, item.id);
            }}
          >
            {RELINK_TEXT.locate}
          </button>
        </>
      ) : (
        duration && <span className="orb-ed-item__duration">{duration}</span>
      )}
    </li>
  );
}

function PendingRow({ entry }: { entry: PendingImport }) {
  return (
    <li className="orb-ed-item is-pending" data-testid="pending-import">
      <ProgressRing progress={entry.progress} />
      <span className="orb-ed-item__name" title={entry.name}>
        {entry.name}
      </span>
    </li>
  );
}

function SubListView({ list, library }: { list: SubList; library: readonly MediaItem[] }) {
  const env = useEditor();
  const open = useStore(env.store, (s) => s.expanded[list.key] === true);
  const pending = useStore(env.store, (s) => s.pending);
  const items = itemsOf(library, list);
  const shownPending = list.key === 'audio-files' ? pending : [];
  const audioIds = list.key === 'audio-files' ? items.map((i) => i.id) : [];
  return (
    <div className="orb-ed-sublist" data-testid={`sublist-${list.key}`}>
      <button type="button" className="orb-ed-sublist__header" aria-expanded={open} onClick={() => toggleExpanded(env.store, list.key)}>
        <ChevronRight size={12} className={`orb-ed-chevron${open ? ' is-open' : ''}`} />
        <span>{list.title}</span>
      </button>
      {open && (
        <div className="orb-ed-sublist__body">
          <button type="button" className="orb-ed-addbtn" onClick={() => addFor(env, list)}>
            <Plus size={12} />
            <span>{list.addLabel}</span>
          </button>
          {items.length === 0 && shownPending.length === 0 ? (
            <p className="orb-ed-muted">{list.emptyText}</p>
          ) : (
            <ul className="orb-ed-items">
              {shownPending.map((p) => (
                <PendingRow key={p.id} entry={p} />
              ))}
              {items.map((item) => (
                <ItemRow key={item.id} item={item} audioIds={audioIds} />
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

function Section({ framework, library }: { framework: FrameworkId; library: readonly MediaItem[] }) {
  const env = useEditor();
  const open = useStore(env.store, (s) => s.expanded[framework] === true);
  const lists = SUB_LISTS[framework] ?? [];
  return (
    <section className="orb-ed-section" data-testid={`library-${framework}`}>
      <button type="button" className="orb-ed-section__header" aria-expanded={open} onClick={() => toggleExpanded(env.store, framework)}>
        <FrameworkIcon framework={framework} size={15} />
        <span className="orb-ed-section__name">{SECTION_NAMES[framework] ?? framework}</span>
        <ChevronRight size={14} className={`orb-ed-chevron${open ? ' is-open' : ''}`} />
      </button>
      {open &&
        (lists.length === 0 ? (
          <p className="orb-ed-muted orb-ed-section__empty">{LIBRARY_TEXT.libraryEmpty}</p>
        ) : (
          lists.map((list) => <SubListView key={list.key} list={list} library={library} />)
        ))}
    </section>
  );
}

export function Library() {
  const { documents } = useEditor();
  const caps = useStore(documents, (s) => s.doc.enabledCapabilities);
  const { library } = useMedia();
  return (
    <aside className="orb-ed-library" data-testid="library">
      <h2 className="orb-ed-library__title">{LIBRARY_TEXT.header}</h2>
      <div className="orb-ed-library__scroll">
        {caps.length === 0 ? (
          <p className="orb-ed-muted">{LIBRARY_TEXT.noFrameworks}</p>
        ) : (
          caps.map((f) => <Section key={f} framework={f} library={library} />)
        )}
      </div>
    </aside>
  );
}

/** The floating name of a library drag, 15 pixels right of and below the pointer (moved by the drag itself). */
export function LibraryDragLabel() {
  const env = useEditor();
  const drag = useStore(env.store, (s) => s.libraryDrag);
  if (!drag) return null;
  return (
    <div
      className="orb-ed-draglabel"
      data-testid="drag-label"
      style={{ transform: `translate(${drag.x + 15}px, ${drag.y + 15}px)` }}
      ref={(el) => {
        env.elements.dragLabel = el;
      }}
    >
      {drag.name}
    </div>
  );
}
