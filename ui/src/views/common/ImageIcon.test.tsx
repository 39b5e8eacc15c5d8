import { render } from '@testing-library/react';
import { Repeat, type LucideIcon } from 'lucide-react';
import { describe, expect, it } from 'vitest';
import { iconImage, ImageIcon } from './ImageIcon';

describe('icons drawn as images', () => {
  it("draws the package's shapes in the given colour", () => {
    const src = iconImage(Repeat, '#5b8cff')!;
    expect(src.startsWith('data:image/svg+xml,')).toBe(true);
    const svg = decodeURIComponent(src.slice('data:image/svg+xml,'.length));
    expect(svg).toContain('stroke="#5b8cff"');
    expect(svg).toContain('<path d="m17 2 4 4-4 4"/>');
    expect(svg).not.toContain('key=');
  });

  it('falls back to the plain icon when the shapes cannot be read', () => {
    const Plain = ((props: object) => <svg data-testid="plain" {...props} />) as unknown as LucideIcon;
    expect(iconImage(Plain, 'red')).toBeNull();
    const { getByTestId } = render(<ImageIcon icon={Plain} size={12} colour="red" />);
    expect(getByTestId('plain')).toBeTruthy();
  });

  it('keeps a label for assistive technology', () => {
    const { getByRole } = render(<ImageIcon icon={Repeat} size={14} colour="var(--orb-accent)" label="Looping" />);
    expect(getByRole('img', { name: 'Looping' }).getAttribute('src')).toMatch(/^data:image\/svg\+xml,/);
  });
});
