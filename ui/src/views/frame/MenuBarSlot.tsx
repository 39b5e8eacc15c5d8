// One menu of the page's menu bar: its button, and the menu while open
// (closed again by a press outside it).
import { ChevronDown } from 'lucide-react';
import { useCallback, useRef, type ReactNode } from 'react';
import { useOutsidePress } from '../common/useOutsidePress';

export interface MenuBarSlotProps {
  title: string;
  open: boolean;
  setOpen: (open: boolean) => void;
  children: ReactNode;
}

export function MenuBarSlot({ title, open, setOpen, children }: MenuBarSlotProps) {
  const ref = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), [setOpen]);
  useOutsidePress(ref, open, close);
  return (
    <div className="orb-menubar__slot" ref={ref}>
      <button
        type="button"
        className={`orb-menubar__button${open ? ' orb-menubar__button--open' : ''}`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {title}
        <ChevronDown size={14} />
      </button>
      {open && (
        <div className="orb-menu orb-menubar__menu" role="menu" aria-label={title}>
          {children}
        </div>
      )}
    </div>
  );
}
