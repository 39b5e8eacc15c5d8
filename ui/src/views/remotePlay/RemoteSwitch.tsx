// The header's remote switch: a click turns remote play on or off; the caret
// beside it opens the remote settings panel.
import { ChevronDown, Smartphone } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';
import { remoteLink, type RemoteLink, type RemoteLinkState } from '../../model';
import { useOutsidePress } from '../common/useOutsidePress';
import { RemotePanel } from './RemotePanel';
import { useRemote } from './useRemote';
import './remote.css';

export const REMOTE_SWITCH = {
  on: 'Remote On',
  off: 'Remote Off',
  enable: 'Enable Remote Play',
  statusPrefix: 'Remote Play is ',
  settings: 'Remote Play settings',
} as const;

/** green: on and online; blue: on and not online; grey: off. */
export function switchLook(s: Pick<RemoteLinkState, 'enabled' | 'status'>): 'green' | 'blue' | 'grey' {
  if (!s.enabled) return 'grey';
  return s.status === 'online' ? 'green' : 'blue';
}

/** The switch, when this window has a remote link (the main window). */
export function RemoteSwitch() {
  const link = remoteLink();
  return link ? <RemoteSwitchFor link={link} /> : null;
}

function RemoteSwitchFor({ link }: { link: RemoteLink }) {
  const enabled = useRemote(link, (s) => s.enabled);
  const status = useRemote(link, (s) => s.status);
  const [panelOpen, setPanelOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setPanelOpen(false), []);
  useOutsidePress(ref, panelOpen, close);
  const look = switchLook({ enabled, status });
  return (
    <div className={`orb-remote orb-remote--${look}`} ref={ref} data-testid="remote-switch" data-look={look} data-status={status}>
      <button
        type="button"
        className="orb-remote__toggle"
        title={enabled ? `${REMOTE_SWITCH.statusPrefix}${status}` : REMOTE_SWITCH.enable}
        aria-pressed={enabled}
        onClick={() => link.toggle()}
      >
        <span className="orb-remote__dot" aria-hidden="true" />
        <Smartphone size={14} aria-hidden="true" />
        {enabled ? REMOTE_SWITCH.on : REMOTE_SWITCH.off}
      </button>
      <button
        type="button"
        className="orb-remote__caret"
        title={REMOTE_SWITCH.settings}
        aria-label={REMOTE_SWITCH.settings}
        aria-haspopup="dialog"
        aria-expanded={panelOpen}
        onClick={() => setPanelOpen(!panelOpen)}
      >
        <ChevronDown size={14} />
      </button>
      {panelOpen && <RemotePanel link={link} />}
    </div>
  );
}
