import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { canvasPixels, windowModel } from '../../model';
import { getShell } from '../../shell';
import { useDocument } from '../common/model';
import { useElementSize } from './BuilderCanvas';
import { DashboardButton } from './DashboardButton';
import { NewDashboardForm } from './NewDashboardForm';
import { PLAY_SHOW } from './PlayShowButton';
import './dashboard.css';

export const PLAY_OVERLAY = {
  playing: 'PLAYING',
  exit: 'Press ESC twice to exit',
  confirmExit: 'Press ESC again to stop the show',
} as const;

/** A second Escape within this time leaves play mode; one stray key press never ends a show. */
export const ESCAPE_TWICE_MS = 1500;

/** Ends the show this window plays, then closes the window. */
async function leavePlayMode(): Promise<void> {
  windowModel().showEngine.stopShow();
  const shell = getShell();
  if (shell.kind === 'desktop') {
    await shell.windows.close(PLAY_SHOW.label).catch((err: unknown) => console.error(PLAY_SHOW.closeFailed, err));
  } else {
    window.close();
  }
}

function useActiveScenes(): ReadonlySet<string> {
  const engine = windowModel().showEngine;
  const runs = useSyncExternalStore(
    (listener) => engine.subscribe(listener),
    () => engine.activeRuns,
  );
  const last = useRef<{ runs: typeof runs; scenes: Set<string> } | null>(null);
  if (!last.current || last.current.runs !== runs) last.current = { runs, scenes: new Set(runs.map((r) => r.sceneId)) };
  return last.current.scenes;
}

/** A press starts a further run of the button's scene (found by the button's id, so the handlers never change). */
function trigger(widgetId: string | undefined): void {
  const model = windowModel();
  const widget = model.documents.getState().doc.widgets.find((w) => w.id === widgetId);
  if (widget?.linkedNodeId) model.showEngine.triggerScene(widget.linkedNodeId);
}
const pressButton = (e: React.PointerEvent<HTMLElement>) => {
  if (e.button === 0) trigger(e.currentTarget.dataset.widgetId);
};
const keyPress = (widgetId: string) => trigger(widgetId);

/** The Play Show window: the dashboard alone, centred on black; each press starts a further run of its scene. */
export function PlayDashboard() {
  const rootRef = useRef<HTMLDivElement>(null);
  const room = useElementSize(rootRef);
  const config = useDocument((s) => s.doc.config);
  const widgets = useDocument((s) => s.doc.widgets);
  const active = useActiveScenes();
  const [armedAt, setArmedAt] = useState<number | null>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.repeat) return;
      e.preventDefault();
      const now = performance.now();
      if (armedAt !== null && now - armedAt <= ESCAPE_TWICE_MS) {
        setArmedAt(null);
        void leavePlayMode();
      } else {
        setArmedAt(now);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [armedAt]);

  useEffect(() => {
    if (armedAt === null) return;
    const timer = setTimeout(() => setArmedAt(null), ESCAPE_TWICE_MS);
    return () => clearTimeout(timer);
  }, [armedAt]);

  if (!config.isInitialized) return <NewDashboardForm />;
  const px = canvasPixels(config.size, room, room.height, true);
  return (
    <div ref={rootRef} className="orb-play" data-testid="play-dashboard">
      <div className={`orb-play__overlay${armedAt !== null ? ' orb-play__overlay--armed' : ''}`} data-testid="play-overlay">
        <span className="orb-play__badge">
          <span className="orb-play__dot" />
          {PLAY_OVERLAY.playing}
        </span>
        <span className="orb-play__name">{config.name}</span>
        <span className="orb-play__hint">{armedAt !== null ? PLAY_OVERLAY.confirmExit : PLAY_OVERLAY.exit}</span>
      </div>
      <div className="orb-play__canvas" data-testid="play-canvas" style={{ width: px.width, height: px.height }}>
        {widgets.map((w) => (
          <DashboardButton
            key={w.id}
            widget={w}
            mode="play"
            active={w.linkedNodeId != null && active.has(w.linkedNodeId)}
            onPointerDown={pressButton}
            onKeyPress={keyPress}
          />
        ))}
      </div>
    </div>
  );
}
