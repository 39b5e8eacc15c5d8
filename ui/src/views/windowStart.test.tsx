import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge, type Bridge } from '../bridge';
import { EventHub } from '../bridge/events';
import { testWindowModel } from '../test/window';
import { App } from './App';
import { suppressContextMenu } from './start';
import { windowKind } from './windowKind';

function fakeBridge(answers: Record<string, unknown>): Bridge {
  const hub = new EventHub();
  return {
    invoke: async <T,>(cmd: string) => {
      if (cmd in answers) return answers[cmd] as T;
      throw `unknown ${cmd}`;
    },
    listen: (e, h) => hub.listen(e, h),
    emitLocal: (e, p) => hub.dispatch(e, p),
  };
}

afterEach(() => setBridge(null));

describe('window start', () => {
  it.each([
    ['', 'main'],
    ['?token=abc', 'main'],
    ['?window=play-show', 'play-show'],
    ['?token=abc&window=play-show', 'play-show'],
    ['?window=play', 'main'],
    ['?window=main', 'main'],
  ] as const)('query %j opens the %s window', (search, kind) => {
    expect(windowKind(search)).toBe(kind);
  });

  it('shows the Play Show window without the header', () => {
    testWindowModel();
    setBridge(fakeBridge({ 'shell:version': '0.1.21', 'shell:host_name': 'stage-pc' }));
    render(<App kind="play-show" />);
    expect(screen.getByTestId('play-show-window')).toBeInTheDocument();
    expect(screen.queryByRole('banner')).toBeNull();
    expect(screen.queryByText('Orbelune Design')).toBeNull();
  });

  it('shows the main window: header with the word mark, welcome screen with the version from the shell', async () => {
    testWindowModel();
    setBridge(fakeBridge({ 'shell:version': '0.1.21', get_available_hardware: [] }));
    render(<App kind="main" />);
    expect(screen.getByRole('banner')).toHaveTextContent('Roruzuze');
    expect(await screen.findByText('Orbelune Design ver 0.1.21')).toBeInTheDocument();
    expect(screen.getByTestId('welcome-screen')).toHaveTextContent('No recent projects found.');
    expect(screen.queryByTestId('play-show-window')).toBeNull();
  });

  it('keeps "..." as the version when the shell cannot tell it', async () => {
    testWindowModel();
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (...a: unknown[]) => errors.push(a);
    try {
      setBridge(fakeBridge({}));
      render(<App kind="main" />);
      await waitFor(() => expect(errors.length).toBeGreaterThan(0));
      expect(screen.getByTestId('version-text')).toHaveTextContent('Orbelune Design ver ...');
    } finally {
      console.error = original;
    }
  });

  it('suppresses the web view context menu everywhere', () => {
    document.body.innerHTML = '<div><input id="field"></div>';
    const stop = suppressContextMenu(document);
    for (const target of [document.body, document.getElementById('field')!]) {
      const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      target.dispatchEvent(ev);
      expect(ev.defaultPrevented).toBe(true);
    }
    stop();
  });
});
