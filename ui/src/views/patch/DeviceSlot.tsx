import { Check, ChevronDown, X } from 'lucide-react';
import { useCallback, useRef, type ReactNode } from 'react';
import type { Device, DeviceId } from '../../model';
import { useOutsidePress } from '../common/useOutsidePress';
import { shownDevice } from './slots';

export const SLOT_TEXT = {
  none: 'None selected',
  noHardware: 'No compatible hardware found.',
  disconnect: 'Disconnect',
  disconnectDevice: 'Disconnect Device',
} as const;

export interface DeviceSlotProps {
  /** Test and accessibility name of the slot. */
  name: string;
  badge?: ReactNode;
  value: DeviceId | null;
  /** Every device this slot could hold. */
  candidates: readonly Device[];
  /** The candidates left after the page's exclusion rule. */
  rows: readonly Device[];
  /** The text of the row that empties the slot, or null when none is offered. */
  emptyRow: string | null;
  open: boolean;
  onToggle(): void;
  onChoose(id: DeviceId | null): void;
  /** Extra controls after the button (a remove button). */
  after?: ReactNode;
}

/** A device picker: the chosen device's name, or "None selected" when it is not among the candidates. */
export function DeviceSlot({ name, badge, value, candidates, rows, emptyRow, open, onToggle, onChoose, after }: DeviceSlotProps) {
  const device = shownDevice(candidates, value);
  const ref = useRef<HTMLDivElement>(null);
  const closeIfOpen = useCallback(() => {
    if (open) onToggle();
  }, [open, onToggle]);
  useOutsidePress(ref, open, closeIfOpen);

  return (
    <div className="orb-slot" data-testid="device-slot" data-slot={name} ref={ref}>
      {badge !== undefined && <span className="orb-slot__badge">{badge}</span>}
      <div className="orb-slot__picker">
        <button
          type="button"
          className={`orb-slot__button${open ? ' orb-slot__button--open' : ''}`}
          aria-label={name}
          aria-haspopup="listbox"
          aria-expanded={open}
          onClick={onToggle}
        >
          {device ? <span className="orb-dot" /> : null}
          <span className={`orb-slot__value${device ? '' : ' orb-slot__value--none'}`}>{device ? device.name : SLOT_TEXT.none}</span>
          <ChevronDown size={14} className="orb-slot__chevron" />
        </button>
        {open && (
          <div className="orb-menu orb-slot__menu" role="listbox" aria-label={name}>
            {candidates.length === 0 ? (
              <div className="orb-slot__nothing">{SLOT_TEXT.noHardware}</div>
            ) : (
              rows.map((d) => {
                const own = d.id === value;
                return (
                  <button
                    key={d.id}
                    type="button"
                    role="option"
                    aria-selected={own}
                    className={`orb-menu__item${own ? ' orb-slot__row--own' : ''}`}
                    onClick={() => onChoose(d.id)}
                  >
                    <span className="orb-menu__label">{d.name}</span>
                    {own && <Check size={14} className="orb-slot__check" />}
                  </button>
                );
              })
            )}
            {emptyRow !== null && (
              <>
                {candidates.length > 0 && <div className="orb-menu__sep" role="separator" />}
                <button type="button" role="option" aria-selected={false} className="orb-menu__item orb-menu__item--danger" onClick={() => onChoose(null)}>
                  <span className="orb-menu__label">{emptyRow}</span>
                </button>
              </>
            )}
          </div>
        )}
      </div>
      {after}
    </div>
  );
}

/** The button after a slot that can be taken away. */
export function SlotRemove({ label, onRemove }: { label: string; onRemove(): void }) {
  return (
    <button type="button" className="orb-icon-btn orb-slot__remove" title={label} aria-label={label} onClick={onRemove}>
      <X size={15} />
    </button>
  );
}

/** Keeps a slot that cannot be taken away in line with those that can. */
export const SlotRemoveSpace = () => <span className="orb-slot__remove" aria-hidden="true" />;
