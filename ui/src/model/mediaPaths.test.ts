import { describe, expect, it } from 'vitest';
import { audioItem, doc, oscItem } from '../test/model';
import { relativePath, resolveRelative, withRelativePaths } from './mediaPaths';

describe('relative media paths', () => {
  it.each([
    ['/shows/tour/', '/shows/tour/media/intro.wav', 'media/intro.wav'],
    ['/shows/tour/', '/shows/tour/intro.wav', 'intro.wav'],
    ['/shows/tour/', '/shows/common/sting.wav', '../common/sting.wav'],
    ['/shows/tour/', '/music/a b.m4a', '../../music/a b.m4a'],
    ['/', '/intro.wav', 'intro.wav'],
    ['C:\\Shows\\', 'c:\\Shows\\Media\\x.wav', 'Media/x.wav'],
    ['/shows/', 'C:\\x.wav', null],
    ['/shows/', 'media/x.wav', null],
    ['/shows/', '/shows/../etc/x.wav', null],
  ])('from %s to %s is %s', (folder, file, expected) => {
    expect(relativePath(folder, file)).toBe(expected);
  });

  it.each([
    ['/shows/tour/Show.orbld', 'media/intro.wav', { path: '/shows/tour/media/intro.wav', outside: false }],
    ['/shows/tour/Show.orbld', './media/../intro.wav', { path: '/shows/tour/intro.wav', outside: false }],
    ['/shows/tour/Show.orbld', '../common/sting.wav', { path: '/shows/common/sting.wav', outside: true }],
    ['/Show.orbld', '../../../etc/passwd', null],
    ['/shows/Show.orbld', '/etc/passwd', null],
    ['/shows/Show.orbld', 'C:\\x.wav', null],
    ['/shows/Show.orbld', '', null],
    ['C:\\Shows\\Show.orbld', 'Media/x.wav', { path: 'C:\\Shows\\Media\\x.wav', outside: false }],
  ])('%s with %s resolves to %o', (project, relative, expected) => {
    expect(resolveRelative(project, relative)).toEqual(expected);
  });

  it('writes every audio file relative to the project, and nothing else', () => {
    const song = audioItem({ path: '/shows/tour/media/song.wav' });
    const far = audioItem({ path: 'relative/odd.wav' });
    const go = oscItem('/go');
    const written = withRelativePaths(doc({ mediaLibrary: [song, far, go] }), '/shows/tour/Tour.orbld');
    expect(written.mediaLibrary.map((i) => (i.type === 'audio' ? i.relativePath : 'osc'))).toEqual(['media/song.wav', undefined, 'osc']);
    expect(written.mediaLibrary[0].path).toBe('/shows/tour/media/song.wav');
    const again = doc({ mediaLibrary: written.mediaLibrary });
    expect(withRelativePaths(again, '/shows/tour/Tour.orbld')).toBe(again);
  });
});
