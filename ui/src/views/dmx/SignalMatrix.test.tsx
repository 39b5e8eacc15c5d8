import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { cue, dmxSequence, dmxStatic } from '../../test/model';
import { SignalMatrix } from './SignalMatrix';

/** A playhead the test moves by hand. */
function playheadAt(start: number) {
  let t = start;
  const listeners = new Set<(t: number) => void>();
  return {
    playhead: () => t,
    onPlayhead: (l: (t: number) => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    move(to: number) {
      t = to;
      act(() => listeners.forEach((l) => l(to)));
    },
  };
}

const cell = (channel: number) => document.querySelector<HTMLElement>(`[data-channel="${channel}"]`)!;
const value = () => screen.getByTestId('matrix-value').textContent;

describe('the signal matrix', () => {
  it('shows a static look inside the cue (both ends included) and zeros outside it', () => {
    const look = dmxStatic({ 0: 255, 4: 51 }, { dmxActiveChannels: [0, 4] });
    const c = cue({ mediaId: look.id, type: 'dmx', start: 2, duration: 3 });
    const p = playheadAt(2);
    render(<SignalMatrix cue={c} item={look} {...p} onFocus={() => {}} />);
    expect(document.querySelectorAll('.orb-dmx-cell')).toHaveLength(512);
    // The focus is the first active channel when the cue has no view channel.
    expect(screen.getByTestId('matrix-channel')).toHaveTextContent('1');
    expect(value()).toBe('255');
    expect(cell(4).title).toBe('Channel 5: 51');
    expect(cell(4).style.getPropertyValue('--level')).toBe('0.2');
    expect(cell(1).title).toBe('Channel 2 (Inactive)');
    p.move(5);
    expect(value()).toBe('255');
    p.move(5.01);
    expect(value()).toBe('0');
    expect(cell(4).title).toBe('Channel 5: 0');
  });

  it("shows the nearest frame of a sequence, the earlier one on a tie, from the cue's offset", () => {
    const chase = dmxSequence(
      [
        [0, { 0: 10 }],
        [100, { 0: 20 }],
        [200, { 0: 30 }],
      ],
      { dmxActiveChannels: [0] },
    );
    const c = cue({ mediaId: chase.id, type: 'dmx', start: 1, duration: 5, mediaOffsetSeconds: 0.05 as never });
    const p = playheadAt(1);
    render(<SignalMatrix cue={c} item={chase} {...p} onFocus={() => {}} />);
    // 1 s on the timeline is 50 ms into the take: halfway, so the earlier frame.
    expect(value()).toBe('10');
    p.move(1.051);
    expect(value()).toBe('20');
    p.move(3);
    expect(value()).toBe('30');
  });

  it('focuses the view channel; pressing an active cell asks to focus it, an inactive one does nothing', () => {
    const look = dmxStatic({ 0: 1, 9: 200 }, { dmxActiveChannels: [0, 9] });
    const c = cue({ mediaId: look.id, type: 'dmx', settings: { view_channel: 9 } });
    const onFocus = vi.fn();
    render(<SignalMatrix cue={c} item={look} {...playheadAt(0)} onFocus={onFocus} />);
    expect(screen.getByTestId('matrix-channel')).toHaveTextContent('10');
    expect(value()).toBe('200');
    expect(cell(9).className).toContain('is-focus');
    fireEvent.click(cell(3));
    fireEvent.click(cell(0));
    expect(onFocus.mock.calls).toEqual([[0]]);
  });
});
