import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { testWindowModel } from '../../test/window';
import { AudioPage } from './AudioPage';

const model = testWindowModel();
const audioConfig = () => model.documents.getState().doc.audioConfig;

describe('the audio page stop fade', () => {
  it('shows 0 for a patch without one, stores a typed time as one undo step and puts back what is no time', () => {
    render(<AudioPage />);
    const field = screen.getByTestId('stop-fade');
    expect(field).toHaveValue(0);
    for (const bad of ['-2', 'x', '']) {
      fireEvent.change(field, { target: { value: bad } });
      fireEvent.blur(field);
    }
    expect(audioConfig().stopFadeSeconds).toBeUndefined();
    expect(field).toHaveValue(0);
    fireEvent.change(field, { target: { value: '2.5' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(audioConfig().stopFadeSeconds).toBe(2.5);
    expect(model.documents.getState().undo()).toBe(true);
    expect(audioConfig().stopFadeSeconds).toBeUndefined();
  });
});
