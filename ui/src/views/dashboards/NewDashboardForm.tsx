import { LayoutDashboard } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { actions, DASHBOARD_SIZES, type DashboardSize } from '../../model';
import { dispatch, useDocument } from '../common/model';

export const NEW_DASHBOARD = {
  title: 'New Dashboard',
  text: 'Set up your canvas size and workspace name before placing buttons and triggers.',
  nameLabel: 'Dashboard Name',
  namePlaceholder: 'e.g. Front of House',
  sizeLabel: 'Canvas Size (Aspect Ratio)',
  submit: 'Create Workspace',
} as const;

export const SIZE_CARDS: Readonly<Record<DashboardSize, string>> = {
  '16:9': '16:9 Widescreen',
  '4:3': '4:3 Standard',
  '9:16': '9:16 Portrait',
};

/** The dashboard is not set up yet: its name and canvas size first. */
export function NewDashboardForm() {
  const config = useDocument((s) => s.doc.config);
  const [name, setName] = useState(config.name);
  const [size, setSize] = useState<string>(config.size);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === '') return;
    dispatch(actions.updateConfig, { name, size: size as DashboardSize, isInitialized: true });
  };
  return (
    <div className="orb-dash-setup" data-testid="new-dashboard">
      <form className="orb-dash-setup__card" onSubmit={submit}>
        <div className="orb-dash-setup__icon">
          <LayoutDashboard size={26} />
        </div>
        <h2 className="orb-dash-setup__title">{NEW_DASHBOARD.title}</h2>
        <p className="orb-dash-setup__text">{NEW_DASHBOARD.text}</p>
        <label className="orb-field">
          <span className="orb-field__label">{NEW_DASHBOARD.nameLabel}</span>
          <input
            className="orb-input"
            value={name}
            placeholder={NEW_DASHBOARD.namePlaceholder}
            autoFocus
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <div className="orb-field">
          <span className="orb-field__label">{NEW_DASHBOARD.sizeLabel}</span>
          <div className="orb-dash-setup__sizes" role="radiogroup" aria-label={NEW_DASHBOARD.sizeLabel}>
            {DASHBOARD_SIZES.map((s) => (
              <button
                key={s}
                type="button"
                role="radio"
                aria-checked={size === s}
                className={`orb-choice orb-dash-setup__size${size === s ? ' orb-choice--on' : ''}`}
                onClick={() => setSize(s)}
              >
                <span className={`orb-dash-setup__shape orb-dash-setup__shape--${s.replace(':', 'x')}`} />
                <span className="orb-choice__title">{SIZE_CARDS[s]}</span>
              </button>
            ))}
          </div>
        </div>
        <button type="submit" className="orb-btn orb-btn--primary orb-btn--block" disabled={name.trim() === ''}>
          {NEW_DASHBOARD.submit}
        </button>
      </form>
    </div>
  );
}
