import { PlayDashboard } from './dashboards/PlayDashboard';

/** The Play Show window: the dashboard in play mode fills it, without header or menus. */
export function PlayShowWindow() {
  return (
    <div className="orb-play-show" data-testid="play-show-window">
      <PlayDashboard />
    </div>
  );
}
