// Where a project's audio files are, relative to the project file: written
// beside each absolute path when the project is saved, so that a project
// moved together with its media folder still finds its files. The absolute
// path is always tried first; a relative one only stands in for it once the
// file there has been read and decoded.
import { folderOf } from './mediaStatus';
import type { MediaItem, ShowDocument } from './records';

/** Splits an absolute path into its root ("/" or a drive like "C:\") and its components; null for a relative path. */
function absoluteParts(path: string): { root: string; parts: string[] } | null {
  const drive = /^([A-Za-z]:)[\\/]/.exec(path);
  const root = path.startsWith('/') ? '/' : drive ? drive[1].toUpperCase() : null;
  if (root === null) return null;
  const parts = path.slice(drive ? 3 : 1).split(/[/\\]/).filter((p) => p !== '' && p !== '.');
  return { root, parts };
}

/** `file` relative to `folder` with "/" between components ("../x.wav" allowed); null when they share no root. */
export function relativePath(folder: string, file: string): string | null {
  const from = absoluteParts(folder);
  const to = absoluteParts(file);
  if (!from || !to || from.root !== to.root || to.parts.length === 0) return null;
  if (from.parts.includes('..') || to.parts.includes('..')) return null;
  let same = 0;
  while (same < from.parts.length && same < to.parts.length - 1 && from.parts[same] === to.parts[same]) same++;
  return [...from.parts.slice(same).map(() => '..'), ...to.parts.slice(same)].join('/');
}

/** The file a stored relative path names beside the project at `projectPath`, with "." and ".." taken out; null when it is not relative. */
export function resolveRelative(projectPath: string, relative: string): { path: string; outside: boolean } | null {
  const folder = folderOf(projectPath);
  const base = absoluteParts(folder);
  if (!base || relative === '' || absoluteParts(relative) || /^[\\/]/.test(relative)) return null;
  const parts = [...base.parts];
  let outside = false;
  for (const part of relative.split(/[/\\]/)) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (parts.length <= base.parts.length) outside = true;
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(part);
  }
  const sep = base.root === '/' ? '/' : '\\';
  const root = base.root === '/' ? '/' : base.root + '\\';
  return { path: root + parts.join(sep), outside };
}

/** The document as it is written to the project at `projectPath`: every audio file with its path relative to it. */
export function withRelativePaths(doc: ShowDocument, projectPath: string): ShowDocument {
  const folder = folderOf(projectPath);
  let changed = false;
  const mediaLibrary = doc.mediaLibrary.map((item): MediaItem => {
    if (item.type !== 'audio') return item;
    const relative = relativePath(folder, item.path);
    if (relative === null || relative === item.relativePath) return item;
    changed = true;
    return { ...item, relativePath: relative };
  });
  return changed ? { ...doc, mediaLibrary } : doc;
}
