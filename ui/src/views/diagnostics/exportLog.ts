// Saving the exported log: through the shell's save dialog on the desktop,
// as a download in browser mode.
import { errorText } from '../../bridge/answer';
import { invoke } from '../../bridge';
import { getShell, type Shell } from '../../shell';
import { COMMAND } from '../../bridge/commands';

export const LOG_FILE_FILTER = { name: 'Log', extensions: ['log'] };

export function downloadText(fileName: string, text: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  const a = doc.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  doc.body.appendChild(a);
  a.click();
  a.remove();
  // The download has taken the data once the click has been handled.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

export const EXPORT_FAILED_PREFIX = 'Failed to export logs: ';

export async function saveLogText(fileName: string, text: string, shell: Shell = getShell(), run: Invoke = invoke): Promise<void> {
  if (shell.kind === 'browser') {
    downloadText(fileName, text);
    return;
  }
  try {
    const path = await shell.dialogs.save({ filters: [LOG_FILE_FILTER], defaultPath: fileName });
    if (path === null) return;
    // The project file command writes any text whole, through a temporary file.
    await run(COMMAND.saveProjectFile, { path, contents: text });
  } catch (err) {
    console.error('Failed to export the logs:', errorText(err));
    shell.alert(EXPORT_FAILED_PREFIX + errorText(err));
  }
}
