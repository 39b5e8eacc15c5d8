import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  actions,
  canvasPercent,
  canvasPixels,
  dashboardSnapping,
  snapMove,
  snapResize,
  widgetBox,
  windowModel,
  type Box,
  type Point,
} from '../../model';
import { dispatch, useDocument } from '../common/model';
import { useBuilder, ZOOM_PER_WHEEL } from './builderStore';
import { CANVAS_TEST_ID, canvasPoint, finishRectangle } from './builderEdits';
import { DashboardButton } from './DashboardButton';

/** Room left around the canvas inside its area, in pixels. */
const AREA_PADDING = 32;

type Interaction =
  | { kind: 'move' | 'resize'; id: string; start: Point; box: Box; others: Box[]; endGesture: () => void }
  | { kind: 'pan'; startX: number; startY: number; pan: Point }
  | { kind: 'rect'; from: Point };

/** The size of an element, kept up to date. */
export function useElementSize(ref: React.RefObject<HTMLElement | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const read = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    read();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(read);
    observer?.observe(el);
    window.addEventListener('resize', read);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', read);
    };
  }, [ref]);
  return size;
}

/** The builder's canvas: the grid, the buttons, the guides, and every pointer gesture on them. */
export function BuilderCanvas() {
  const areaRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const interaction = useRef<Interaction | null>(null);
  const area = useElementSize(areaRef);
  const size = useDocument((s) => s.doc.config.size);
  const widgets = useDocument((s) => s.doc.widgets);
  const tool = useBuilder((s) => s.tool);
  const zoom = useBuilder((s) => s.zoom);
  const pan = useBuilder((s) => s.pan);
  const selectedId = useBuilder((s) => s.selectedId);
  const guides = useBuilder((s) => s.guides);
  const rect = useBuilder((s) => s.rect);
  const px = canvasPixels(size, { width: area.width - 2 * AREA_PADDING, height: area.height - 2 * AREA_PADDING }, window.innerHeight);

  // Wheel: Ctrl/Cmd zooms, otherwise the view pans against the wheel. Not
  // passive, so the page itself neither scrolls nor zooms.
  useEffect(() => {
    const el = areaRef.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const b = useBuilder.getState();
      if (e.ctrlKey || e.metaKey) b.setZoom(b.zoom - ZOOM_PER_WHEEL * e.deltaY);
      else b.setPan({ x: b.pan.x - e.deltaX, y: b.pan.y - e.deltaY });
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    const canvas = canvasRef.current;
    if (!canvas || interaction.current) return;
    const target = e.target as Element;
    const onWidget = target.closest<HTMLElement>('[data-widget-id]');
    const b = useBuilder.getState();
    // Leaving a text field: its change is stored on blur, before the gesture.
    if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) document.activeElement.blur();

    if (e.button === 1 || (e.button === 0 && e.shiftKey && !onWidget)) {
      interaction.current = { kind: 'pan', startX: e.clientX, startY: e.clientY, pan: b.pan };
    } else if (e.button !== 0) {
      return;
    } else if (onWidget) {
      const id = onWidget.dataset.widgetId!;
      b.select(id);
      const doc = windowModel().documents.getState().doc;
      const widget = doc.widgets.find((w) => w.id === id);
      if (b.tool === 'select' && widget) {
        interaction.current = {
          kind: target.closest('.orb-dbtn__handle') ? 'resize' : 'move',
          id,
          start: canvasPoint(canvas, e.clientX, e.clientY),
          box: widgetBox(widget),
          others: doc.widgets.filter((w) => w.id !== id).map(widgetBox),
          // A whole drag is one undo step.
          endGesture: windowModel().documents.getState().beginGesture(),
        };
      }
    } else {
      b.select(null);
      if (b.tool === 'button' && canvas.contains(target)) {
        const from = canvasPoint(canvas, e.clientX, e.clientY);
        interaction.current = { kind: 'rect', from };
        b.set({ rect: { from, to: from } });
      }
    }
    if (interaction.current) {
      e.preventDefault();
      e.currentTarget.setPointerCapture(e.pointerId);
    }
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    const now = interaction.current;
    const canvas = canvasRef.current;
    if (!now || !canvas) return;
    const b = useBuilder.getState();
    if (now.kind === 'pan') {
      b.setPan({ x: now.pan.x + e.clientX - now.startX, y: now.pan.y + e.clientY - now.startY });
      return;
    }
    const at = canvasPoint(canvas, e.clientX, e.clientY);
    if (now.kind === 'rect') {
      b.set({ rect: { from: now.from, to: at } });
      return;
    }
    const flags = dashboardSnapping(windowModel().documents.getState().doc.snappingConfig);
    const dx = at.x - now.start.x;
    const dy = at.y - now.start.y;
    if (now.kind === 'move') {
      const { x, y, guides: g } = snapMove(now.box, dx, dy, now.others, flags);
      dispatch(actions.updateWidget, { id: now.id, fields: { x: canvasPercent(x), y: canvasPercent(y) } });
      b.set({ guides: g });
    } else {
      const { width, height, guides: g } = snapResize(now.box, dx, dy, now.others, flags);
      dispatch(actions.updateWidget, { id: now.id, fields: { width: canvasPercent(width), height: canvasPercent(height) } });
      b.set({ guides: g });
    }
  };

  const endGesture = (e: ReactPointerEvent<HTMLDivElement>) => {
    const now = interaction.current;
    if (!now) return;
    interaction.current = null;
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    const b = useBuilder.getState();
    if (now.kind === 'move' || now.kind === 'resize') now.endGesture();
    if (now.kind === 'rect') {
      const canvas = canvasRef.current;
      const to = canvas ? canvasPoint(canvas, e.clientX, e.clientY) : now.from;
      b.set({ rect: null });
      if (e.type === 'pointerup') finishRectangle(now.from, to);
      else b.setTool('select');
    }
    b.set({ guides: [] });
  };

  return (
    <div
      ref={areaRef}
      className={`orb-dash__area${tool === 'button' ? ' orb-dash__area--draw' : ''}`}
      data-testid="dashboard-area"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endGesture}
      onPointerCancel={endGesture}
      onAuxClick={(e) => e.preventDefault()}
    >
      <div
        ref={canvasRef}
        className="orb-dash__canvas"
        data-testid={CANVAS_TEST_ID}
        data-size={size}
        style={{ width: px.width, height: px.height, transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})` }}
      >
        <div className="orb-dash__grid" />
        {widgets.map((w) =>
          w.id === selectedId ? null : <DashboardButton key={w.id} widget={w} mode="edit" />,
        )}
        {/* The selected button is drawn last, above the others. */}
        {widgets.map((w) =>
          w.id === selectedId ? (
            <DashboardButton key={w.id} widget={w} mode="edit" selected>
              <span className="orb-dbtn__handle" data-testid="resize-handle" />
            </DashboardButton>
          ) : null,
        )}
        {guides.map((g, i) => (
          <div
            key={`${g.axis}-${g.value}-${i}`}
            className={`orb-dash__guide orb-dash__guide--${g.axis}`}
            style={g.axis === 'x' ? { left: `${g.value}%` } : { top: `${g.value}%` }}
          />
        ))}
        {rect && (
          <div
            className="orb-dash__rect"
            style={{
              left: `${Math.min(rect.from.x, rect.to.x)}%`,
              top: `${Math.min(rect.from.y, rect.to.y)}%`,
              width: `${Math.abs(rect.to.x - rect.from.x)}%`,
              height: `${Math.abs(rect.to.y - rect.from.y)}%`,
            }}
          />
        )}
      </div>
    </div>
  );
}

