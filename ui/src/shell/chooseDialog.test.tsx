import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { browserDialogs, useDialogQueue } from './dialogsBrowser';
import { ShellDialogHost } from './ShellDialogHost';

afterEach(() => {
  for (const r of useDialogQueue.getState().queue) useDialogQueue.getState().finish(r.id, null);
});

function ask() {
  render(<ShellDialogHost />);
  let result!: Promise<string | null>;
  act(() => {
    result = browserDialogs.choose({ title: 'Unsaved Changes', message: 'Save first?', kind: 'warning', choices: ['Save', 'Discard', 'Cancel'] });
  });
  return result;
}

describe('in-page choice dialog', () => {
  it('shows the answers top to bottom and answers the one pressed', async () => {
    const user = userEvent.setup();
    const result = ask();
    expect(screen.getByRole('alertdialog', { name: 'Unsaved Changes' })).toHaveTextContent('Save first?');
    expect(screen.getAllByTestId('shell-dialog-choice').map((b) => b.textContent)).toEqual(['Save', 'Discard', 'Cancel']);
    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await expect(result).resolves.toBe('Discard');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('answers null for Escape', async () => {
    const user = userEvent.setup();
    const result = ask();
    await user.keyboard('{Escape}');
    await expect(result).resolves.toBeNull();
  });
});
