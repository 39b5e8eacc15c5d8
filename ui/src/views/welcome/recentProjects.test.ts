import { describe, expect, it } from 'vitest';
import { recentProjects } from './recentProjects';

describe('the welcome screen recent projects', () => {
  it('lists designer projects only, in list order', () => {
    const list = recentProjects(['/a/b/c/One.orbld', '/a/Show.orblp', '/x/Two.orbld', '/x/Two.orbld.bak']);
    expect(list.map((p) => p.path)).toEqual(['/a/b/c/One.orbld', '/x/Two.orbld']);
  });

  it.each([
    ['/Users/ana/shows/tour/Gala.orbld', 'Gala.orbld', 'shows/tour'],
    ['/shows/Gala.orbld', 'Gala.orbld', 'shows'],
    ['/Gala.orbld', 'Gala.orbld', ''],
    ['Gala.orbld', 'Gala.orbld', ''],
    ['C:\\Users\\ana\\Gala.orbld', 'Gala.orbld', 'Users/ana'],
    ['/shows/.orbld', '.orbld', 'shows'],
  ])('%j shows the name %j over %j', (path, name, folders) => {
    expect(recentProjects([path])).toEqual([{ path, name, folders }]);
  });
});
