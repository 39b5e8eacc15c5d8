// Saving the exported log: through the shell's save dialog on the desktop,
// as a download in browser mode.
import { errorText } from '../../bridge/answer';
import { invoke } from '../../bridge';
import { getShell } from '../../shell';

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

export async function saveLogText(fileName: string, text: string): Promise<void> {
  const shell = getShell();
  if (shell.kind === 'browser') {
    downloadText(fileName, text);
    return;
  }
  try {
    const path = await shell.dialogs.save({ filters: [LOG_FILE_FILTER], defaultPath: fileName });
    if (path === null) return;
    // The project file command writes any text whole, through a temporary file.
    await invoke('save_project_file', { path, contents: text });
  } catch (err) {
    console.error('Failed to export the logs:', errorText(err));
    shell.alert(`Failed to export logs: ${errorText(err)}`);
  }
}
