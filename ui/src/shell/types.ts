import type { Unlisten } from '../bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export type ConfirmKind = 'info' | 'warning' | 'error';

export interface ConfirmOptions {
  message: string;
  title?: string;
  kind?: ConfirmKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** A modal question with several answers, drawn by the page in both front ends. */
export interface ChooseOptions {
  title: string;
  message: string;
  kind?: ConfirmKind;
  /** Button labels, shown full-width from top to bottom. */
  choices: string[];
}

export interface Dialogs {
  /** null when cancelled; an array of paths when `multiple` is set. */
  open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
  open(options?: OpenDialogOptions): Promise<string | null>;
  save(options?: SaveDialogOptions): Promise<string | null>;
  confirm(options: ConfirmOptions): Promise<boolean>;
  /** The chosen label, or null when the dialog was dismissed with Escape. */
  choose(options: ChooseOptions): Promise<string | null>;
}

export interface WindowOptions {
  label: string;
  /** Relative to the UI's entry page, e.g. "index.html?window=play-show". */
  url: string;
  title: string;
  width: number;
  height: number;
  center: boolean;
}

export interface Windows {
  /** Rejects with the shell's text when the window cannot be made; it contains "already exists" when the label is taken. */
  create(options: WindowOptions): Promise<void>;
  exists(label: string): Promise<boolean>;
  close(label: string): Promise<void>;
  focus(label: string): Promise<void>;
  /** Called with the label of a window made by `create` once it has closed. */
  onDestroyed(handler: (label: string) => void): Unlisten;
}

/** What the update check offers; null from the check means there is none. */
export interface UpdateInfo {
  version: string;
  notes?: string | null;
  [key: string]: unknown;
}

/** What the native Edit menu shows: the items' texts, whether they can run, and whether a text field has the focus. */
export interface EditMenuState {
  undo: string;
  redo: string;
  canUndo: boolean;
  canRedo: boolean;
  /** The field's own text undo runs instead of the document's. */
  textField: boolean;
}

export type EditCommand = 'undo' | 'redo';

/** The front end's own Edit menu (desktop); the page draws its own where there is none. */
export interface NativeEditMenu {
  show(state: EditMenuState): void;
  onCommand(handler: (command: EditCommand) => void): Unlisten;
}

export interface Shell {
  readonly kind: 'desktop' | 'browser';
  /** The native Edit menu, or null in browser mode. */
  readonly editMenu: NativeEditMenu | null;
  readonly dialogs: Dialogs;
  readonly windows: Windows;
  hostName(): Promise<string>;
  version(): Promise<string>;
  /** The file given on the program's command line, answered once (to the first window that asks); else null. */
  startupFile(): Promise<string | null>;
  restart(): Promise<void>;
  checkUpdate(): Promise<UpdateInfo | null>;
  /** Downloads, verifies and installs the update the last check offered; rejects with the reason. */
  installUpdate(): Promise<void>;
  openLink(url: string): Promise<void>;
  /** Tells every window of the program (this one too), through the core; names start with "orbelune:". */
  broadcast(name: string, detail?: unknown): Promise<void>;
  /** Hears broadcasts of `name` from any window. */
  onBroadcast(name: string, handler: (detail: unknown) => void): Unlisten;
  /** A modal message box with an OK button; returns once it is closed. */
  alert(message: string): void;
}
