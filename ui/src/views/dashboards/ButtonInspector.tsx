import { X } from 'lucide-react';
import { actions, allScenes, canvasPercent, DEFAULT_WIDGET_SIZE, type Widget, type WidgetColor } from '../../model';
import { dispatch, useDocument } from '../common/model';
import { TypedNumberField } from '../common/TypedNumberField';
import { linkScene } from './builderEdits';
import { useBuilder } from './builderStore';
import { widgetHue } from './DashboardButton';
import { TriggerSettings } from './TriggerSettings';

export const INSPECTOR = {
  title: 'Inspector',
  trigger: 'Action Trigger',
  noScene: '-- No Scene Linked --',
  appearance: 'Appearance',
  label: 'Label',
  labelPlaceholder: 'Button Text',
  color: 'Color Variant',
  layout: 'Layout',
} as const;

export const COLOR_CHOICES: readonly { value: WidgetColor; label: string }[] = [
  { value: 'emerald', label: 'Emerald' },
  { value: 'cyan', label: 'Cyan' },
  { value: 'amber', label: 'Amber' },
  { value: 'rose', label: 'Rose' },
  { value: 'purple', label: 'Purple' },
  { value: 'zinc', label: 'Gray' },
];

const LAYOUT_FIELDS = [
  { key: 'x', label: 'X (%)' },
  { key: 'y', label: 'Y (%)' },
  { key: 'width', label: 'W (%)' },
  { key: 'height', label: 'H (%)' },
] as const;
type LayoutKey = (typeof LAYOUT_FIELDS)[number]['key'];

const NO_SCENE = '';

/** The selected button's link, label, colour and geometry; every change is stored at once. */
export function ButtonInspector({ widget }: { widget: Widget }) {
  const scenes = useDocument((s) => s.doc.lists);
  const update = (fields: Partial<Omit<Widget, 'id'>>) => dispatch(actions.updateWidget, { id: widget.id, fields });
  // An absent colour shows as Emerald; an unknown one is drawn grey and shown as Gray.
  const color = widget.color === undefined ? 'emerald' : widgetHue(widget.color);
  return (
    <aside className="orb-dash__inspector" data-testid="button-inspector">
      <div className="orb-dash__panel-head">
        <span>{INSPECTOR.title}</span>
        <button type="button" className="orb-icon-btn orb-icon-btn--sm" aria-label="Close" onClick={() => useBuilder.getState().select(null)}>
          <X size={14} />
        </button>
      </div>
      <div className="orb-dash__inspector-body orb-scroll">
        <section className="orb-dash__section">
          <h3 className="orb-dash__section-title">{INSPECTOR.trigger}</h3>
          <select
            className="orb-input"
            aria-label={INSPECTOR.trigger}
            value={widget.linkedNodeId ?? NO_SCENE}
            onChange={(e) => linkScene(widget.id, e.target.value === NO_SCENE ? null : e.target.value)}
          >
            <option value={NO_SCENE}>{INSPECTOR.noScene}</option>
            {allScenes({ lists: scenes }).map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </section>
        <TriggerSettings widget={widget} />
        <section className="orb-dash__section">
          <h3 className="orb-dash__section-title">{INSPECTOR.appearance}</h3>
          <label className="orb-field">
            <span className="orb-field__label">{INSPECTOR.label}</span>
            <input
              className="orb-input"
              value={widget.label ?? ''}
              placeholder={INSPECTOR.labelPlaceholder}
              onChange={(e) => update({ label: e.target.value })}
            />
          </label>
          <label className="orb-field">
            <span className="orb-field__label">{INSPECTOR.color}</span>
            <select className="orb-input" value={color} onChange={(e) => update({ color: e.target.value as WidgetColor })}>
              {COLOR_CHOICES.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
        </section>
        <section className="orb-dash__section">
          <h3 className="orb-dash__section-title">{INSPECTOR.layout}</h3>
          <div className="orb-dash__layout">
            {LAYOUT_FIELDS.map((f) => (
              <LayoutField key={f.key} widget={widget} field={f.key} label={f.label} />
            ))}
          </div>
        </section>
      </div>
    </aside>
  );
}

function storedValue(widget: Widget, key: LayoutKey): number {
  const v = widget[key];
  if (typeof v === 'number') return v;
  return key === 'width' || key === 'height' ? DEFAULT_WIDGET_SIZE : 0;
}

/**
 * A number field that shows the value rounded to a whole number, and while
 * focused what is typed; every number typed is stored as it is, without limits.
 */
function LayoutField({ widget, field, label }: { widget: Widget; field: LayoutKey; label: string }) {
  return (
    <TypedNumberField
      label={label}
      shown={String(Math.round(storedValue(widget, field)))}
      read={(text) => {
        const n = text.trim() === '' ? Number.NaN : Number(text);
        return Number.isFinite(n) ? n : null;
      }}
      onStore={(n) => dispatch(actions.updateWidget, { id: widget.id, fields: { [field]: canvasPercent(n) } })}
    />
  );
}
