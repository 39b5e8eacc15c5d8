import { Check, LayoutGrid } from 'lucide-react';
import { useEffect, useState } from 'react';
import { invoke } from '../../bridge';
import { DMX_CHANNELS, dmxTarget, sendDmxFrame, targetKey, type FrameworkId } from '../../model';
import { frameworkInfo } from '../common/frameworks';
import { useDocument } from '../common/model';
import { closePatchSetup, useOverlays } from '../common/overlays';
import { AudioPage } from './AudioPage';
import { DevicePage } from './DevicePage';
import { FRAMEWORKS_PAGE, FrameworksPage } from './FrameworksPage';
import { LightingPage } from './LightingPage';
import { OscPage } from './OscPage';
import './patch.css';

export const PATCH_SETUP = { title: 'Patch Setup', confirm: 'Confirm' } as const;

type Page = 'frameworks' | FrameworkId;

/** The frame that goes dark when an output is chosen, so a newly patched rig starts from black. */
export const BLACKOUT_FRAME: readonly number[] = new Array(DMX_CHANNELS).fill(0);


/** The full-window patch setup; every change is applied at once, "Confirm" closes it. */
export function PatchSetup() {
  const enabled = useDocument((s) => s.doc.enabledCapabilities);
  const [page, setPage] = useState<Page>(() => {
    const asked = useOverlays.getState().patchPage;
    return asked !== null && enabled.includes(asked) ? asked : 'frameworks';
  });
  const lighting = useDocument((s) => s.doc.lightingConfig);
  const target = dmxTarget(lighting.output, lighting);
  const key = target ? targetKey(target) : null;

  // On opening with an output set, and on every change to another device or
  // (for a network output) another universe or destination. Its answer is
  // the output's status, shown in the slot.
  useEffect(() => {
    if (target) sendDmxFrame(invoke, target, BLACKOUT_FRAME);
  }, [key]);

  return (
    <div className="orb-patch" role="dialog" aria-modal="true" aria-label={PATCH_SETUP.title} data-testid="patch-setup">
      <aside className="orb-patch__side">
        <div className="orb-patch__side-title">{PATCH_SETUP.title}</div>
        <nav className="orb-patch__nav" aria-label={PATCH_SETUP.title}>
          <button
            type="button"
            className={`orb-patch__entry${page === 'frameworks' ? ' orb-patch__entry--on' : ''}`}
            aria-current={page === 'frameworks' ? 'page' : undefined}
            onClick={() => setPage('frameworks')}
          >
            <LayoutGrid size={16} />
            {FRAMEWORKS_PAGE.title}
          </button>
          {enabled.length > 0 && <div className="orb-patch__nav-sep" />}
          {enabled.map((id) => {
            const info = frameworkInfo(id);
            if (!info) return null;
            const Icon = info.icon;
            return (
              <button
                key={id}
                type="button"
                className={`orb-patch__entry${page === id ? ' orb-patch__entry--on' : ''}`}
                aria-current={page === id ? 'page' : undefined}
                data-testid="patch-sidebar-entry"
                onClick={() => setPage(id)}
              >
                <Icon size={16} style={{ color: info.color }} />
                {info.label}
              </button>
            );
          })}
        </nav>
      </aside>
      <div className="orb-patch__main">
        <div className="orb-patch__page orb-scroll">
          <div className="orb-patch__content">
            {page === 'frameworks' && <FrameworksPage />}
            {page === 'audio' && <AudioPage />}
            {page === 'dmx' && <LightingPage />}
            {page === 'osc' && <OscPage />}
            {(page === 'video' || page === 'midi') && <DevicePage key={page} framework={page} />}
          </div>
        </div>
        <footer className="orb-patch__foot">
          <button type="button" className="orb-btn orb-btn--primary orb-patch__confirm" onClick={closePatchSetup}>
            <Check size={16} />
            {PATCH_SETUP.confirm}
          </button>
        </footer>
      </div>
    </div>
  );
}
