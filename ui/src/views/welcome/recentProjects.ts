// The welcome screen's "Recent Projects": designer projects only.
import { baseName, pathComponents, PROJECT_SUFFIX } from '../common/paths';

export const UNKNOWN_FILE_NAME = 'Unknown';

export interface RecentProject {
  path: string;
  /** The last path component, or "Unknown" when it is empty. */
  name: string;
  /** Up to two folder names in front of the file name, joined by "/". */
  folders: string;
}

export function recentProjects(recentFiles: readonly string[]): RecentProject[] {
  return recentFiles
    .filter((path) => path.endsWith(PROJECT_SUFFIX))
    .map((path) => {
      const folders = pathComponents(path).slice(0, -1).filter((part) => part !== '');
      return { path, name: baseName(path) || UNKNOWN_FILE_NAME, folders: folders.slice(-2).join('/') };
    });
}
