import { Check, ChevronRight, Magnet, Terminal } from 'lucide-react';
import { useCallback, useState } from 'react';
import { actions, type SnappingKey } from '../../model';
import { dispatch, useDocument } from '../common/model';
import { MenuBarSlot } from './MenuBarSlot';
import { openConsole } from '../common/overlays';

export const VIEW_MENU = {
  button: 'View',
  console: 'Diagnostics Console...',
  snapping: 'Snapping',
} as const;

export const SNAPPING_GROUPS: readonly { heading: string; rows: readonly { label: string; flag: SnappingKey }[] }[] = [
  {
    heading: 'Timeline Editor',
    rows: [
      { label: 'Snap To Time', flag: 'time' },
      { label: 'Snap To Same', flag: 'same' },
      { label: 'Snap To Others', flag: 'others' },
      { label: 'Snap To Playhead', flag: 'playhead' },
    ],
  },
  {
    heading: 'Dashboard Editor',
    rows: [
      { label: 'Snap To Grid', flag: 'dashboardGrid' },
      { label: 'Snap To Others', flag: 'dashboardOthers' },
      { label: 'Snap To Borders', flag: 'dashboardBorders' },
    ],
  },
];

export function ViewMenu() {
  const [open, setOpen] = useState(false);
  const [snapOpen, setSnapOpen] = useState(false);
  const setMenuOpen = useCallback((next: boolean) => {
    setOpen(next);
    if (!next) setSnapOpen(false);
  }, []);
  const close = () => setMenuOpen(false);

  return (
    <MenuBarSlot title={VIEW_MENU.button} open={open} setOpen={setMenuOpen}>
      <button
        type="button"
        role="menuitem"
        className="orb-menu__item"
        onClick={() => {
          close();
          openConsole();
        }}
      >
        <Terminal size={15} />
        <span className="orb-menu__label">{VIEW_MENU.console}</span>
      </button>
      <div className="orb-menu__sep" role="separator" />
      <div className="orb-submenu" onPointerEnter={() => setSnapOpen(true)} onPointerLeave={() => setSnapOpen(false)}>
        <div
          role="menuitem"
          aria-haspopup="menu"
          aria-expanded={snapOpen}
          className={`orb-menu__item${snapOpen ? ' orb-menu__item--open' : ''}`}
        >
          <Magnet size={15} />
          <span className="orb-menu__label">{VIEW_MENU.snapping}</span>
          <ChevronRight size={14} />
        </div>
        {snapOpen && <SnappingSubmenu />}
      </div>
    </MenuBarSlot>
  );
}

function SnappingSubmenu() {
  const snapping = useDocument((s) => s.doc.snappingConfig);
  const toggle = (flag: SnappingKey) => dispatch(actions.setSnappingConfig, { [flag]: snapping[flag] !== true });
  return (
    <div className="orb-menu orb-submenu__menu" role="menu" aria-label={VIEW_MENU.snapping}>
      {SNAPPING_GROUPS.map((group, g) => (
        <div key={group.heading} role="group" aria-label={group.heading}>
          {g > 0 && <div className="orb-menu__sep" role="separator" />}
          <div className="orb-menu__heading">{group.heading}</div>
          {group.rows.map((row) => {
            const on = snapping[row.flag] === true;
            return (
              <button
                key={row.flag}
                type="button"
                role="menuitemcheckbox"
                aria-checked={on}
                className="orb-menu__item"
                data-flag={row.flag}
                onClick={() => toggle(row.flag)}
              >
                <span className="orb-menu__check">{on && <Check size={14} />}</span>
                <span className="orb-menu__label">{row.label}</span>
              </button>
            );
          })}
        </div>
      ))}
    </div>
  );
}
