import { actions, type FrameworkId } from '../../model';
import { FRAMEWORKS } from '../common/frameworks';
import { dispatch, useDocument } from '../common/model';
import { PageHead } from './PageHead';

export const FRAMEWORKS_PAGE = {
  title: 'Show Frameworks',
  text: "Select the frameworks you will use in this project. Your Scenes will adapt based on what's enabled here.",
} as const;

/** Toggles a framework: enabling appends it, disabling removes it; its routing stays. */
export function toggleFramework(framework: FrameworkId, enabled: readonly FrameworkId[]): void {
  dispatch(actions.setCapabilityEnabled, { framework, enabled: !enabled.includes(framework) });
}

export function FrameworksPage() {
  const enabled = useDocument((s) => s.doc.enabledCapabilities);
  return (
    <>
      <PageHead title={FRAMEWORKS_PAGE.title} text={FRAMEWORKS_PAGE.text} />
      <div className="orb-fwcards">
        {FRAMEWORKS.map((f) => {
          const on = enabled.includes(f.id);
          const Icon = f.icon;
          return (
            <button
              key={f.id}
              type="button"
              className={`orb-fwcard${on ? ' orb-fwcard--on' : ''}`}
              style={{ ['--fw-color' as string]: f.color }}
              aria-pressed={on}
              data-framework={f.id}
              onClick={() => toggleFramework(f.id, enabled)}
            >
              <span className="orb-fwcard__icon">
                <Icon size={22} />
              </span>
              <span className="orb-fwcard__label">{f.label}</span>
              <span className="orb-fwcard__text">{f.description}</span>
              {on && <span className="orb-dot orb-fwcard__dot" />}
            </button>
          );
        })}
      </div>
    </>
  );
}
