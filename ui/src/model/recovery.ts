// Crash recovery. While the document has unsaved changes, its text goes to a
// recovery file in the data folder (the core writes it atomically, under this
// window's own token, never over the user's file): once a burst of edits has
// settled, and at the latest 30 seconds after the first change not yet
// written. A save, New or Open (anything that makes the document clean)
// removes it, and so does a clean quit. The next start offers what a crash,
// a power cut or a kill left behind.
import { errorText } from '../bridge/answer';
import type { FrameClock, Handle } from './clock';
import type { DocumentStore } from './documentStore';
import { applyDocumentText } from './documentText';
import type { ProjectLifecycle } from './lifecycle';
import { DOCUMENT_PARTS, DOCUMENT_VERSION, type ShowDocument } from './records';
import { ms } from './units';
import { COMMAND } from '../bridge/commands';

export const RECOVERY_FORMAT = 1;
/** Quiet time after an edit before the text is written. */
export const RECOVERY_SETTLE_MS = ms(2000);
/** The longest an unsaved change waits to be written while edits go on. */
export const RECOVERY_INTERVAL_MS = ms(30_000);

export const RECOVERY_COMMANDS = {
  write: COMMAND.recoveryWrite,
  list: COMMAND.recoveryList,
  remove: COMMAND.recoveryRemove,
} as const;

export const RECOVERY_TEXT = {
  title: 'Recover Unsaved Work',
  restore: 'Restore',
  keep: 'Keep for Later',
  discard: 'Discard',
  untitled: 'an untitled project',
  found: (project: string, time: string) => `Unsaved changes to ${project} from ${time} were found after the program stopped. Restore them?`,
  projectGone: (project: string, time: string) =>
    `Unsaved changes to ${project} from ${time} were found, but that project file no longer exists. Restore them as a new project?`,
  damaged: (reason: string) => `A recovery file was found, but it cannot be restored: ${reason}. Keep it for later or discard it?`,
  truncated: 'it is cut short or damaged',
  newer: 'it was written by a newer version of the program',
  unreadable: 'it cannot be read',
} as const;

/** The first line of a recovery file; the document follows on the next line, as compact JSON. */
interface Header {
  format: number;
  /** The project file the document was opened from or saved to, or null. */
  project: string | null;
  /** When the text was written (ISO 8601). */
  writtenAt: string;
}

// The JSON of each document part, kept per record: records are replaced, never
// changed, so a part an edit did not touch (the media library with its long
// waveforms, mostly) is not written out again on every recovery write.
const partJson = new WeakMap<object, string>();

function jsonOf(value: unknown): string {
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  let text = partJson.get(value);
  if (text === undefined) partJson.set(value, (text = JSON.stringify(value)));
  return text;
}

/**
 * The recovery file: a header line, then the document as compact JSON (not the
 * project file's indented text: it is written often, and only read back here).
 */
export function recoveryFileText(doc: ShowDocument, project: string | null, now: Date = new Date()): string {
  const header: Header = { format: RECOVERY_FORMAT, project, writtenAt: now.toISOString() };
  const parts = DOCUMENT_PARTS.map((part) => `${JSON.stringify(part)}:${jsonOf(doc[part])}`);
  return `${JSON.stringify(header)}\n{"version":${JSON.stringify(DOCUMENT_VERSION)},"timestamp":${JSON.stringify(header.writtenAt)},${parts.join(',')}}`;
}

/** What a recovery file holds, as far as it can be read. Reading never throws. */
export type RecoveredFile =
  | { readonly kind: 'document'; readonly token: string; readonly project: string | null; readonly writtenAt: string; readonly document: ShowDocument }
  | { readonly kind: 'damaged'; readonly token: string; readonly reason: string };

/** Reads one entry of the core's recovery list against the window's current document. */
export function readRecoveredFile(entry: unknown, current: ShowDocument): RecoveredFile | null {
  if (!entry || typeof entry !== 'object') return null;
  const { token, text, error } = entry as { token?: unknown; text?: unknown; error?: unknown };
  if (typeof token !== 'string') return null;
  const damaged = (reason: string): RecoveredFile => ({ kind: 'damaged', token, reason });
  if (typeof text !== 'string' || error !== undefined) return damaged(RECOVERY_TEXT.unreadable);
  const lineEnd = text.indexOf('\n');
  let header: Partial<Header>;
  try {
    header = JSON.parse(lineEnd < 0 ? text : text.slice(0, lineEnd)) as Partial<Header>;
  } catch {
    return damaged(RECOVERY_TEXT.truncated);
  }
  if (!header || typeof header !== 'object' || typeof header.format !== 'number') return damaged(RECOVERY_TEXT.truncated);
  if (header.format > RECOVERY_FORMAT) return damaged(RECOVERY_TEXT.newer);
  const { project, writtenAt } = header;
  if (lineEnd < 0 || (project !== null && typeof project !== 'string') || typeof writtenAt !== 'string') return damaged(RECOVERY_TEXT.truncated);
  const document = text.slice(lineEnd + 1);
  try {
    return { kind: 'document', token, project, writtenAt, document: applyDocumentText(current, document) };
  } catch (err) {
    const message = err instanceof Error ? err.message : errorText(err);
    return damaged(message.includes('Unsupported project version') ? RECOVERY_TEXT.newer : RECOVERY_TEXT.truncated);
  }
}

