// The life of the show document in a window: new, open, save, save as,
// export, the recent files and the unsaved-changes guard.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { errorText } from '../bridge/answer';
import type { ChooseOptions, OpenDialogOptions, SaveDialogOptions } from '../shell/types';
import { actions } from './actions';
import { newProjectDocument } from './defaults';
import { ChangeTracker } from './changeTracker';
import type { FrameClock } from './clock';
import type { DocumentStore } from './documentStore';
import { applyDocumentText, getFullProjectStr } from './documentText';
import { FILE_KINDS, type MediaItem, type ShowDocument } from './records';
import { ms, seconds } from './units';
import { createMediaStatus, markReadable, markUnreadable, type MediaStatusStore } from './mediaStatus';
import { resolveRelative, withRelativePaths } from './mediaPaths';
import type { RelinkedFile } from './actions';
import { COMMAND } from '../bridge/commands';

export const RECENT_FILES_KEY = 'orbelune_recent_files';
export const MAX_RECENT_FILES = 5;
/** New and Open count as clean once this long after they applied the new document. */
export const SETTLE_MS = ms(100);

export const OPEN_FAILED_PREFIX = 'Failed to open project: ';
export const SAVE_FAILED_PREFIX = 'Failed to save project: ';
export const EXPORT_FAILED_PREFIX = 'Failed to export play show: ';
export const WARMUP_FAILED = 'Cache warmup failed for';
export const FOUND_BESIDE_TEXT = (paths: readonly string[]) =>
  `${paths.length === 1 ? 'A media file was' : `${paths.length} media files were`} not at the saved path and will be played from beside the project instead (Edit › Undo goes back; Save keeps the new paths):\n${paths.join('\n')}`;

export const UNSAVED = {
  title: 'Unsaved Changes',
  message:
    "Do you want to save the changes you made to the current project before proceeding? If you don't save, all your changes will be lost.",
  save: 'Save',
  discard: 'Discard',
  cancel: 'Cancel',
} as const;

export const PROJECT_SAVE_DIALOG: SaveDialogOptions = {
  filters: [{ name: FILE_KINDS.project.filterName, extensions: [FILE_KINDS.project.extension] }],
  defaultPath: FILE_KINDS.project.defaultName,
};
export const PLAY_SHOW_SAVE_DIALOG: SaveDialogOptions = {
  filters: [{ name: FILE_KINDS.playShow.filterName, extensions: [FILE_KINDS.playShow.extension] }],
  defaultPath: FILE_KINDS.playShow.defaultName,
};
export const OPEN_DIALOG: OpenDialogOptions = {
  filters: [{ name: FILE_KINDS.project.filterName, extensions: [FILE_KINDS.project.extension, FILE_KINDS.playShow.extension] }],
  multiple: false,
};

/** What the lifecycle needs from its window: commands, dialogs, message boxes, the UI store, timers. */
export interface LifecycleHost {
  invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T>;
  dialogs: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
    save(options: SaveDialogOptions): Promise<string | null>;
    choose(options: ChooseOptions): Promise<string | null>;
  };
  alert(message: string): void;
  uiStore: { get(key: string): string | null; set(key: string, value: string): Promise<void> };
  clock: Pick<FrameClock, 'setTimer'>;
}

export interface LifecycleState {
  /** The file last opened or saved, or null for a new project. */
  readonly currentFile: string | null;
  /** At most five paths, most recent first. */
  readonly recentFiles: readonly string[];
  readonly isDirty: boolean;
}

/** "Failed to open project: " text for a failure: a thrown error reads "Name: message". */
export function failureText(err: unknown): string {
  if (err instanceof Error) return `${err.name}: ${err.message}`;
  return errorText(err);
}

