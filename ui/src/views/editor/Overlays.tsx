// What opens over the editor: the context menu (cues and library items), the
// live input picker, the DMX recorder and the OSC message editor.
import { Check, FileSearch, Mic, X } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { actions } from '../../model';
import { useEditor, currentCues, editScene, toggleEnabled, type EditorEnv } from './editorEnv';
import { addDmxRecording, addLiveInput, addOscMessage, deleteSelectedItems, startRename } from './libraryActions';
import { DmxRecorderDialog } from '../dmx/DmxRecorderDialog';
import { recorderSources } from '../dmx/recorderRules';
import { OscMessageDialog } from '../osc/OscMessageDialog';
import { canRename, deleteEntryText } from './librarySelection';
import { LIBRARY_TEXT } from './libraryItems';
import { acceptRelink, cancelRelink, isMissingFile, RELINK_TEXT, startLocate } from './relink';

export const MENU_TEXT = {
  disable: 'Disable',
  enable: 'Enable',
  trackSuffix: ' Track',
  deleteCue: 'Delete Track Cue',
} as const;

export const PICKER_TEXT = {
  title: 'Choose Audio Source',
  none: 'No available input hardware found.',
  cancel: 'Cancel',
} as const;

export const PLACEHOLDER_TEXT = {
  dmxTitle: 'DMX Recorder',
  oscTitle: 'Create OSC Message',
  body: 'This editor is not available in this version yet.',
  close: 'Close',
} as const;

export const MENU_WIDTH = 192;
const MENU_ENTRY_HEIGHT = 32;

function useCloseOnOutsidePress(env: EditorEnv, ref: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      env.store.set({ contextMenu: null });
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') env.store.set({ contextMenu: null });
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [env, ref]);
}

