import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { browserDialogs, filterHint, openResult, pageAlert, useDialogQueue } from './dialogsBrowser';
import { ShellDialogHost } from './ShellDialogHost';

afterEach(() => {
  // A test that left a dialog open must not hand it to the next one.
  for (const r of useDialogQueue.getState().queue) useDialogQueue.getState().finish(r.id, null);
});

function show<T>(open: () => Promise<T>) {
  render(<ShellDialogHost />);
  let result!: Promise<T>;
  act(() => {
    result = open();
  });
  return result;
}

describe('in-page file dialogs', () => {
  it('answers the typed path and shows the filters as a hint', async () => {
    const user = userEvent.setup();
    const result = show(() =>
      browserDialogs.open({
        title: 'Open Project',
        filters: [
          { name: 'Orbelune Project', extensions: ['orbld'] },
          { name: 'Play Show', extensions: ['orblp'] },
        ],
      }),
    );
    expect(screen.getByRole('dialog', { name: 'Open Project' })).toBeInTheDocument();
    expect(screen.getByTestId('shell-dialog-hint')).toHaveTextContent('Orbelune Project (*.orbld); Play Show (*.orblp)');
    expect(screen.getByTestId('shell-dialog-ok')).toBeDisabled();
    await user.type(screen.getByTestId('shell-dialog-path'), '  /shows/tour.orbld ');
    await user.click(screen.getByTestId('shell-dialog-ok'));
    await expect(result).resolves.toBe('/shows/tour.orbld');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['the Cancel button', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByTestId('shell-dialog-cancel'))],
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
  ])('answers null when cancelled with %s', async (_name, cancel) => {
    const user = userEvent.setup();
    const result = show(() => browserDialogs.open({}));
    await user.type(screen.getByTestId('shell-dialog-path'), '/tmp/a.wav');
    await cancel(user);
    await expect(result).resolves.toBeNull();
  });

  it('takes one path per line when several may be chosen', async () => {
    const user = userEvent.setup();
    const result = show(() => browserDialogs.open({ multiple: true }));
    await user.type(screen.getByTestId('shell-dialog-path'), '/a.wav{Enter}{Enter}/b c.flac{Enter}');
    expect(screen.getByRole('dialog')).toBeInTheDocument(); // Enter made new lines
    await user.click(screen.getByTestId('shell-dialog-ok'));
    await expect(result).resolves.toEqual(['/a.wav', '/b c.flac']);
  });

  it('starts the save dialog at the default path and confirms with Enter', async () => {
    const user = userEvent.setup();
    const result = show(() => browserDialogs.save({ defaultPath: '/shows/untitled.orbld' }));
    const field = screen.getByTestId('shell-dialog-path');
    expect(field).toHaveValue('/shows/untitled.orbld');
    expect(field).toHaveFocus();
    await user.clear(field);
    await user.type(field, '/shows/new.orbld{Enter}');
    await expect(result).resolves.toBe('/shows/new.orbld');
  });

  it('shows queued dialogs one after the other', async () => {
    const user = userEvent.setup();
    render(<ShellDialogHost />);
    let first!: Promise<string | null>;
    let second!: Promise<string | null>;
    act(() => {
      first = browserDialogs.save({ title: 'First', defaultPath: '/one' });
      second = browserDialogs.save({ title: 'Second', defaultPath: '/two' });
    });
    expect(screen.getByRole('dialog')).toHaveAccessibleName('First');
    await user.click(screen.getByTestId('shell-dialog-ok'));
    expect(screen.getByRole('dialog')).toHaveAccessibleName('Second');
    expect(screen.getByTestId('shell-dialog-path')).toHaveValue('/two');
    await user.click(screen.getByTestId('shell-dialog-ok'));
    await expect(first).resolves.toBe('/one');
    await expect(second).resolves.toBe('/two');
  });
});

describe('in-page confirmation dialog', () => {
  it.each([
    ['shell-dialog-ok', true],
    ['shell-dialog-cancel', false],
  ] as const)('%s answers %s', async (button, answer) => {
    const user = userEvent.setup();
    const result = show(() =>
      browserDialogs.confirm({
        message: 'Enable the audio framework?',
        title: 'Audio',
        kind: 'warning',
        okLabel: 'Enable',
        cancelLabel: 'Not now',
      }),
    );
    expect(screen.getByText('Enable the audio framework?')).toBeInTheDocument();
    expect(screen.getByTestId('shell-dialog-ok')).toHaveTextContent('Enable');
    expect(screen.getByTestId('shell-dialog-cancel')).toHaveTextContent('Not now');
    expect(screen.queryByTestId('shell-dialog-path')).toBeNull();
    await user.click(screen.getByTestId(button));
    await expect(result).resolves.toBe(answer);
  });
});

describe('in-page message box', () => {
  it('returns at once, shows the messages one after the other with OK only, and closes with OK or Escape', async () => {
    const user = userEvent.setup();
    render(<ShellDialogHost />);
    act(() => {
      // Nothing waits for the box: the page goes on (a show it plays keeps time).
      expect(pageAlert('Failed to save project: No space left on device')).toBeUndefined();
      pageAlert('Second');
    });
    const box = screen.getByRole('alertdialog', { name: 'Orbelune Design' });
    expect(box).toHaveTextContent('Failed to save project: No space left on device');
    expect(screen.queryByTestId('shell-dialog-cancel')).toBeNull();
    expect(screen.getByTestId('shell-dialog-ok')).toHaveFocus();
    await user.click(screen.getByTestId('shell-dialog-ok'));
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Second');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('dialog helpers', () => {
  it.each([
    [undefined, ''],
    [[], ''],
    [[{ name: 'Audio', extensions: ['wav', 'flac', '.mp3'] }], 'Audio (*.wav, *.flac, *.mp3)'],
    [[{ name: 'All', extensions: ['*'] }], 'All (*)'],
    [[{ name: 'Nothing', extensions: [] }], 'Nothing'],
  ])('filterHint(%j) = %j', (filters, hint) => {
    expect(filterHint(filters)).toBe(hint);
  });

  it.each([
    ['', false, null],
    ['   ', false, null],
    [' /a ', false, '/a'],
    ['\n \n', true, null],
    ['/a\r\n/b\n', true, ['/a', '/b']],
  ])('openResult(%j, multiple=%s)', (text, multiple, expected) => {
    expect(openResult(text, multiple)).toEqual(expected);
  });
});
