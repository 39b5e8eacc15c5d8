import { LayoutDashboard } from 'lucide-react';

export const DASHBOARDS_PLACEHOLDER = 'The dashboard builder comes here.';

/** The Dashboards view; its builder is not here yet. */
export function DashboardsView() {
  return (
    <div className="orb-placeholder" data-testid="dashboards-view">
      <LayoutDashboard size={40} strokeWidth={1.4} />
      <span>{DASHBOARDS_PLACEHOLDER}</span>
    </div>
  );
}
