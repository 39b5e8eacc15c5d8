// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Shell } from '../../shell';
import { EXPORT_FAILED_PREFIX, LOG_FILE_FILTER, saveLogText } from './exportLog';

function fakeShell(kind: Shell['kind'], savePath: string | null) {
  const save = vi.fn(async () => savePath);
  const alert = vi.fn();
  return { shell: { kind, dialogs: { save }, alert } as unknown as Shell, save, alert };
}

afterEach(() => vi.restoreAllMocks());

describe('saving the exported log', () => {
  it('asks for a path on the desktop and writes the text there', async () => {
    const { shell, save } = fakeShell('desktop', '/home/ana/logs/x.log');
    const run = vi.fn(async () => null);
    await saveLogText('orbelune_diagnostics_1.log', 'a\nb', shell, run);
    expect(save).toHaveBeenCalledWith({ filters: [LOG_FILE_FILTER], defaultPath: 'orbelune_diagnostics_1.log' });
    expect(run).toHaveBeenCalledWith('save_project_file', { path: '/home/ana/logs/x.log', contents: 'a\nb' });
  });

  it('writes nothing when the dialog is cancelled, and shows a failed write', async () => {
    const cancelled = fakeShell('desktop', null);
    const run = vi.fn(async () => null);
    await saveLogText('f.log', 'x', cancelled.shell, run);
    expect(run).not.toHaveBeenCalled();

    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = fakeShell('desktop', '/ro/f.log');
    await saveLogText('f.log', 'x', failing.shell, async () => Promise.reject('Failed to save project: Permission denied'));
    expect(failing.alert).toHaveBeenCalledWith(`${EXPORT_FAILED_PREFIX}Failed to save project: Permission denied`);
  });

  it('offers a download in browser mode', async () => {
    const { shell, save } = fakeShell('browser', null);
    const urls: Blob[] = [];
    URL.createObjectURL = vi.fn((b: Blob) => (urls.push(b), 'blob:log'));
    URL.revokeObjectURL = vi.fn();
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    await saveLogText('orbelune_diagnostics_2.log', 'line', shell);
    expect(save).not.toHaveBeenCalled();
    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toBe('orbelune_diagnostics_2.log');
    expect(await urls[0].text()).toBe('line');
    expect(document.querySelector('a[download]')).toBeNull();
  });
});