function ContextMenu() {
  const env = useEditor();
  const menu = useStore(env.store, (s) => s.contextMenu);
  const selection = useStore(env.store, (s) => s.selection);
  const cueEnabled = useStore(env.documents, () => {
    if (menu?.kind !== 'cue') return true;
    return currentCues(env).find((c) => c.id === menu.id)?.isEnabled !== false;
  });
  const ref = useRef<HTMLDivElement>(null);
  useCloseOnOutsidePress(env, ref);

  if (!menu) return null;
  const close = () => env.store.set({ contextMenu: null });
  const entries: { label: string; run: () => void; danger?: boolean }[] = [];
  if (menu.kind === 'cue') {
    entries.push({
      label: (cueEnabled ? MENU_TEXT.disable : MENU_TEXT.enable) + MENU_TEXT.trackSuffix,
      run: () => toggleEnabled(env, menu.id),
    });
    entries.push({
      label: MENU_TEXT.deleteCue,
      danger: true,
      run: () => {
        editScene(env, actions.deleteCue, { cueId: menu.id });
        env.store.set((s) => (s.selectedCueId === menu.id ? { selectedCueId: null } : {}));
      },
    });
  } else {
    const item = env.documents.getState().doc.mediaLibrary.find((i) => i.id === menu.id);
    if (isMissingFile(item, env.services.media.getState().unreadable))
      entries.push({ label: RELINK_TEXT.locate, run: () => void startLocate(env, menu.id) });
    if (canRename(selection)) entries.push({ label: LIBRARY_TEXT.rename, run: () => startRename(env, menu.id) });
    entries.push({ label: deleteEntryText(selection.ids.length), danger: true, run: () => deleteSelectedItems(env) });
  }
  return (
    <div
      ref={ref}
      className="orb-ed-menu"
      role="menu"
      data-testid="context-menu"
      style={{
        // Kept inside the window.
        left: Math.max(0, Math.min(menu.x, window.innerWidth - MENU_WIDTH - 4)),
        top: Math.max(0, Math.min(menu.y, window.innerHeight - entries.length * MENU_ENTRY_HEIGHT - 12)),
        width: MENU_WIDTH,
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entries.map((entry) => (
        <button
          key={entry.label}
          type="button"
          role="menuitem"
          className={entry.danger ? 'is-danger' : undefined}
          onClick={() => {
            close();
            entry.run();
          }}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}

function Modal({ title, icon, onClose, children, testId }: { title: string; icon?: ReactNode; onClose: () => void; children: ReactNode; testId: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  return (
    <div className="orb-ed-modal__backdrop" onPointerDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        className="orb-ed-modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        data-testid={testId}
        onKeyDown={(e) => {
          if (e.key === 'Escape') onClose();
        }}
      >
        <header className="orb-ed-modal__header">
          {icon}
          <h2>{title}</h2>
          <button type="button" className="orb-ed-iconbtn" aria-label={PLACEHOLDER_TEXT.close} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}

function LiveInputPicker() {
  const env = useEditor();
  const picker = useStore(env.store, (s) => s.livePicker);
  const library = useStore(env.documents, (s) => s.doc.mediaLibrary);
  if (!picker) return null;
  const close = () => env.store.set({ livePicker: null });
  return (
    <Modal title={PICKER_TEXT.title} icon={<Mic size={16} />} onClose={close} testId="live-input-picker">
      {picker.devices.length === 0 ? (
        <p className="orb-ed-muted">{PICKER_TEXT.none}</p>
      ) : (
        <ul className="orb-ed-picker">
          {picker.devices.map((d) => {
            const added = library.some((item) => item.id === d.id);
            return (
              <li key={d.id}>
                <button type="button" disabled={added} onClick={() => addLiveInput(env, d)}>
                  <span>{d.name}</span>
                  {added && <Check size={14} />}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="orb-ed-modal__buttons">
        <button type="button" onClick={close}>
          {PICKER_TEXT.cancel}
        </button>
      </div>
    </Modal>
  );
}

/** The recorder over the patch's DMX inputs, those discovery lists first. */
function DmxRecorder() {
  const env = useEditor();
  const open = useStore(env.store, (s) => s.dmxRecorderOpen);
  const inputs = useStore(env.documents, (s) => s.doc.lightingConfig.inputs);
  const devices = useStore(env.services.devices.state, (s) => s.devices);
  if (!open) return null;
  const sources = recorderSources(devices, inputs);
  return (
    <DmxRecorderDialog
      sources={sources}
      invoke={(cmd, args) => env.services.invoke(cmd, args)}
      listen={(event, handler) => env.services.listen(event, handler)}
      onSave={(recording) => addDmxRecording(env, recording)}
      onClose={() => env.store.set({ dmxRecorderOpen: false })}
    />
  );
}

function OscEditor() {
  const env = useEditor();
  const open = useStore(env.store, (s) => s.oscEditorOpen);
  if (!open) return null;
  return <OscMessageDialog onSave={(name, address, args) => addOscMessage(env, name, address, args)} onClose={() => env.store.set({ oscEditorOpen: false })} />;
}

/** What "Locate…" found, offered before anything changes. */
function RelinkOfferDialog() {
  const env = useEditor();
  const offer = useStore(env.store, (s) => s.relinkOffer);
  if (!offer) return null;
  const close = () => cancelRelink(env);
  const { chosen, others } = offer;
  return (
    <Modal title={RELINK_TEXT.offerTitle} icon={<FileSearch size={16} />} onClose={close} testId="relink-offer">
      <div className="orb-ed-relink">
        <p>{RELINK_TEXT.offerOne(chosen.name)}</p>
        <p className="orb-ed-relink__path" title={chosen.path}>
          {chosen.path}
        </p>
        {others.length > 0 && (
          <>
            <p>{RELINK_TEXT.offerMore(others.length)}</p>
            <ul className="orb-ed-relink__list" data-testid="relink-others">
              {others.map((f) => (
                <li key={f.id} title={f.path}>
                  <span className="orb-ed-relink__name">{f.name}</span>
                  <span className="orb-ed-relink__path">{f.path}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <div className="orb-ed-modal__buttons orb-ed-relink__buttons">
        {others.length > 0 ? (
          <>
            <button type="button" className="is-primary" onClick={() => acceptRelink(env, true)}>
              {RELINK_TEXT.all(others.length + 1)}
            </button>
            <button type="button" onClick={() => acceptRelink(env, false)}>
              {RELINK_TEXT.onlyThis}
            </button>
          </>
        ) : (
          <button type="button" className="is-primary" onClick={() => acceptRelink(env, false)}>
            {RELINK_TEXT.relink}
          </button>
        )}
        <button type="button" onClick={close}>
          {RELINK_TEXT.cancel}
        </button>
      </div>
    </Modal>
  );
}

export function EditorOverlays() {
  return (
    <>
      <ContextMenu />
      <RelinkOfferDialog />
      <LiveInputPicker />
      <DmxRecorder />
      <OscEditor />
    </>
  );
}
