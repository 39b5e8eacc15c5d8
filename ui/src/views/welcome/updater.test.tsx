import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateInfo } from '../../shell/types';
import { UPDATE_DIALOG, UpdateDialog } from './UpdateDialog';
import { canCheck, INITIAL_UPDATER_STATE, UPDATE_TIMING, UPDATER_TEXT, WelcomeUpdater, type UpdaterHost, type UpdaterState } from './updater';

const OFFER: UpdateInfo = { version: '0.2.0', notes: 'First line\nSecond line' };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(host: Partial<UpdaterHost> = {}) {
  const states: UpdaterState[] = [];
  const log = vi.fn();
  const full: UpdaterHost = {
    version: vi.fn(async () => '0.1.21'),
    checkUpdate: vi.fn(async () => null),
    installUpdate: vi.fn(async () => undefined),
    restart: vi.fn(async () => undefined),
    ...host,
  };
  const updater = new WelcomeUpdater(full, (s) => states.push(s), log);
  return { updater, host: full, log, states };
}

describe('the welcome screen updater', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('the automatic check shows the version and remembers an offer without opening the dialog', async () => {
    const { updater } = setup({ checkUpdate: async () => OFFER });
    await updater.autoCheck();
    expect(updater.current).toMatchObject({ version: '0.1.21', update: OFFER, dialogOpen: false, status: 'idle' });
  });

  it.each([
    ['the version', { version: async () => Promise.reject(new Error('no core')) }],
    ['the check', { checkUpdate: async () => Promise.reject('Refusing a non-https address') }],
  ])('a failure of %s in the automatic check goes to the console only', async (_what, host) => {
    const { updater, log } = setup(host as Partial<UpdaterHost>);
    await updater.autoCheck();
    expect(log).toHaveBeenCalledWith(UPDATER_TEXT.autoCheckFailed, expect.any(String));
    expect(updater.current).toMatchObject({ status: 'idle', errorText: '', update: null, dialogOpen: false });
  });

  it('an up-to-date answer turns green, fades after 3 s, is normal after 4 s, with the button disabled until then', async () => {
    const { updater } = setup();
    await updater.manualCheck();
    const at = (ms: number) => {
      vi.advanceTimersByTime(ms);
      return { colour: updater.current.colour, status: updater.current.status, can: canCheck(updater.current) };
    };
    expect(at(0)).toEqual({ colour: 'green', status: 'uptodate', can: false });
    expect(at(2999)).toEqual({ colour: 'green', status: 'uptodate', can: false });
    expect(at(1)).toEqual({ colour: 'fading', status: 'uptodate', can: false });
    expect(at(999)).toEqual({ colour: 'fading', status: 'uptodate', can: false });
    expect(at(1)).toEqual({ colour: 'normal', status: 'idle', can: true });
    expect(UPDATE_TIMING.greenMs + UPDATE_TIMING.fadeMs).toBe(UPDATE_TIMING.upToDateIdleMs);
  });

  it('a check in flight, or a green version, ignores further clicks', async () => {
    const answer = deferred<UpdateInfo | null>();
    const { updater, host } = setup({ checkUpdate: vi.fn(() => answer.promise) });
    const first = updater.manualCheck();
    expect(updater.current.status).toBe('checking');
    await updater.manualCheck();
    answer.resolve(null);
    await first;
    await updater.manualCheck();
    expect(host.checkUpdate).toHaveBeenCalledTimes(1);
  });

  it('a manual check that finds an update opens the dialog', async () => {
    const { updater } = setup({ checkUpdate: async () => OFFER });
    await updater.manualCheck();
    expect(updater.current).toMatchObject({ status: 'idle', update: OFFER, dialogOpen: true });
  });

  it('a failed manual check shows its error and is idle again after 5 s', async () => {
    const { updater, log } = setup({ checkUpdate: async () => Promise.reject('The update server answered HTTP 500.') });
    await updater.manualCheck();
    expect(updater.current).toMatchObject({ status: 'error', errorText: 'The update server answered HTTP 500.' });
    expect(log).toHaveBeenCalled();
    vi.advanceTimersByTime(UPDATE_TIMING.errorIdleMs - 1);
    expect(updater.current.status).toBe('error');
    vi.advanceTimersByTime(1);
    expect(updater.current.status).toBe('idle');
  });

  it('Update Now installs, then restarts; a failure keeps the dialog open with the error and no restart', async () => {
    const ok = setup({ checkUpdate: async () => OFFER });
    await ok.updater.manualCheck();
    await ok.updater.updateNow();
    expect(ok.host.installUpdate).toHaveBeenCalledTimes(1);
    expect(ok.host.restart).toHaveBeenCalledTimes(1);

    const install = deferred<void>();
    const bad = setup({ checkUpdate: async () => OFFER, installUpdate: () => install.promise });
    await bad.updater.manualCheck();
    const running = bad.updater.updateNow();
    expect(bad.updater.current.status).toBe('updating');
    bad.updater.later();
    expect(bad.updater.current.dialogOpen).toBe(true);
    install.reject("The update's signature does not match the downloaded file.");
    await running;
    expect(bad.host.restart).not.toHaveBeenCalled();
    expect(bad.updater.current).toMatchObject({ status: 'error', dialogOpen: true, errorText: "The update's signature does not match the downloaded file." });
    vi.advanceTimersByTime(10_000);
    expect(bad.updater.current.status).toBe('error');
    bad.updater.later();
    expect(bad.updater.current).toMatchObject({ status: 'idle', dialogOpen: false });
  });

  it('after dispose no timer changes the state', async () => {
    const { updater, states } = setup();
    await updater.manualCheck();
    const seen = states.length;
    updater.dispose();
    vi.advanceTimersByTime(10_000);
    expect(states.length).toBe(seen);
  });
});