/** The stored recent-files value as a list; anything unreadable gives an empty list. */
export function readRecentFiles(stored: string | null): string[] {
  if (stored === null) return [];
  try {
    const value: unknown = JSON.parse(stored);
    if (!Array.isArray(value)) return [];
    return [...new Set(value.filter((v): v is string => typeof v === 'string'))].slice(0, MAX_RECENT_FILES);
  } catch {
    return [];
  }
}

const isWaveform = (v: unknown): v is number[] => Array.isArray(v) && v.every((x) => typeof x === 'number' && Number.isFinite(x));

export class ProjectLifecycle {
  readonly state: StoreApi<LifecycleState>;
  /** The media files of this window's document that the core could not read. */
  readonly media: MediaStatusStore = createMediaStatus();
  private readonly tracker: ChangeTracker;
  /** Set while New or Open puts in its document. */
  private replacing = false;
  private busy = false;

  constructor(
    private readonly documents: DocumentStore,
    private readonly host: LifecycleHost,
  ) {
    this.state = createStore<LifecycleState>(() => ({
      currentFile: null,
      recentFiles: readRecentFiles(host.uiStore.get(RECENT_FILES_KEY)),
      isDirty: false,
    }));
    this.tracker = new ChangeTracker((isDirty) => this.state.setState({ isDirty }));
    this.tracker.update(documents.getState().doc);
    documents.subscribe((now, before) => {
      if (now.doc === before.doc) return;
      if (this.replacing) this.tracker.markSaved(now.doc);
      else this.tracker.update(now.doc);
    });
  }

  get currentFile(): string | null {
    return this.state.getState().currentFile;
  }

  get recentFiles(): readonly string[] {
    return this.state.getState().recentFiles;
  }

  get isDirty(): boolean {
    return this.state.getState().isDirty;
  }

  /** Starts a new project; false when the user cancelled. Lighting and OSC settings carry over. */
  newProject(): Promise<boolean> {
    return this.exclusive(false, async () => {
      if (!(await this.confirmUnsaved())) return false;
      this.replace(() => this.documents.getState().dispatch(actions.newProject, undefined));
      this.state.setState({ currentFile: null });
      this.settle();
      return true;
    });
  }

  /** Opens a project (asking for the path when none is given); true when one was opened. */
  loadProject(path?: string): Promise<boolean> {
    return this.exclusive(false, async () => {
      if (!(await this.confirmUnsaved())) return false;
      let chosen = path;
      if (chosen === undefined) {
        const answer = await this.host.dialogs.open(OPEN_DIALOG);
        chosen = (Array.isArray(answer) ? answer[0] : answer) ?? undefined;
        if (chosen === undefined || chosen === null) return false;
      }
      let next: ShowDocument;
      try {
        const text = await this.host.invoke<string>(COMMAND.loadProjectFile, { path: chosen });
        next = applyDocumentText(this.documents.getState().doc, text);
      } catch (err) {
        console.error('Failed to open project:', err);
        this.host.alert(OPEN_FAILED_PREFIX + failureText(err));
        return false;
      }
      this.replace(() => this.documents.getState().dispatch(actions.replaceDocument, next));
      this.state.setState({ currentFile: chosen });
      this.addRecent(chosen);
      this.warmUp(next.mediaLibrary, chosen);
      this.settle();
      return true;
    });
  }

  /** Saves to the current designer project, or asks for one. */
  saveProject(): Promise<void> {
    return this.exclusive(undefined, async () => {
      await this.save();
    });
  }

  /** Asks for a designer project path and saves there; false when the dialog was cancelled or the save failed. */
  saveProjectAs(): Promise<boolean> {
    return this.exclusive(false, () => this.saveAs());
  }

  /** Writes a play-show copy of the document; nothing else changes. False when cancelled or the write failed. */
  exportPlayShow(): Promise<boolean> {
    return this.exclusive(false, async () => {
      const path = await this.host.dialogs.save(PLAY_SHOW_SAVE_DIALOG);
      if (path === null) return false;
      try {
        // A copy of the document text as it is: nothing added, not even paths relative to the copy.
        await this.host.invoke(COMMAND.saveProjectFile, { path, contents: getFullProjectStr(this.documents.getState().doc) });
        return true;
      } catch (err) {
        this.reportSaveFailure(err, EXPORT_FAILED_PREFIX);
        return false;
      }
    });
  }

