export const PLAY_SHOW_TITLE = 'Play Show';

/** The Play Show window: the dashboard in play mode fills it, without header or menus. */
export function PlayShowWindow() {
  return (
    <div className="orb-play-show" data-testid="play-show-window">
      <span className="orb-play-show__idle">{PLAY_SHOW_TITLE}</span>
    </div>
  );
}
