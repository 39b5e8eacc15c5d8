import { Download, Terminal, Trash, X } from 'lucide-react';
import { memo, useLayoutEffect, useMemo, useRef } from 'react';
import { closeConsole } from '../common/overlays';
import { saveLogText } from './exportLog';
import {
  chooseTarget,
  clearLog,
  exportFileName,
  exportText,
  LOG_LEVELS,
  shownEntries,
  targetsOf,
  timeOf,
  toggleLevel,
  useLog,
  type LogEntry,
} from './logBuffer';
import './diagnostics.css';

export const CONSOLE_TEXT = {
  title: 'Diagnostics Console',
  events: ' events',
  export: 'Export Logs',
  clear: 'Clear Logs',
  close: 'Close',
  levels: 'Levels:',
  target: 'Target:',
  allTargets: 'All Subsystems',
  nothing: 'No logs match the current filters.',
} as const;

// The option value of "All Subsystems"; no target text can be it.
const ALL = '\u0000all';

const Row = memo(function Row({ entry }: { entry: LogEntry }) {
  return (
    <div className={`orb-log__row orb-log__row--${entry.level}`} data-testid="log-row">
      <span className="orb-log__time">{timeOf(entry.timestamp)}</span>
      <span className="orb-log__level">{entry.level}</span>
      <span className="orb-log__target">[{entry.target}]</span>
      <span className="orb-log__message">{entry.message}</span>
    </div>
  );
});

/** Rows go in blocks by arrival; a new line changes only the first and last block. */
const BLOCK = 64;

function blocks(entries: readonly LogEntry[]): LogEntry[][] {
  const out: LogEntry[][] = [];
  let key = -1;
  for (const e of entries) {
    const k = Math.floor(e.seq / BLOCK);
    if (k !== key) {
      out.push([]);
      key = k;
    }
    out[out.length - 1].push(e);
  }
  return out;
}

/** The shown entries are contiguous and never change, so the ends and the length tell a block apart. */
const sameBlock = (a: { rows: LogEntry[] }, b: { rows: LogEntry[] }) =>
  a.rows.length === b.rows.length && a.rows[0] === b.rows[0] && a.rows[a.rows.length - 1] === b.rows[b.rows.length - 1];

const Block = memo(function Block({ rows }: { rows: LogEntry[] }) {
  // Blocks out of view skip layout and paint; a full buffer moves every row on each new line.
  return (
    <div className="orb-log__block" style={{ containIntrinsicSize: `auto ${rows.length * ROW_ESTIMATE}px` }}>
      {rows.map((e) => (
        <Row key={e.id} entry={e} />
      ))}
    </div>
  );
}, sameBlock);

const ROW_ESTIMATE = 18;

/** The log stream of the core, filtered by level and subsystem. */
export function DiagnosticsConsole() {
  const entries = useLog((s) => s.entries);
  const levels = useLog((s) => s.levels);
  const target = useLog((s) => s.target);
  const shown = useMemo(() => shownEntries({ entries, levels, target }), [entries, levels, target]);
  const targets = useMemo(() => targetsOf(entries), [entries]);
  const listRef = useRef<HTMLDivElement>(null);

  // Follows the end when entries arrive or are cleared; a filter change does not scroll.
  useLayoutEffect(() => {
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [entries]);

  const exportLogs = () => {
    const state = useLog.getState();
    void saveLogText(exportFileName(new Date()), exportText(shownEntries(state)));
  };

  return (
    <div className="orb-backdrop">
      <div className="orb-console" role="dialog" aria-modal="true" aria-label={CONSOLE_TEXT.title} data-testid="diagnostics-console">
        <header className="orb-console__head">
          <Terminal size={17} className="orb-console__icon" />
          <h2 className="orb-console__title">{CONSOLE_TEXT.title}</h2>
          <span className="orb-badge" data-testid="log-count">
            {entries.length}
            {CONSOLE_TEXT.events}
          </span>
          <div className="orb-console__tools">
            <button type="button" className="orb-icon-btn" title={CONSOLE_TEXT.export} aria-label={CONSOLE_TEXT.export} onClick={exportLogs}>
              <Download size={17} />
            </button>
            <button type="button" className="orb-icon-btn" title={CONSOLE_TEXT.clear} aria-label={CONSOLE_TEXT.clear} onClick={clearLog}>
              <Trash size={17} />
            </button>
            <button type="button" className="orb-icon-btn" title={CONSOLE_TEXT.close} aria-label={CONSOLE_TEXT.close} onClick={closeConsole}>
              <X size={18} />
            </button>
          </div>
        </header>
        <div className="orb-console__filters">
          <span className="orb-console__label">{CONSOLE_TEXT.levels}</span>
          {LOG_LEVELS.map((level) => (
            <label key={level} className={`orb-console__level orb-log__row--${level}`}>
              <input type="checkbox" checked={levels[level]} onChange={() => toggleLevel(level)} />
              <span className="orb-log__level">{level}</span>
            </label>
          ))}
          <span className="orb-console__label orb-console__label--target">{CONSOLE_TEXT.target}</span>
          <select
            className="orb-input orb-console__select"
            aria-label={CONSOLE_TEXT.target}
            value={target ?? ALL}
            onChange={(ev) => chooseTarget(ev.target.value === ALL ? null : ev.target.value)}
          >
            <option value={ALL}>{CONSOLE_TEXT.allTargets}</option>
            {/* A chosen target stays chosen after a clear, even with no entry left to name it. */}
            {target !== null && !targets.includes(target) && (
              <option value={target} hidden>
                {target}
              </option>
            )}
            {targets.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
        </div>
        <div className="orb-log orb-scroll" ref={listRef} data-testid="log-list">
          {shown.length === 0 ? <div className="orb-log__nothing">{CONSOLE_TEXT.nothing}</div> : blocks(shown).map((rows) => <Block key={rows[0].seq} rows={rows} />)}
        </div>
      </div>
    </div>
  );
}
