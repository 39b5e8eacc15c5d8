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
import { documentPieces, finish, type Piece } from './documentPieces';
import type { ShowDocument } from './records';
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

/** The first line of a recovery file; the document text, as a save writes it, follows on the next line. */
interface Header {
  format: number;
  /** The project file the document was opened from or saved to, or null. */
  project: string | null;
  /** When the text was written (ISO 8601). */
  writtenAt: string;
}

function headerLine(project: string | null, now: Date): string {
  const header: Header = { format: RECOVERY_FORMAT, project, writtenAt: now.toISOString() };
  return `${JSON.stringify(header)}\n`;
}

/** The recovery file: a header line, then the document text (what a save at `now` would write). */
export function recoveryFileText(doc: ShowDocument, project: string | null, now: Date = new Date()): string {
  return headerLine(project, now) + finish(documentPieces(doc, now)).map((p) => p.text).join('');
}

/**
 * The document a text held, exactly: an open merges the file's snapping flags
 * into the window's, but unsaved work comes back as it was, a flag that was
 * absent (off) staying absent.
 */
export function unsavedDocument(current: ShowDocument, text: string): ShowDocument {
  return applyDocumentText({ ...current, snappingConfig: {} }, text);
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
    return { kind: 'document', token, project, writtenAt, document: unsavedDocument(current, document) };
  } catch (err) {
    const message = err instanceof Error ? err.message : errorText(err);
    return damaged(message.includes('Unsupported project version') ? RECOVERY_TEXT.newer : RECOVERY_TEXT.truncated);
  }
}

/** A gap between frames to work in: the work takes what time is left (requestIdleCallback's deadline). */
export type IdleScheduler = (work: (deadline: { timeRemaining(): number }) => void) => void;

export interface RecoveryHost {
  invoke<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T>;
  clock: Pick<FrameClock, 'setTimer' | 'clearTimer'>;
  /** Where a write does its work; the page's idle callbacks when not given. */
  idle?: IdleScheduler;
}

/** The longest share of a write's work: an idle callback works until its deadline (the next frame), at most this long. */
export const RECOVERY_SHARE_MS = 12;
/** A share's length where the page has no idle callbacks (a timer instead, which knows nothing of frames). */
const TIMER_SHARE_MS = 4;
/** New text in one request to the core (about a frame's worth of encoding). */
export const RECOVERY_MESSAGE_CHARS = 128 * 1024;
/** An idle callback waits no longer than this while the page is never idle (it then does one share). */
const IDLE_WAIT_MS = 250;

function pageIdle(): IdleScheduler {
  if (typeof requestIdleCallback === 'function') return (work) => requestIdleCallback(work, { timeout: IDLE_WAIT_MS });
  return (work) => setTimeout(() => work({ timeRemaining: () => TIMER_SHARE_MS }), 0);
}

export interface RecoveryWriteCost {
  /** Main-thread time of all its shares. */
  busyMs: number;
  longestShareMs: number;
  shares: number;
  requests: number;
  /** New text sent (the rest was the core's from the last write). */
  sentChars: number;
}

/** What the core is sent: new text, or [first, count] of the pieces it was sent last time. */
type Entry = string | [first: number, count: number];

/**
 * Writes the window's recovery file while the document has unsaved changes;
 * removes it when it is clean. A write formats only the records edits
 * replaced, sends only their text (the core keeps the rest from the last
 * write), and does its work in shares between frames, so the editor keeps its
 * frame rate while it writes.
 */
export class RecoveryWriter {
  private settle: Handle | null = null;
  private latest: Handle | null = null;
  private written = false;
  private disposed = false;
  private queued = false;
  /** Requests to the core, one after another: writes and removals keep their order. */
  private tail: Promise<void> = Promise.resolve();
  /** Where each record's text is among the pieces the core holds from the last write; null: it holds none. */
  private sent: Map<object, [number, number]> | null = null;
  private readonly idle: IdleScheduler;
  /** What the last completed write cost the page's main thread (for benchmarks). */
  lastWrite: RecoveryWriteCost | null = null;
  private readonly unsubscribe: (() => void)[];

