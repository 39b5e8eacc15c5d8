// The document text: the one form in which the show document leaves the
// window (project files, play-show files, the play-show snapshot).
import { DOCUMENT_VERSION, type ShowDocument } from './records';

/**
 * The document text of `doc`: two-space indentation with every member and
 * element on a line of its own ([] and {} when empty), the top-level keys in
 * their fixed order, absent members left out, null written as null.
 */
export function getFullProjectStr(doc: ShowDocument, now: Date = new Date()): string {
  return JSON.stringify(
    {
      version: DOCUMENT_VERSION,
      timestamp: now.toISOString(),
      config: doc.config,
      patches: doc.patches,
      audioConfig: doc.audioConfig,
      lightingConfig: doc.lightingConfig,
      oscConfig: doc.oscConfig,
      widgets: doc.widgets,
      lists: doc.lists,
      mediaLibrary: doc.mediaLibrary,
      enabledCapabilities: doc.enabledCapabilities,
      snappingConfig: doc.snappingConfig,
    },
    null,
    2,
  );
}

export { applyDocumentText, applyParsedDocument, DocumentError, LIMITS, UNSUPPORTED_VERSION } from './documentReader';