  /** The document of a project file as it is on disk, or null when it cannot be read or applied. */
  async readProject(path: string): Promise<ShowDocument | null> {
    try {
      const text = await this.host.invoke<string>(COMMAND.loadProjectFile, { path });
      return applyDocumentText(this.documents.getState().doc, text);
    } catch {
      return null;
    }
  }

  /**
   * Puts in a document recovered after a crash, with a fresh history. It is
   * unsaved work: against its project file when that still exists (which
   * becomes the current file), else as a new project. Unlike an open, it is
   * never marked saved afterwards.
   */
  restoreRecovered(doc: ShowDocument, saved: { path: string; document: ShowDocument } | null): Promise<boolean> {
    return this.exclusive(false, async () => {
      this.documents.getState().dispatch(actions.replaceDocument, doc);
      this.tracker.markSaved(saved?.document ?? newProjectDocument(doc));
      this.tracker.update(doc);
      this.state.setState({ currentFile: saved?.path ?? null });
      if (saved) this.addRecent(saved.path);
      // Its audio must play as an opened project's does: the core plays only files in its cache.
      this.warmUp(doc.mediaLibrary, saved?.path ?? null);
      return true;
    });
  }

  // --- steps -------------------------------------------------------------------------

  /**
   * One operation at a time: a second Cmd+S while the Save As dialog is open,
   * or an Open while a save is under way, is ignored rather than interleaved.
   */
  private async exclusive<T>(whenBusy: T, run: () => Promise<T>): Promise<T> {
    if (this.busy) return whenBusy;
    this.busy = true;
    try {
      return await run();
    } finally {
      this.busy = false;
    }
  }

  private async save(): Promise<boolean> {
    const file = this.currentFile;
    if (file !== null && file.endsWith(`.${FILE_KINDS.project.extension}`)) return this.saveTo(file);
    return this.saveAs();
  }

  private async saveAs(): Promise<boolean> {
    const path = await this.host.dialogs.save(PROJECT_SAVE_DIALOG);
    if (path === null) return false;
    return this.saveTo(path);
  }

  /** Writes the document text to `path`; the state written becomes the saved state. */
  private async saveTo(path: string): Promise<boolean> {
    const doc = this.documents.getState().doc;
    try {
      await this.host.invoke(COMMAND.saveProjectFile, { path, contents: getFullProjectStr(withRelativePaths(doc, path)) });
    } catch (err) {
      this.reportSaveFailure(err, SAVE_FAILED_PREFIX);
      return false;
    }
    this.state.setState({ currentFile: path });
    this.addRecent(path);
    // Edits made while the file was being written are not in it and stay unsaved.
    this.tracker.markSaved(doc);
    this.tracker.update(this.documents.getState().doc);
    return true;
  }

  /** Before New and Open: true to go on. */
  private async confirmUnsaved(): Promise<boolean> {
    if (!this.isDirty) return true;
    const answer = await this.host.dialogs.choose({
      title: UNSAVED.title,
      message: UNSAVED.message,
      kind: 'warning',
      choices: [UNSAVED.save, UNSAVED.discard, UNSAVED.cancel],
    });
    if (answer === UNSAVED.discard) return true;
    if (answer !== UNSAVED.save) return false;
    // Save writes back to the open file whatever its kind, play-show files included.
    const file = this.currentFile;
    return file !== null ? this.saveTo(file) : this.saveAs();
  }