  constructor(
    private readonly documents: DocumentStore,
    private readonly lifecycle: ProjectLifecycle,
    private readonly host: RecoveryHost,
    readonly token: string,
  ) {
    this.idle = host.idle ?? pageIdle();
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

  /** Writes the document as it is when the write begins, when there is anything unsaved; settles when it is written. */
  flush(): Promise<void> {
    this.cancel();
    if (!this.queued) {
      this.queued = true;
      this.enqueue(() => {
        this.queued = false;
        return this.write();
      });
    }
    return this.tail;
  }

  /** Settles when every write and removal asked for so far is done. */
  settled(): Promise<void> {
    return this.tail;
  }

  /** The window closes or the work is given up: the file goes. */
  discard(): void {
    this.cancel();
    this.clean();
  }

  dispose(): void {
    this.disposed = true;
    this.cancel();
    for (const off of this.unsubscribe) off();
  }

  private enqueue(request: () => Promise<void>): void {
    this.tail = this.tail.then(request).catch((err: unknown) => console.error(errorText(err)));
  }

  private share(): Promise<number> {
    return new Promise((resolve) => this.idle((deadline) => resolve(performance.now() + Math.max(1, Math.min(RECOVERY_SHARE_MS, deadline.timeRemaining())))));
  }

  /** Still worth writing: the window is open and the document unsaved. */
  private wanted(): boolean {
    return !this.disposed && this.lifecycle.isDirty;
  }

  private async write(): Promise<void> {
    if (!this.wanted()) return;
    const now = new Date();
    const work = documentPieces(this.documents.getState().doc, now);
    const project = this.lifecycle.currentFile;
    const cost: RecoveryWriteCost = { busyMs: 0, longestShareMs: 0, shares: 0, requests: 0, sentChars: 0 };
    const measure = (since: number) => {
      const took = performance.now() - since;
      cost.busyMs += took;
      cost.longestShareMs = Math.max(cost.longestShareMs, took);
      cost.shares++;
    };
    let pieces: Piece[] | null = null;
    while (!pieces) {
      const until = await this.share();
      if (!this.wanted()) return;
      const since = performance.now();
      for (let step = work.next(); ; step = work.next()) {
        if (step.done) pieces = step.value;
        if (step.done || performance.now() >= until) break;
      }
      measure(since);
    }
    // Sent in requests while a share lasts; the core writes the file when the last one is in.
    const before = this.sent;
    const placed = new Map<object, [number, number]>();
    const messages = requestsFor(headerLine(project, now), pieces, before, placed);
    this.sent = null; // until the core has all of it
    this.written = true;
    const answers: Promise<unknown>[] = [];
    let start = true;
    for (let last = false; !last; ) {
      const until = await this.share();
      if (!this.wanted()) {
        this.sent = before; // the core keeps the last text it wrote; this one is dropped at the next start
        return;
      }
      const since = performance.now();
      do {
        const next = messages.next();
        last = next.done === true;
        const pieces = next.done ? [] : next.value;
        answers.push(this.host.invoke(RECOVERY_COMMANDS.write, { token: this.token, pieces, start, end: last }));
        start = false;
        cost.requests++;
        cost.sentChars += pieces.reduce((n: number, e) => n + (typeof e === 'string' ? e.length : 0), 0);
      } while (!last && performance.now() < until);
      measure(since);
    }
    await Promise.all(answers);
    this.sent = placed;
    this.lastWrite = cost;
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
    this.enqueue(async () => {
      this.sent = null;
      await this.host.invoke(RECOVERY_COMMANDS.remove, { token: this.token });
    });
  }

  private cancel(): void {
    if (this.settle !== null) this.host.clock.clearTimer(this.settle);
    if (this.latest !== null) this.host.clock.clearTimer(this.latest);
    this.settle = this.latest = null;
  }
}

/**
 * The requests of one write, each with at most RECOVERY_MESSAGE_CHARS of new
 * text: the header, then each piece as new text, or as the range of the
 * pieces the core holds from the last write (`sent`) when its record is
 * there. Notes in `placed` where each record's text is in this write.
 */
function* requestsFor(header: string, pieces: readonly Piece[], sent: Map<object, [number, number]> | null, placed: Map<object, [number, number]>): Generator<Entry[]> {
  let message: Entry[] = [];
  let chars = 0;
  let position = 0;
  for (const piece of [{ text: header } as Piece, ...pieces]) {
    const known = piece.record && sent?.get(piece.record);
    if (known) {
      const last = message[message.length - 1];
      if (Array.isArray(last) && last[0] + last[1] === known[0]) last[1] += known[1];
      else message.push([known[0], known[1]]);
      if (piece.record) placed.set(piece.record, [position, known[1]]);
      position += known[1];
      continue;
    }
    // Cut into strings that fit a request (slicing here, not before: a long text costs its time in a share of its own).
    const first = position;
    for (let at = 0; at < piece.text.length; ) {
      if (chars >= RECOVERY_MESSAGE_CHARS - 1) {
        yield message;
        message = [];
        chars = 0;
      }
      const text = sliceAt(piece.text, at, RECOVERY_MESSAGE_CHARS - chars);
      message.push(text);
      chars += text.length;
      at += text.length;
      position++;
    }
    if (piece.record) placed.set(piece.record, [first, position - first]);
  }
  if (message.length) yield message;
}

/** At most `size` characters of `text` from `at`, never ending between the two halves of a surrogate pair. */
function sliceAt(text: string, at: number, size: number): string {
  let end = Math.min(text.length, at + size);
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff && end - 1 > at) end--;
  return text.slice(at, end);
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
