import { describe, expect, it } from 'vitest';
import { displayFileName } from './paths';

describe('the header file name', () => {
  it.each([
    [null, ''],
    ['/shows/Tour 2025.orbld', 'Tour 2025'],
    ['C:\\Shows\\Gala.orbld', 'Gala'],
    ['/shows/export.orblp', 'export.orblp'],
    ['/shows/a.orbld.orbld', 'a.orbld'],
    ['/shows/my.orbld backup', 'my backup'],
    ['relative.orbld', 'relative'],
    ['/shows/', ''],
  ])('%j shows %j', (path, shown) => {
    expect(displayFileName(path)).toBe(shown);
  });
});
