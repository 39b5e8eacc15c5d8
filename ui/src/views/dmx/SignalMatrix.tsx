import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { cueLevelsAt, DMX_CHANNELS, type Cue, type DmxSequenceMedia, type DmxStaticMedia, type MediaItem } from '../../model';
import { dmxDataNotes } from './dmxDataNotes';
import './dmx.css';

export const SIGNAL_MATRIX = {
  channel: 'Channel ',
  none: '-',
  value: 'DMX Value',
  inactive: ' (Inactive)',
} as const;

const cellTitle = (channel: number, active: boolean, value: number) =>
  active ? `${SIGNAL_MATRIX.channel}${channel + 1}: ${Math.round(value)}` : `${SIGNAL_MATRIX.channel}${channel + 1}${SIGNAL_MATRIX.inactive}`;

export interface SignalMatrixProps {
  cue: Cue;
  item: DmxStaticMedia | DmxSequenceMedia;
  /** The playhead now, and a way to hear where it goes next. */
  playhead: () => number;
  onPlayhead: (listener: (t: number) => void) => () => void;
  /** An active cell was pressed: its 0-based channel becomes the cue's view channel. */
  onFocus: (channel: number) => void;
}

/**
 * The cue's 512 levels at the playhead, in 8 columns. The cells are drawn
 * once per cue, focus and active set; while playing, only their brightness and
 * tooltips change, written straight to the cells.
 */
export function SignalMatrix({ cue, item, playhead, onPlayhead, onFocus }: SignalMatrixProps) {
  const active = useMemo(() => {
    const set = new Set<number>();
    const channels: unknown = item.dmxActiveChannels;
    if (Array.isArray(channels)) for (const c of channels) if (Number.isInteger(c) && c >= 0 && c < DMX_CHANNELS) set.add(c);
    return set;
  }, [item.dmxActiveChannels]);
  const viewChannel = cue.settings?.view_channel;
  const focus = typeof viewChannel === 'number' && Number.isInteger(viewChannel) && viewChannel >= 0 && viewChannel < DMX_CHANNELS ? viewChannel : ([...active][0] ?? null);
  const levels = useRef(new Uint8Array(DMX_CHANNELS));
  const grid = useRef<HTMLDivElement>(null);
  const [focusValue, setFocusValue] = useState(0);

  useEffect(() => {
    const shown = new Int16Array(DMX_CHANNELS).fill(-1);
    const draw = (t: number) => {
      const values = cueLevelsAt(levels.current, cue, item, t);
      const cells = grid.current?.children;
      if (cells) {
        for (const ch of active) {
          if (shown[ch] === values[ch]) continue;
          shown[ch] = values[ch];
          const cell = cells[ch] as HTMLElement;
          cell.style.setProperty('--level', String(values[ch] / 255));
          cell.title = cellTitle(ch, true, values[ch]);
        }
      }
      setFocusValue(focus === null ? 0 : values[focus]);
    };
    draw(playhead());
    return onPlayhead(draw);
  }, [cue, item, active, focus, playhead, onPlayhead]);

  return (
    <div className="orb-dmx-matrix" data-testid="signal-matrix">
      <div className="orb-dmx-matrix__head">
        <span>
          {SIGNAL_MATRIX.channel}
          <b data-testid="matrix-channel">{focus === null ? SIGNAL_MATRIX.none : focus + 1}</b>
        </span>
        <span>
          {SIGNAL_MATRIX.value} <b data-testid="matrix-value">{Math.round(focusValue)}</b>
        </span>
      </div>
      <Cells ref={grid} active={active} focus={focus} onFocus={onFocus} />
      <DmxDataNotes item={item} />
    </div>
  );
}

/** What of the item could not be used as stored, when anything. */
export function DmxDataNotes({ item }: { item: MediaItem | undefined }) {
  const notes = dmxDataNotes(item);
  if (notes.length === 0) return null;
  return (
    <ul className="orb-dmx-notes" data-testid="dmx-data-notes">
      {notes.map((note) => (
        <li key={note}>{note}</li>
      ))}
    </ul>
  );
}

const Cells = memo(function Cells({
  ref,
  active,
  focus,
  onFocus,
}: {
  ref: React.Ref<HTMLDivElement>;
  active: ReadonlySet<number>;
  focus: number | null;
  onFocus: (channel: number) => void;
}) {
  const cells = [];
  for (let ch = 0; ch < DMX_CHANNELS; ch++) {
    const on = active.has(ch);
    cells.push(
      <div
        key={ch}
        className={`orb-dmx-cell${on ? ' is-active' : ''}${ch === focus ? ' is-focus' : ''}`}
        title={cellTitle(ch, on, 0)}
        data-channel={ch}
        onClick={on ? () => onFocus(ch) : undefined}
      >
        {ch + 1}
      </div>,
    );
  }
  return (
    <div ref={ref} className="orb-dmx-matrix__grid">
      {cells}
    </div>
  );
});
