// The document text: the one form in which the show document leaves the
// window (project files, play-show files, the play-show snapshot).
import { DOCUMENT_VERSION, type ShowDocument } from './records';

/** The document's members in the order the document text has them, after "version" and "timestamp". */
export const DOCUMENT_TEXT_KEYS = [
  'config',
  'patches',
  'audioConfig',
  'lightingConfig',
  'oscConfig',
  'widgets',
  'lists',
  'mediaLibrary',
  'enabledCapabilities',
  'snappingConfig',
] as const satisfies readonly (keyof ShowDocument)[];

/**
 * The document text of `doc`: two-space indentation with every member and
 * element on a line of its own ([] and {} when empty), the top-level keys in
 * their fixed order, absent members left out, null written as null.
 */
export function getFullProjectStr(doc: ShowDocument, now: Date = new Date()): string {
  const text: Record<string, unknown> = { version: DOCUMENT_VERSION, timestamp: now.toISOString() };
  for (const key of DOCUMENT_TEXT_KEYS) text[key] = doc[key];
  return JSON.stringify(text, null, 2);
}

export { applyDocumentText, applyParsedDocument, DocumentError, LIMITS, UNSUPPORTED_VERSION } from './documentReader';
