// Importing audio files into the media library: by the file dialog ("Add
// Audio File") and by dropping files on the window. Each file is analysed by
// the core, one after the other, while a pending entry with a progress ring
// stands in for it.
import { errorText } from '../../bridge/answer';
import { seconds, type AudioMedia, type MediaItem } from '../../model';
import { COMMAND } from '../../bridge/commands';

export const AUDIO_EXTENSIONS = ['mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a'] as const;
export const AUDIO_FILTER = { name: 'Audio', extensions: [...AUDIO_EXTENSIONS] };
export const UNKNOWN_AUDIO_NAME = 'Unknown Audio';
export const ANALYZE_COMMAND = COMMAND.analyzeAudioFile;
export const PROGRESS_EVENT = 'audio-progress';
export const ANALYZE_FAILED_LOG = 'Failed to analyze audio:';
export const READ_FAILED_PREFIX = 'Failed to read audio file: ';
export const ENABLE_AUDIO_QUESTION = (name: string) =>
  `Audio framework is not enabled. Would you like to enable it and import ${name}?`;

/** The answer of analyze_audio_file that the library uses. */
export interface AudioAnalysis {
  readonly duration_secs: number;
  readonly waveform: readonly number[];
}

/** The last component of a path (split at "/" or "\"), or "Unknown Audio". */
export function nameFromPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || UNKNOWN_AUDIO_NAME;
}

/** The text after the last ".", in lower case; "" without a dot. */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
}

export const isAudioPath = (path: string) => (AUDIO_EXTENSIONS as readonly string[]).includes(extensionOf(path));

/** The core's answer, taken apart defensively: a broken answer gives duration 0 and no peaks rather than a broken item. */
export function readAnalysis(answer: unknown): AudioAnalysis {
  const a = (answer ?? {}) as Partial<Record<keyof AudioAnalysis, unknown>>;
  const d = typeof a.duration_secs === 'number' && Number.isFinite(a.duration_secs) && a.duration_secs > 0 ? a.duration_secs : 0;
  const w = Array.isArray(a.waveform) ? a.waveform.map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)) : [];
  return { duration_secs: d, waveform: w };
}

export interface PendingImport {
  readonly id: string;
  readonly name: string;
  readonly path: string;
  readonly progress: number;
}

export interface ImportHost {
  analyze(id: string, path: string): Promise<unknown>;
  newId(): string;
  addPending(entry: PendingImport): void;
  removePending(id: string): void;
  addItem(item: AudioMedia): void;
  alert(message: string): void;
  logError(...args: unknown[]): void;
}

/** Steps 1 to 3 of an import; a failure is shown (dialog imports) or silent (drops). Resolves true when added. */
export async function importAudioFile(path: string, host: ImportHost, silent: boolean): Promise<boolean> {
  const id = host.newId();
  const name = nameFromPath(path);
  host.addPending({ id, name, path, progress: 0 });
  try {
    const { duration_secs, waveform } = readAnalysis(await host.analyze(id, path));
    host.addItem({ id, name, type: 'audio', path, duration: seconds(duration_secs), waveform });
    return true;
  } catch (err) {
    if (!silent) {
      host.logError(ANALYZE_FAILED_LOG, err);
      host.alert(READ_FAILED_PREFIX + errorText(err));
    }
    return false;
  } finally {
    host.removePending(id);
  }
}

/** "Add Audio File": every chosen path, one after the other; the same file chosen twice is added twice. */
export async function importChosenFiles(paths: readonly string[], host: ImportHost): Promise<void> {
  for (const path of paths) await importAudioFile(path, host, false);
}

export interface DropHost extends ImportHost {
  library(): readonly MediaItem[];
  /** Paths still being analysed by this editor. */
  pendingPaths(): readonly string[];
  audioEnabled(): boolean;
  enableAudio(): void;
  confirm(message: string): Promise<boolean>;
}

/** Per editor: whether the enable-audio question of an earlier drop is still open. */
export interface DropState {
  questionOpen: boolean;
}

/**
 * Files dropped on the window, in order: only audio extensions; when the audio
 * framework is off, ask once per file (skipping while an earlier drop's
 * question is open); skip a path the library already has; import silently.
 */
export async function importDroppedFiles(paths: readonly string[], host: DropHost, state: DropState): Promise<void> {
  for (const path of paths) {
    if (!isAudioPath(path)) continue;
    if (!host.audioEnabled()) {
      if (state.questionOpen) continue;
      state.questionOpen = true;
      let yes = false;
      try {
        yes = await host.confirm(ENABLE_AUDIO_QUESTION(nameFromPath(path)));
      } catch (err) {
        host.logError('The enable-audio question failed:', err);
      } finally {
        state.questionOpen = false;
      }
      if (!yes) continue;
      host.enableAudio();
    }
    // A path still being analysed counts as present too, so a quick second drop does not import it twice.
    if (host.library().some((item) => item.path === path) || host.pendingPaths().includes(path)) continue;
    await importAudioFile(path, host, true);
  }
}
