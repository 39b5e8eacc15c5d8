// Unsaved-change detection. The document is dirty exactly when one of its ten
// parts differs from the saved state as JSON text would show it. Rather than
// writing the whole document out on every edit, the tracker keeps the saved
// parts (records are never changed in place, so they stay valid) and, when a
// part is replaced, compares only that part, descending only where it differs.
import { DOCUMENT_PARTS, type DocumentPart, type ShowDocument } from './records';
import { sameJson } from './sameJson';

export class ChangeTracker {
  private saved: ShowDocument | null = null;
  // The last part value compared for each part, and whether it matched the saved one.
  private readonly checked = new Map<DocumentPart, { value: unknown; same: boolean }>();
  private dirtyNow = false;

  constructor(private readonly onChange: (dirty: boolean) => void = () => {}) {}

  get dirty(): boolean {
    return this.dirtyNow;
  }

  /** Called with every new document; the first one becomes the saved state. */
  update(doc: ShowDocument): void {
    if (this.saved === null) {
      this.markSaved(doc);
      return;
    }
    this.set(this.differs(doc));
  }

  /** `doc` is now the saved state; the dirty flag clears. */
  markSaved(doc: ShowDocument): void {
    this.saved = doc;
    this.checked.clear();
    this.set(false);
  }

  private differs(doc: ShowDocument): boolean {
    const saved = this.saved!;
    let differs = false;
    // Every part is looked at (not just up to the first difference), so that
    // each changed part is compared once, when it changes, and not again on
    // every later edit of another part.
    for (const part of DOCUMENT_PARTS) {
      const value = doc[part];
      if (value === saved[part]) {
        this.checked.delete(part);
        continue;
      }
      let entry = this.checked.get(part);
      if (!entry || entry.value !== value) {
        entry = { value, same: sameJson(value, saved[part]) };
        this.checked.set(part, entry);
      }
      if (!entry.same) differs = true;
    }
    return differs;
  }

  private set(dirty: boolean): void {
    if (dirty === this.dirtyNow) return;
    this.dirtyNow = dirty;
    this.onChange(dirty);
  }
}

/** The fingerprint as one text: the ten parts in order, compact, without version and timestamp. */
export function documentFingerprint(doc: ShowDocument): string {
  return JSON.stringify(DOCUMENT_PARTS.map((part) => doc[part]));
}
