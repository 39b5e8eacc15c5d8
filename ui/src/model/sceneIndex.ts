import type { Scene, SceneList } from './records';

const indexes = new WeakMap<readonly SceneList[], ReadonlyMap<string, Scene>>();

/** Every scene of every list by id, built once per lists value (lists are replaced, never changed). */
export function sceneIndex(lists: readonly SceneList[]): ReadonlyMap<string, Scene> {
  let index = indexes.get(lists);
  if (!index) {
    const map = new Map<string, Scene>();
    for (const list of lists) for (const scene of list.nodes) if (!map.has(scene.id)) map.set(scene.id, scene);
    index = map;
    indexes.set(lists, index);
  }
  return index;
}
