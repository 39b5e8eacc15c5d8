import { Clapperboard, LayoutDashboard } from 'lucide-react';
import { PlayShowButton } from '../dashboards/PlayShowButton';
import { useNavigation } from '../navigation';
import { showDashboards, showScenes } from '../common/scenes';

export const VIEW_SWITCH = { scenes: 'Scenes', dashboards: 'Dashboards' } as const;

/** The view switch and, at its right, the Play Show button. */
export function NavBar() {
  const view = useNavigation((s) => s.view);
  const onDashboards = view === 'dashboards';
  return (
    <div className="orb-navbar">
      <div className="orb-switch" role="tablist" aria-label="View">
        <button type="button" role="tab" aria-selected={!onDashboards} className="orb-switch__option" onClick={showScenes}>
          <Clapperboard size={15} />
          {VIEW_SWITCH.scenes}
        </button>
        <button type="button" role="tab" aria-selected={onDashboards} className="orb-switch__option" onClick={showDashboards}>
          <LayoutDashboard size={15} />
          {VIEW_SWITCH.dashboards}
        </button>
      </div>
      <PlayShowButton />
    </div>
  );
}
