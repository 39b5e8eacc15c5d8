import { memo, useLayoutEffect, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { DMX_CHANNELS } from '../../model';

export const cellTip = (channel: number, value: number) => `CH ${channel + 1}: ${value}`;

interface Props {
  values: Uint8Array;
  focus: number;
  selected: ReadonlySet<number>;
  included: ReadonlySet<number>;
  onPress(channel: number, keys: { shift: boolean; toggle: boolean }): void;
  onMenu(channel: number, x: number, y: number): void;
}

/**
 * The 512 channels, 32 to a row. The cells and their marks are React's; the
 * values change 44 times a second and are written straight into the cells
 * that changed, after every render of the dialog.
 */
export function MonitorGrid({ values, focus, selected, included, onPress, onMenu }: Props) {
  const grid = useRef<HTMLDivElement>(null);
  const shown = useRef(new Int16Array(DMX_CHANNELS).fill(-1));
  useLayoutEffect(() => {
    const cells = grid.current?.children;
    if (!cells) return;
    for (let ch = 0; ch < DMX_CHANNELS; ch++) {
      const v = values[ch];
      if (shown.current[ch] === v) continue;
      shown.current[ch] = v;
      const cell = cells[ch] as HTMLElement;
      cell.style.setProperty('--level', String(v / 255));
      cell.classList.toggle('is-bright', v > 128);
      cell.title = cellTip(ch, v);
      (cell.lastChild as HTMLElement).textContent = String(v);
    }
  });
  return <Cells gridRef={grid} focus={focus} selected={selected} included={included} onPress={onPress} onMenu={onMenu} />;
}

const Cells = memo(function Cells({
  gridRef,
  focus,
  selected,
  included,
  onPress,
  onMenu,
}: Omit<Props, 'values'> & { gridRef: React.RefObject<HTMLDivElement | null> }) {
  const cells = [];
  for (let ch = 0; ch < DMX_CHANNELS; ch++) {
    const marks = `${ch === focus ? ' is-focus' : ''}${selected.has(ch) ? ' is-selected' : ''}${included.has(ch) ? ' is-included' : ''}`;
    cells.push(
      <div
        key={ch}
        className={`orb-rec-cell${marks}`}
        data-channel={ch}
        onClick={(e: ReactMouseEvent) => onPress(ch, { shift: e.shiftKey, toggle: e.ctrlKey || e.metaKey })}
        onContextMenu={(e: ReactMouseEvent) => {
          e.preventDefault();
          onMenu(ch, e.clientX, e.clientY);
        }}
      >
        <span className="orb-rec-cell__ch">{ch + 1}</span>
        <span className="orb-rec-cell__v">0</span>
      </div>,
    );
  }
  return (
    <div ref={gridRef} className="orb-rec__grid" data-testid="monitor-grid">
      {cells}
    </div>
  );
});
