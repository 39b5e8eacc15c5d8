import { AlertTriangle, MousePointer2, SquarePlus } from 'lucide-react';
import { useEffect, useState } from 'react';
import { actions, isTextField, windowModel } from '../../model';
import { dispatch, useDocument } from '../common/model';
import { BuilderCanvas } from './BuilderCanvas';
import { removeWidget } from './builderEdits';
import { useBuilder, type BuilderTool } from './builderStore';
import { ButtonInspector } from './ButtonInspector';
import { ScenesPanel } from './ScenesPanel';
import { REMOTE_BUTTON_CLICK, SHOW_TEXTS, usePlayShow } from './showControl';

export const SELECT_HINT = 'Select a button to set its scene, look and place.';

export const TOOLS: readonly { tool: BuilderTool; label: string }[] = [
  { tool: 'select', label: 'Select' },
  { tool: 'button', label: 'Button' },
];

/** The main window's dashboard builder. */
export function DashboardBuilder() {
  const selectedId = useBuilder((s) => s.selectedId);
  const selected = useDocument((s) => (selectedId === null ? undefined : s.doc.widgets.find((w) => w.id === selectedId)));
  const sceneDrag = useBuilder((s) => s.sceneDrag);

  // A selection whose button went away (undo, New, Open, another edit) is dropped.
  useEffect(() => {
    if (selectedId !== null && !selected) useBuilder.getState().select(null);
  }, [selectedId, selected]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Backspace' || e.defaultPrevented) return;
      const b = useBuilder.getState();
      if (b.selectedId === null || b.editingName || isTextField(e.target) || isTextField(document.activeElement)) return;
      e.preventDefault();
      removeWidget(b.selectedId);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // Remote presses start scenes here while a set-up dashboard is shown.
  useEffect(() => {
    const onRemote = (e: Event) => {
      const buttonId = (e as CustomEvent<{ buttonId?: unknown } | null>).detail?.buttonId;
      if (typeof buttonId !== 'string') return;
      const model = windowModel();
      const widget = model.documents.getState().doc.widgets.find((w) => w.id === buttonId);
      if (widget?.linkedNodeId) model.showEngine.triggerScene(widget.linkedNodeId);
    };
    window.addEventListener(REMOTE_BUTTON_CLICK, onRemote);
    return () => window.removeEventListener(REMOTE_BUTTON_CLICK, onRemote);
  }, []);

  return (
    <div className="orb-dash" data-testid="dashboard-builder">
      <ScenesPanel />
      <div className="orb-dash__main">
        <NameBar />
        <BuilderCanvas />
        <BottomBar />
      </div>
      {/* The column stays when nothing is selected, so the canvas never jumps under the pointer. */}
      {selected ? (
        <ButtonInspector key={selected.id} widget={selected} />
      ) : (
        <aside className="orb-dash__inspector orb-dash__inspector--idle" aria-hidden="true">
          <p className="orb-dash__empty">{SELECT_HINT}</p>
        </aside>
      )}
      {sceneDrag && (
        <div className="orb-dash__drag-label" style={{ left: sceneDrag.clientX, top: sceneDrag.clientY }}>
          {sceneDrag.name}
        </div>
      )}
    </div>
  );
}

/** The dashboard's name; pressing it edits it in place. */
function NameBar() {
  const name = useDocument((s) => s.doc.config.name);
  const editing = useBuilder((s) => s.editingName);
  const [typed, setTyped] = useState(name);
  const begin = () => {
    setTyped(name);
    useBuilder.getState().set({ editingName: true });
  };
  const finish = (keep: boolean) => {
    if (!useBuilder.getState().editingName) return;
    useBuilder.getState().set({ editingName: false });
    if (keep && typed.trim() !== '' && typed !== name) dispatch(actions.updateConfig, { name: typed });
  };
  return (
    <div className="orb-dash__namebar">
      <div className="orb-dash__namebar-side" />
      {editing ? (
        <input
          className="orb-input orb-dash__name-input"
          aria-label="Dashboard name"
          value={typed}
          autoFocus
          onChange={(e) => setTyped(e.target.value)}
          onBlur={() => finish(true)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') finish(true);
            if (e.key === 'Escape') finish(false);
          }}
        />
      ) : (
        <button type="button" className="orb-dash__name" data-testid="dashboard-name" onClick={begin}>
          {name}
        </button>
      )}
      <div className="orb-dash__namebar-side orb-dash__namebar-side--right">
        <StaleSnapshotNotice />
      </div>
    </div>
  );
}

/** The Play Show window plays the document as it was handed over; say so once this one has changed. */
function StaleSnapshotNotice() {
  const { open, snapshot } = usePlayShow();
  const doc = useDocument((s) => s.doc);
  if (!open || snapshot === null || snapshot === doc) return null;
  return (
    <span className="orb-dash__stale" data-testid="stale-snapshot" title={SHOW_TEXTS.staleTitle}>
      <AlertTriangle size={14} />
      {SHOW_TEXTS.stale}
    </span>
  );
}

function BottomBar() {
  const status = useBuilder((s) => s.status);
  const tool = useBuilder((s) => s.tool);
  return (
    <div className="orb-dash__bottom">
      <span className="orb-dash__status" data-testid="dashboard-status">
        {status}
      </span>
      <div className="orb-dash__tools" role="toolbar" aria-label="Tools">
        {TOOLS.map((t) => (
          <button
            key={t.tool}
            type="button"
            className={`orb-dash__tool${tool === t.tool ? ' orb-dash__tool--on' : ''}`}
            aria-pressed={tool === t.tool}
            onClick={() => useBuilder.getState().setTool(t.tool)}
          >
            {t.tool === 'select' ? <MousePointer2 size={15} /> : <SquarePlus size={15} />}
            {t.label}
          </button>
        ))}
      </div>
      <span className="orb-dash__bottom-side" />
    </div>
  );
}
