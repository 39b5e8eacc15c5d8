// What the builder's gestures do to the document. Each edit goes through a
// named action of the model; the geometry rules live in model/dashboard.ts.
import { actions, findScene, pointerPercent, rectangleButton, sceneButton, windowModel, type Point } from '../../model';
import { dispatch } from '../common/model';
import { BUILDER_STATUS, useBuilder, type SceneDrag } from './builderStore';

export const CANVAS_TEST_ID = 'dashboard-canvas';


/** The drawn canvas of the builder, when it is shown. */
export function builderCanvas(): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-testid="${CANVAS_TEST_ID}"]`);
}

/** A point of the screen in percent of the canvas, clamped to it. */
export function canvasPoint(canvas: Element, clientX: number, clientY: number): Point {
  return pointerPercent(clientX, clientY, canvas.getBoundingClientRect());
}

/**
 * A scene dropped: on a button it relinks and renames that button; elsewhere
 * on the canvas it becomes a new emerald button with its corner at the
 * pointer; outside the canvas nothing happens.
 */
export function dropScene(drag: SceneDrag, clientX: number, clientY: number): void {
  const canvas = builderCanvas();
  if (!canvas) return;
  const under = document.elementFromPoint(clientX, clientY);
  const onButton = under?.closest<HTMLElement>('[data-widget-id]');
  const builder = useBuilder.getState();
  if (onButton && canvas.contains(onButton)) {
    const id = onButton.dataset.widgetId!;
    dispatch(actions.updateWidget, { id, fields: { linkedNodeId: drag.sceneId, label: drag.name } });
    builder.setStatus(BUILDER_STATUS.linked);
    return;
  }
  const r = canvas.getBoundingClientRect();
  if (clientX < r.left || clientX > r.right || clientY < r.top || clientY > r.bottom) return;
  const widget = sceneButton({ id: drag.sceneId, name: drag.name }, canvasPoint(canvas, clientX, clientY));
  dispatch(actions.addWidget, widget);
  builder.select(widget.id);
  builder.setStatus(BUILDER_STATUS.created);
}

/** A rectangle drawn with the Button tool: a button when it is big enough; the tool returns to Select either way. */
export function finishRectangle(from: Point, to: Point): void {
  const widget = rectangleButton(from, to);
  const builder = useBuilder.getState();
  if (widget) {
    dispatch(actions.addWidget, widget);
    builder.setTool('select');
    builder.select(widget.id);
  } else {
    builder.setTool('select');
  }
}

export function removeWidget(id: string): void {
  dispatch(actions.removeWidget, { id });
  if (useBuilder.getState().selectedId === id) useBuilder.getState().select(null);
}

/** The inspector's scene choice: the link changes, the label stays. */
export function linkScene(id: string, sceneId: string | null): void {
  const doc = windowModel().documents.getState().doc;
  if (sceneId !== null && !findScene(doc, sceneId)) return;
  dispatch(actions.updateWidget, { id, fields: { linkedNodeId: sceneId } });
}
