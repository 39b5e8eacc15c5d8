// Paths as the model and the views show them. Paths come from both kinds of
// systems, so both "/" and "\" separate components.

export const PROJECT_SUFFIX = '.orbld';

export function pathComponents(path: string): string[] {
  return path.split(/[/\\]/);
}

/** The last component of `path` ("" for a path ending in a separator). */
export function baseName(path: string): string {
  const parts = pathComponents(path);
  return parts[parts.length - 1];
}

/** The header's file name: the last component with the first ".orbld" in it removed. */
export function displayFileName(path: string | null): string {
  if (path === null) return '';
  return baseName(path).replace(PROJECT_SUFFIX, '');
}