describe('the update dialog', () => {
  const state = (patch: Partial<UpdaterState>): UpdaterState => ({ ...INITIAL_UPDATER_STATE, version: '0.1.21', update: OFFER, dialogOpen: true, ...patch });

  it('shows both versions, keeps the notes line breaks and offers Later and Update Now', () => {
    const onLater = vi.fn();
    const onUpdateNow = vi.fn();
    render(<UpdateDialog state={state({})} onLater={onLater} onUpdateNow={onUpdateNow} />);
    expect(screen.getByRole('dialog', { name: UPDATE_DIALOG.title })).toBeTruthy();
    expect(screen.getByTestId('update-current').textContent).toBe('0.1.21');
    expect(screen.getByTestId('update-new').textContent).toBe('0.2.0');
    expect(screen.getByTestId('update-notes').textContent).toBe('First line\nSecond line');
    expect(screen.queryByTestId('update-error')).toBeNull();
    fireEvent.click(screen.getByText(UPDATE_DIALOG.updateNow));
    fireEvent.click(screen.getByText(UPDATE_DIALOG.later));
    expect(onUpdateNow).toHaveBeenCalledTimes(1);
    expect(onLater).toHaveBeenCalledTimes(1);
  });

  it('while updating shows the spinner text with both buttons disabled; on error shows the failure box', () => {
    const { rerender } = render(<UpdateDialog state={state({ status: 'updating' })} onLater={() => {}} onUpdateNow={() => {}} />);
    expect(screen.getByTestId('update-now').textContent).toContain(UPDATE_DIALOG.updating);
    for (const b of screen.getAllByRole('button').filter((b) => b.textContent)) expect((b as HTMLButtonElement).disabled).toBe(true);
    rerender(<UpdateDialog state={state({ status: 'error', errorText: 'The download ended early.' })} onLater={() => {}} onUpdateNow={() => {}} />);
    expect(screen.getByTestId('update-error').textContent).toBe(`${UPDATER_TEXT.installFailed} The download ended early.`);
    expect((screen.getByTestId('update-now') as HTMLButtonElement).disabled).toBe(false);
  });

  it('without notes shows no Release Notes heading', () => {
    render(<UpdateDialog state={state({ update: { version: '0.2.0' } })} onLater={() => {}} onUpdateNow={() => {}} />);
    expect(screen.queryByText(UPDATE_DIALOG.notes)).toBeNull();
  });
});
