import { useSyncExternalStore } from 'react';
import { connectionState, subscribeConnection } from '../../bridge';
import './connectionBanner.css';

export const CONNECTION_TEXTS = {
  lost: 'The connection to the core is lost. Nothing you do here reaches sound, lights or files until it is back.',
  retrying: 'Trying to reconnect…',
} as const;

/**
 * Across the top of the window while the page cannot reach the core (browser
 * mode: the core stopped or the socket dropped), so commands are not taken
 * for done when they cannot run. The window moves down below it, so nothing
 * is covered. It goes once the connection opens again.
 */
export function ConnectionBanner() {
  const state = useSyncExternalStore(subscribeConnection, connectionState);
  if (state !== 'lost') return null;
  return (
    <div className="orb-connection-lost" role="alert" data-testid="connection-lost">
      <strong>{CONNECTION_TEXTS.lost}</strong> <span>{CONNECTION_TEXTS.retrying}</span>
    </div>
  );
}