  private addRecent(path: string): void {
    const recentFiles = [path, ...this.recentFiles.filter((p) => p !== path)].slice(0, MAX_RECENT_FILES);
    this.state.setState({ recentFiles });
    this.host.uiStore
      .set(RECENT_FILES_KEY, JSON.stringify(recentFiles))
      .catch((err: unknown) => console.error('Failed to store the recent files:', errorText(err)));
  }

  /** New and Open put in a document that is saved as it stands: the flag never shows it unsaved. */
  private replace(apply: () => void): void {
    this.replacing = true;
    try {
      apply();
    } finally {
      this.replacing = false;
    }
  }

  /** The changes the new document sets off are not edits either: it counts as saved again a moment after. */
  private settle(): void {
    this.host.clock.setTimer(() => this.tracker.markSaved(this.documents.getState().doc), SETTLE_MS);
  }

  /**
   * Loads every audio file of the opened project into the core's cache (all at
   * once; the core works through them in turn) and takes the fresh waveforms.
   */
  private warmUp(library: readonly MediaItem[], projectPath: string | null): void {
    this.media.setState({ unreadable: {} });
    const beside: Promise<RelinkedFile | null>[] = [];
    for (const item of library) {
      if (item.type !== 'audio') continue;
      const analyzed = this.host.invoke<{ waveform?: unknown; duration_secs?: unknown }>(COMMAND.analyzeAudioFile, { id: item.id, path: item.path });
      analyzed.then(
        (meta) => {
          markReadable(this.media, item.path);
          const waveform = meta?.waveform;
          if (!isWaveform(waveform)) return;
          this.documents.getState().dispatch(actions.storeWaveform, { id: item.id, waveform });
        },
        (err: unknown) => {
          console.error(WARMUP_FAILED, item.path, errorText(err));
          markUnreadable(this.media, item.path, errorText(err));
        },
      );
      const relative = projectPath && item.relativePath ? resolveRelative(projectPath, item.relativePath) : null;
      if (relative && relative.path !== item.path) beside.push(analyzed.then(() => null, () => this.tryBeside(item.id, relative.path)));
    }
    if (beside.length > 0) void this.useFilesBeside(beside);
  }

  /**
   * The file at a project's relative path, when the absolute one could not be
   * read: used only once it has been read and decoded, wherever it is (a
   * relative path may lead out of the project's folder).
   */
  private async tryBeside(id: string, path: string): Promise<RelinkedFile | null> {
    try {
      const meta = await this.host.invoke<{ waveform?: unknown; duration_secs?: unknown }>(COMMAND.analyzeAudioFile, { id, path });
      const duration = typeof meta?.duration_secs === 'number' && Number.isFinite(meta.duration_secs) ? meta.duration_secs : 0;
      return { id, path, duration: seconds(duration), waveform: isWaveform(meta?.waveform) ? meta.waveform : [] };
    } catch {
      return null;
    }
  }

  /**
   * Files found beside the project take the place of the absolute paths as
   * one step the user sees: it makes the project unsaved, can be undone, and
   * is announced, so a saved absolute path is never replaced unnoticed.
   */
  private async useFilesBeside(beside: Promise<RelinkedFile | null>[]): Promise<void> {
    const found = (await Promise.all(beside)).filter((f): f is RelinkedFile => f !== null);
    if (found.length === 0) return;
    // After the open has settled, so that the step counts as a change.
    this.host.clock.setTimer(() => {
      this.documents.getState().dispatch(actions.relinkMedia, { items: found });
      this.host.alert(FOUND_BESIDE_TEXT(found.map((f) => f.path)));
    }, SETTLE_MS);
  }

  /** A failed write is shown: the user must not believe the work is on disk. */
  private reportSaveFailure(err: unknown, prefix: string): void {
    const text = errorText(err);
    console.error(text);
    // The core's texts begin with "Failed to save project: "; an export says what failed in its own words.
    const detail = text.startsWith(SAVE_FAILED_PREFIX) ? text.slice(SAVE_FAILED_PREFIX.length) : text;
    this.host.alert(prefix + detail);
  }
}
