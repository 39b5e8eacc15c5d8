import { beforeEach, describe, expect, it } from 'vitest';
import { EventHub } from '../../bridge/events';
import {
  flushLog,
  chooseTarget,
  clearLog,
  exportFileName,
  exportText,
  LOG_BUFFER_SIZE,
  shownEntries,
  START_LEVELS,
  startLogBuffer,
  targetsOf,
  timeOf,
  toEntry,
  toggleLevel,
  useLog,
} from './logBuffer';

const event = (level: string, target: string, message: string, timestamp = '2025-03-07 09:05:03.042') => ({ level, target, message, timestamp });

let hub: EventHub;
beforeEach(() => {
  useLog.setState({ entries: [], levels: START_LEVELS, target: null });
  hub = new EventHub();
  startLogBuffer((e, h) => hub.listen(e, h));
});
const send = (payload: unknown) => {
  hub.dispatch('log_message', payload);
  flushLog();
};

describe('the log buffer', () => {
  it('keeps the last 1000 events', () => {
    for (let i = 1; i <= LOG_BUFFER_SIZE + 1; i++) send(event('INFO', 'SYS', `line ${i}`));
    const { entries } = useLog.getState();
    expect(entries).toHaveLength(LOG_BUFFER_SIZE);
    expect(entries[0].message).toBe('line 2');
    expect(entries.at(-1)!.message).toBe(`line ${LOG_BUFFER_SIZE + 1}`);
  });

  it('takes a burst in one update, in order, keeping the last 1000', () => {
    send(event('INFO', 'SYS', 'before'));
    let updates = 0;
    const stop = useLog.subscribe(() => updates++);
    for (let i = 1; i <= 1500; i++) hub.dispatch('log_message', event('DEBUG', 'DMX', `burst ${i}`));
    expect(useLog.getState().entries).toHaveLength(1);
    flushLog();
    stop();
    const { entries } = useLog.getState();
    expect(updates).toBe(1);
    expect(entries).toHaveLength(LOG_BUFFER_SIZE);
    expect(entries[0].message).toBe('burst 501');
    expect(entries.at(-1)!.message).toBe('burst 1500');
  });

  it('drops waiting events when cleared', () => {
    hub.dispatch('log_message', event('INFO', 'SYS', 'late'));
    clearLog();
    flushLog();
    expect(useLog.getState().entries).toEqual([]);
  });

  it('gives every entry an id of up to nine base-36 characters and drops payloads that are not objects', () => {
    send(event('INFO', 'SYS', 'a'));
    send('not an object');
    send(null);
    send({ level: 'WARN', message: 42 });
    const { entries } = useLog.getState();
    expect(entries).toHaveLength(2);
    for (const e of entries) expect(e.id).toMatch(/^[0-9a-z]{1,9}$/);
    expect(entries[1]).toMatchObject({ level: 'WARN', target: '', message: '42', timestamp: '' });
  });
});

describe('filters', () => {
  beforeEach(() => {
    for (const [level, target] of [
      ['TRACE', 'DMX'],
      ['DEBUG', 'AUDIO'],
      ['INFO', 'SYS'],
      ['WARN', 'AUDIO'],
      ['ERROR', 'OSC'],
      ['NOTICE', 'SYS'],
    ])
      send(event(level, target, `${level} ${target}`));
  });

  const shown = () => shownEntries(useLog.getState()).map((e) => e.message);

  it('hides TRACE at first and never shows unknown levels', () => {
    expect(shown()).toEqual(['DEBUG AUDIO', 'INFO SYS', 'WARN AUDIO', 'ERROR OSC']);
    toggleLevel('TRACE');
    toggleLevel('DEBUG');
    expect(shown()).toEqual(['TRACE DMX', 'INFO SYS', 'WARN AUDIO', 'ERROR OSC']);
  });

  it('offers the targets in order of first appearance and filters by one', () => {
    expect(targetsOf(useLog.getState().entries)).toEqual(['DMX', 'AUDIO', 'SYS', 'OSC']);
    chooseTarget('AUDIO');
    expect(shown()).toEqual(['DEBUG AUDIO', 'WARN AUDIO']);
  });

  it('keeps the chosen target and the levels after a clear', () => {
    chooseTarget('AUDIO');
    toggleLevel('TRACE');
    clearLog();
    const state = useLog.getState();
    expect(state.entries).toEqual([]);
    expect(targetsOf(state.entries)).toEqual([]);
    expect(state.target).toBe('AUDIO');
    expect(state.levels.TRACE).toBe(true);
    send(event('INFO', 'AUDIO', 'back'));
    expect(shown()).toEqual(['back']);
  });
});

describe('export', () => {
  it('writes the shown entries one a line, without a line feed after the last', () => {
    const entries = [
      toEntry(event('INFO', 'SYS', 'Bridge client connected', '2025-03-07 09:05:03.042'))!,
      toEntry(event('ERROR', 'DMX', 'two\nlines', '2025-03-07 09:05:04.000'))!,
    ];
    expect(exportText(entries)).toBe(
      '2025-03-07 09:05:03.042 [INFO] [SYS] Bridge client connected\n2025-03-07 09:05:04.000 [ERROR] [DMX] two\nlines',
    );
    expect(exportText([])).toBe('');
  });

  it('names the file after the UTC time with ":" and "." replaced', () => {
    expect(exportFileName(new Date('2025-03-07T09:05:03.042Z'))).toBe('orbelune_diagnostics_2025-03-07T09-05-03-042Z.log');
  });

  it('shows the time part of the timestamp', () => {
    expect(timeOf('2025-03-07 09:05:03.042')).toBe('09:05:03.042');
    expect(timeOf('09:05')).toBe('09:05');
  });
});
