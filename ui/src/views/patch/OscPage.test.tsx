import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { testWindowModel } from '../../test/window';
import { useTriggerInputs } from '../triggers/triggerInputs';
import { OSC_PAGE, OscPage, receiveNote } from './OscPage';

vi.mock('../../bridge', async (original) => ({
  ...(await original<typeof import('../../bridge')>()),
  invoke: vi.fn(async () => []),
}));

testWindowModel();

describe('the receive port says what is true', () => {
  it.each([
    [9000, null, OSC_PAGE.notListening, false],
    [9000, '0.0.0.0:9000', OSC_PAGE.listening, true],
    [9000, '127.0.0.1:9100', OSC_PAGE.listeningElsewhere('127.0.0.1:9100'), false],
  ])('receive port %i, input open at %s', (port, open, text, listening) => {
    expect(receiveNote(port, open)).toEqual({ text, listening });
  });

  it('on the page: off by default, listening once the trigger input is open on the same port', () => {
    render(<OscPage />);
    expect(screen.getByTestId('receive-note')).toHaveTextContent(OSC_PAGE.notListening);
    expect(screen.getByTestId('osc-input-off')).toHaveTextContent(OSC_PAGE.triggersOff);
    act(() => useTriggerInputs.setState({ osc: { open: '0.0.0.0:9000', error: null } }));
    expect(screen.getByTestId('receive-note')).toHaveTextContent(OSC_PAGE.listening);
  });
});