export interface RecoveryHost {
  invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T>;
  clock: Pick<FrameClock, 'setTimer' | 'clearTimer'>;
}

/** Writes the window's recovery file while the document has unsaved changes; removes it when it is clean. */
export class RecoveryWriter {
  private settle: Handle | null = null;
  private latest: Handle | null = null;
  private written = false;
  private readonly unsubscribe: (() => void)[];

  constructor(
    private readonly documents: DocumentStore,
    private readonly lifecycle: ProjectLifecycle,
    private readonly host: RecoveryHost,
    readonly token: string,
  ) {
    this.unsubscribe = [
      documents.subscribe((now, before) => {
        if (now.doc !== before.doc) this.changed();
      }),
      lifecycle.state.subscribe((now, before) => {
        if (now.isDirty === before.isDirty) return;
        if (now.isDirty) this.changed();
        else this.clean();
      }),
    ];
  }

  /** Writes now, when there is anything unsaved. */
  flush(): Promise<void> {
    this.cancel();
    if (!this.lifecycle.isDirty) return Promise.resolve();
    const text = recoveryFileText(this.documents.getState().doc, this.lifecycle.currentFile);
    this.written = true;
    return this.host
      .invoke(RECOVERY_COMMANDS.write, { token: this.token, contents: text })
      .then(() => undefined, (err: unknown) => console.error(errorText(err)));
  }

  /** The window closes or the work is given up: the file goes. */
  discard(): void {
    this.cancel();
    this.clean();
  }

  dispose(): void {
    this.cancel();
    for (const off of this.unsubscribe) off();
  }

  private changed(): void {
    if (!this.lifecycle.isDirty) return;
    if (this.settle !== null) this.host.clock.clearTimer(this.settle);
    this.settle = this.host.clock.setTimer(() => void this.flush(), RECOVERY_SETTLE_MS);
    this.latest ??= this.host.clock.setTimer(() => void this.flush(), RECOVERY_INTERVAL_MS);
  }

  private clean(): void {
    this.cancel();
    if (!this.written) return;
    this.written = false;
    this.host.invoke(RECOVERY_COMMANDS.remove, { token: this.token }).catch((err: unknown) => console.error(errorText(err)));
  }

  private cancel(): void {
    if (this.settle !== null) this.host.clock.clearTimer(this.settle);
    if (this.latest !== null) this.host.clock.clearTimer(this.latest);
    this.settle = this.latest = null;
  }
}

/** How a recovery file is answered: its text as a time the user reads. */
export function recoveryTime(writtenAt: string): string {
  const t = new Date(writtenAt);
  return Number.isNaN(t.getTime()) ? writtenAt : t.toLocaleString();
}

export interface RecoveryDialogs {
  choose(options: { title: string; message: string; kind?: 'info' | 'warning' | 'error'; choices: string[] }): Promise<string | null>;
}

/**
 * Window start: offers each file left behind, oldest first. Restore puts the
 * document in (unsaved, against its project file when that still exists);
 * Discard removes the file; Keep (or closing the question) leaves it for the
 * next start. After one restore the rest stay for later.
 */
export async function offerRecovery(lifecycle: ProjectLifecycle, host: RecoveryHost & { dialogs: RecoveryDialogs }, current: () => ShowDocument): Promise<boolean> {
  let listed: unknown;
  try {
    listed = await host.invoke(RECOVERY_COMMANDS.list, {});
  } catch (err) {
    console.error(errorText(err));
    return false;
  }
  if (!Array.isArray(listed)) return false;
  for (const entry of listed) {
    const file = readRecoveredFile(entry, current());
    if (!file) continue;
    const remove = () => host.invoke(RECOVERY_COMMANDS.remove, { token: file.token }).catch((err: unknown) => console.error(errorText(err)));
    if (file.kind === 'damaged') {
      const answer = await host.dialogs.choose({
        title: RECOVERY_TEXT.title,
        message: RECOVERY_TEXT.damaged(file.reason),
        kind: 'warning',
        choices: [RECOVERY_TEXT.keep, RECOVERY_TEXT.discard],
      });
      if (answer === RECOVERY_TEXT.discard) await remove();
      continue;
    }
    const saved = file.project === null ? null : await lifecycle.readProject(file.project);
    const name = file.project ?? RECOVERY_TEXT.untitled;
    const time = recoveryTime(file.writtenAt);
    const answer = await host.dialogs.choose({
      title: RECOVERY_TEXT.title,
      message: file.project !== null && saved === null ? RECOVERY_TEXT.projectGone(name, time) : RECOVERY_TEXT.found(name, time),
      kind: 'info',
      choices: [RECOVERY_TEXT.restore, RECOVERY_TEXT.keep, RECOVERY_TEXT.discard],
    });
    if (answer === RECOVERY_TEXT.discard) await remove();
    if (answer !== RECOVERY_TEXT.restore) continue;
    if (!(await lifecycle.restoreRecovered(file.document, saved === null ? null : { path: file.project!, document: saved }))) continue;
    await remove();
    return true;
  }
  return false;
}
