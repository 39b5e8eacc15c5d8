// The main window's log buffer: the last 1000 "log_message" events, kept from
// window start whether the console is open or not, and the console's filters,
// which live as long as the window.
import { create } from 'zustand';
import type { EventHandler, Unlisten } from '../../bridge';

export const LOG_EVENT = 'log_message';
export const LOG_BUFFER_SIZE = 1000;
export const LOG_LEVELS = ['TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'] as const;
export type LogLevel = (typeof LOG_LEVELS)[number];
export const ALL_TARGETS = null;

export interface LogEntry {
  readonly id: string;
  /** Arrival number in this window, counting from 1; groups rows into blocks. */
  readonly seq: number;
  readonly level: string;
  readonly target: string;
  readonly message: string;
  readonly timestamp: string;
}

export interface LogState {
  readonly entries: readonly LogEntry[];
  readonly levels: { readonly [L in LogLevel]: boolean };
  /** One target, or null for all subsystems. */
  readonly target: string | null;
}

export const START_LEVELS: LogState['levels'] = { TRACE: false, DEBUG: true, INFO: true, WARN: true, ERROR: true };

export const useLog = create<LogState>(() => ({ entries: [], levels: START_LEVELS, target: ALL_TARGETS }));

/** Up to nine base-36 characters, only to tell rows apart. */
export const entryId = () => Math.random().toString(36).slice(2, 11);

const text = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

let arrivals = 0;

/** The event payload as an entry; payloads that are not objects are dropped. */
export function toEntry(payload: unknown): LogEntry | null {
  if (payload === null || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  return { id: entryId(), seq: ++arrivals, level: text(p.level), target: text(p.target), message: text(p.message), timestamp: text(p.timestamp) };
}

// Events wait here for the next frame and join the buffer together: a burst
// costs one update of the console, not one per event. While the window is
// hidden no frame comes, and only the last LOG_BUFFER_SIZE are worth keeping.
let pending: LogEntry[] = [];
let flushScheduled = false;

/** Moves the waiting events into the buffer. */
export function flushLog(): void {
  flushScheduled = false;
  if (pending.length === 0) return;
  const arrived = pending;
  pending = [];
  useLog.setState((s) => {
    const all = s.entries.concat(arrived);
    return { entries: all.length > LOG_BUFFER_SIZE ? all.slice(all.length - LOG_BUFFER_SIZE) : all };
  });
}

export function receive(payload: unknown): void {
  const entry = toEntry(payload);
  if (!entry) return;
  pending.push(entry);
  if (pending.length > LOG_BUFFER_SIZE) pending = pending.slice(pending.length - LOG_BUFFER_SIZE);
  if (!flushScheduled) {
    flushScheduled = true;
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(flushLog);
    else setTimeout(flushLog, 16);
  }
}

export const clearLog = () => {
  pending = [];
  useLog.setState({ entries: [] });
};
export const toggleLevel = (level: LogLevel) => useLog.setState((s) => ({ levels: { ...s.levels, [level]: !s.levels[level] } }));
export const chooseTarget = (target: string | null) => useLog.setState({ target });

/** Subscribes the buffer to the event channel; called once at main window start. */
export function startLogBuffer(listen: (event: string, handler: EventHandler) => Unlisten): Unlisten {
  return listen(LOG_EVENT, receive);
}

export function isShown(entry: LogEntry, levels: LogState['levels'], target: string | null): boolean {
  const on = (levels as Record<string, boolean>)[entry.level];
  return on === true && Object.hasOwn(levels, entry.level) && (target === null || entry.target === target);
}

export function shownEntries(state: Pick<LogState, 'entries' | 'levels' | 'target'>): LogEntry[] {
  return state.entries.filter((e) => isShown(e, state.levels, state.target));
}

/** The distinct targets in the order of their first appearance. */
export function targetsOf(entries: readonly LogEntry[]): string[] {
  return [...new Set(entries.map((e) => e.target))];
}

/** The time column: the text after the first blank of the timestamp. */
export function timeOf(timestamp: string): string {
  const i = timestamp.indexOf(' ');
  return i < 0 ? timestamp : timestamp.slice(i + 1);
}

/** "timestamp [LEVEL] [TARGET] message" per entry, joined by line feeds, none after the last. */
export function exportText(entries: readonly LogEntry[]): string {
  return entries.map((e) => `${e.timestamp} [${e.level}] [${e.target}] ${e.message}`).join('\n');
}

/** orbelune_diagnostics_2025-03-07T09-05-03-042Z.log */
export function exportFileName(now: Date): string {
  return `orbelune_diagnostics_${now.toISOString().replace(/[:.]/g, '-')}.log`;
}
