// The welcome screen's update check and installation, without React: a
// controller that owns the state and its timers and reports every change.
import { errorText } from '../../bridge/answer';
import type { UpdateInfo } from '../../shell/types';

export const UPDATE_TIMING = {
  /** After an up-to-date answer the version stays green this long, */
  greenMs: 3000,
  /** then fades back to grey over this long. */
  fadeMs: 1000,
  /** The status returns to idle this long after an up-to-date answer, */
  upToDateIdleMs: 4000,
  /** and this long after a failed check. */
  errorIdleMs: 5000,
} as const;

export const UPDATER_TEXT = {
  autoCheckFailed: 'Auto update check failed:',
  checkFailed: 'Update check failed:',
  installFailed: 'Update failed:',
  unknownVersion: '...',
} as const;

export type UpdateStatus = 'idle' | 'checking' | 'updating' | 'uptodate' | 'error';
export type VersionColour = 'normal' | 'green' | 'fading';

export interface UpdaterState {
  version: string;
  update: UpdateInfo | null;
  status: UpdateStatus;
  errorText: string;
  dialogOpen: boolean;
  colour: VersionColour;
}

export const INITIAL_UPDATER_STATE: UpdaterState = {
  version: UPDATER_TEXT.unknownVersion,
  update: null,
  status: 'idle',
  errorText: '',
  dialogOpen: false,
  colour: 'normal',
};

/** What the controller needs of the shell. */
export interface UpdaterHost {
  version(): Promise<string>;
  checkUpdate(): Promise<UpdateInfo | null>;
  installUpdate(): Promise<void>;
  restart(): Promise<void>;
}

/** The version button may start a check only when nothing runs and the colour is back to normal. */
export function canCheck(state: UpdaterState): boolean {
  return state.status !== 'checking' && state.status !== 'updating' && state.colour === 'normal';
}

export class WelcomeUpdater {
  private state: UpdaterState = INITIAL_UPDATER_STATE;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private disposed = false;

  constructor(
    private readonly host: UpdaterHost,
    private readonly onChange: (state: UpdaterState) => void,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {}

  get current(): UpdaterState {
    return this.state;
  }

  /** Each showing of the welcome screen: the version, then one silent check. */
  async autoCheck(): Promise<void> {
    try {
      const version = await this.host.version();
      this.set({ version });
      const update = await this.host.checkUpdate();
      if (update) this.set({ update });
    } catch (err) {
      this.log(UPDATER_TEXT.autoCheckFailed, errorText(err));
    }
  }

  /** A click on the version button. */
  async manualCheck(): Promise<void> {
    if (!canCheck(this.state)) return;
    this.clearTimers();
    this.set({ status: 'checking', errorText: '' });
    try {
      const update = await this.host.checkUpdate();
      if (update) {
        this.set({ status: 'idle', update, dialogOpen: true });
        return;
      }
      this.set({ status: 'uptodate', colour: 'green' });
      this.after(UPDATE_TIMING.greenMs, { colour: 'fading' });
      this.after(UPDATE_TIMING.greenMs + UPDATE_TIMING.fadeMs, { colour: 'normal' });
      this.after(UPDATE_TIMING.upToDateIdleMs, { status: 'idle' });
    } catch (err) {
      this.log(UPDATER_TEXT.checkFailed, err);
      this.set({ status: 'error', errorText: errorText(err) });
      this.after(UPDATE_TIMING.errorIdleMs, { status: 'idle' });
    }
  }

  openDialog(): void {
    if (this.state.update) this.set({ dialogOpen: true });
  }

  /** "Later": closes the dialog; not while an update installs. */
  later(): void {
    if (this.state.status === 'updating') return;
    this.clearTimers();
    this.set({ dialogOpen: false, status: 'idle' });
  }

  /** "Update Now": install, then restart into the new version. */
  async updateNow(): Promise<void> {
    if (this.state.status === 'updating' || !this.state.update) return;
    this.clearTimers();
    this.set({ status: 'updating', errorText: '' });
    try {
      await this.host.installUpdate();
      await this.host.restart();
    } catch (err) {
      this.log(UPDATER_TEXT.installFailed, err);
      this.set({ status: 'error', errorText: errorText(err) });
    }
  }

  /** The welcome screen is gone: no more timers or changes. */
  dispose(): void {
    this.disposed = true;
    this.clearTimers();
  }

  private set(patch: Partial<UpdaterState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
  }

  private after(ms: number, patch: Partial<UpdaterState>): void {
    this.timers.push(setTimeout(() => this.set(patch), ms));
  }

  private clearTimers(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers = [];
  }
}
