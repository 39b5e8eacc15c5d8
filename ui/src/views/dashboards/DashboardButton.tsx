import { Play } from 'lucide-react';
import { memo, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { buttonText, drawnBox } from '../../model/dashboard';
import { WIDGET_COLORS, type Widget, type WidgetColor } from '../../model/records';
import './dashboardButton.css';

/** The colour a widget is drawn in: any value that is not one of the hues draws grey. */
export function widgetHue(color: unknown): WidgetColor {
  return (WIDGET_COLORS as readonly unknown[]).includes(color) ? (color as WidgetColor) : 'zinc';
}

/** Position and size in percent of the canvas, for the style attribute. */
export function widgetStyle(w: Widget) {
  const b = drawnBox(w);
  return { left: `${b.x}%`, top: `${b.y}%`, width: `${b.width}%`, height: `${b.height}%` };
}

export interface DashboardButtonProps {
  widget: Widget;
  /** Play mode: a real button that can be pressed; edit mode: a shape to select, move and resize. */
  mode: 'play' | 'edit';
  active?: boolean;
  selected?: boolean;
  onPointerDown?: (e: ReactPointerEvent<HTMLElement>) => void;
  /** Play mode, keyboard presses (Enter or Space on a focused button). */
  onKeyPress?: (widgetId: string) => void;
  children?: ReactNode;
}

/** One dashboard button, drawn the same way in the builder and in play mode. */
export const DashboardButton = memo(function DashboardButton({ widget, mode, active = false, selected = false, onPointerDown, onKeyPress, children }: DashboardButtonProps) {
  const hue = widgetHue(widget.color);
  const linked = widget.linkedNodeId != null;
  const className = [
    'orb-dbtn',
    `orb-dbtn--${hue}`,
    `orb-dbtn--${mode}`,
    active ? 'orb-dbtn--active' : '',
    selected ? 'orb-dbtn--selected' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const content = (
    <span className="orb-dbtn__face">
      {linked && <Play className="orb-dbtn__icon" fill="currentColor" aria-hidden="true" />}
      <span className="orb-dbtn__label">{buttonText(widget)}</span>
    </span>
  );
  if (mode === 'play')
    return (
      <button
        type="button"
        className={className}
        style={widgetStyle(widget)}
        data-widget-id={widget.id}
        data-active={active}
        onPointerDown={onPointerDown}
        // Pointer presses act on the press itself; a click without a pointer is the keyboard's.
        onClick={(e) => {
          if (e.detail === 0) onKeyPress?.(widget.id);
        }}
      >
        {content}
      </button>
    );
  return (
    <div className={className} style={widgetStyle(widget)} data-widget-id={widget.id} data-selected={selected} onPointerDown={onPointerDown}>
      {content}
      {children}
    </div>
  );
});
