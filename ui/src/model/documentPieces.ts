// The document text built in pieces and a little at a time, for writers that
// run while the user works (the recovery file). The text is the project file's
// own (what getFullProjectStr gives), byte for byte; only the way there
// differs:
// - records are replaced, never changed, so the text of every object and
//   array is kept per record (and per depth, since the indentation is part
//   of it): a later write formats only the records an edit replaced;
// - the work is a generator that pauses after each record and every few
//   thousand values, so a caller can spread a first write over many frames;
// - the result is a list of pieces: the text of each element (or member) of
//   the top-level parts, with the record it came from, and the text between
//   them. A writer that remembers which records it sent last time sends only
//   the pieces of records that are new.
import { DOCUMENT_TEXT_KEYS } from './documentText';
import { DOCUMENT_VERSION, type ShowDocument } from './records';

/** A stretch of the document text; `record` is the element or member of a top-level part it is the text of. */
export interface Piece {
  readonly text: string;
  readonly record?: object;
}

/** Depth of the pieces' records: an element of a top-level part (the document is depth 0). */
export const PIECE_DEPTH = 2;
/** Primitive values written between two pauses. */
const VALUES_PER_PAUSE = 2048;

// Text per record, one map per depth (a record's text holds its indentation).
const textByDepth: WeakMap<object, string>[] = [];

function cached(depth: number): WeakMap<object, string> {
  return (textByDepth[depth] ??= new WeakMap());
}

const indents: string[] = [''];
function indent(depth: number): string {
  for (let d = indents.length; d <= depth; d++) indents[d] = indents[d - 1] + '  ';
  return indents[depth];
}

/** The text of a value that is not an object or array, as JSON.stringify writes it; undefined when it is left out. */
function primitiveText(value: unknown): string | undefined {
  return typeof value === 'function' || typeof value === 'symbol' ? undefined : JSON.stringify(value);
}

function isRecord(value: unknown): value is object {
  return value !== null && typeof value === 'object';
}

/**
 * The text of `value` with its first line at `depth` levels of indentation, as
 * JSON.stringify(value, null, 2) writes it there (undefined when it is left
 * out). Yields when it has done a share of work.
 */
function* valueText(value: unknown, depth: number): Generator<void, string | undefined> {
  if (!isRecord(value)) return primitiveText(value);
  const known = cached(depth).get(value);
  if (known !== undefined) return known;
  if (typeof (value as { toJSON?: unknown }).toJSON === 'function') {
    // Not in a document read from a file; written as JSON.stringify would, without reuse.
    return JSON.stringify(value, null, 2)?.replace(/\n/g, `\n${indent(depth)}`);
  }
  const inner = indent(depth + 1);
  const parts: string[] = [];
  let hasRecords = false;
  let sinceLastPause = 0;
  if (Array.isArray(value)) {
    // A long list of values is joined a block at a time, so that no one share of the work joins all of it.
    let block: string[] = [];
    for (const item of value as unknown[]) {
      let text: string | undefined;
      if (isRecord(item)) {
        hasRecords = true;
        text = yield* valueText(item, depth + 1);
      } else {
        text = primitiveText(item);
        if (++sinceLastPause === VALUES_PER_PAUSE) {
          sinceLastPause = 0;
          parts.push(block.join(`,\n${inner}`));
          block = [];
          yield;
        }
      }
      block.push(text ?? 'null');
    }
    if (block.length) parts.push(block.join(`,\n${inner}`));
  } else {
    for (const key of Object.keys(value)) {
      const member = (value as Record<string, unknown>)[key];
      hasRecords ||= isRecord(member);
      const text = yield* valueText(member, depth + 1);
      if (text !== undefined) parts.push(`${JSON.stringify(key)}: ${text}`);
    }
  }
  const [open, close] = Array.isArray(value) ? ['[', ']'] : ['{', '}'];
  const text = parts.length === 0 ? `${open}${close}` : `${open}\n${inner}${parts.join(`,\n${inner}`)}\n${indent(depth)}${close}`;
  // A list of plain values (a waveform) is kept only as part of the record
  // holding it: keeping it twice would double the memory the texts take.
  if (hasRecords || depth <= PIECE_DEPTH) cached(depth).set(value, text);
  yield;
  return text;
}

/**
 * The document text of `doc` as pieces (their texts joined are
 * getFullProjectStr(doc, now)), built a share at a time: the generator
 * yields between shares and returns the pieces.
 */
export function* documentPieces(doc: ShowDocument, now: Date): Generator<void, Piece[]> {
  const pieces: Piece[] = [];
  let literal = '';
  const top: [string, unknown][] = [
    ['version', DOCUMENT_VERSION],
    ['timestamp', now.toISOString()],
    ...DOCUMENT_TEXT_KEYS.map((key): [string, unknown] => [key, doc[key]]),
  ];
  const members = top.filter(([, value]) => isRecord(value) || primitiveText(value) !== undefined);
  if (members.length === 0) return [{ text: '{}' }];
  literal = '{\n';
  members.forEach(([key, value], m) => {
    literal += `${indent(1)}${JSON.stringify(key)}: `;
    if (!isRecord(value)) {
      literal += primitiveText(value);
    } else {
      // A top-level part: its elements (or members) become pieces of their own.
      const entries: [string | null, unknown][] = Array.isArray(value)
        ? (value as unknown[]).map((item) => [null, item])
        : Object.keys(value).map((key) => [key, (value as Record<string, unknown>)[key]]);
      const shown = entries.filter(([key, item]) => key === null || isRecord(item) || primitiveText(item) !== undefined);
      const [open, close] = Array.isArray(value) ? ['[', ']'] : ['{', '}'];
      if (shown.length === 0) literal += `${open}${close}`;
      else {
        literal += `${open}\n`;
        shown.forEach(([key, item], i) => {
          literal += `${indent(PIECE_DEPTH)}${key === null ? '' : `${JSON.stringify(key)}: `}`;
          if (isRecord(item)) {
            pieces.push({ text: literal });
            pieces.push({ text: '', record: item });
            literal = '';
          } else literal += primitiveText(item) ?? 'null';
          literal += i + 1 < shown.length ? ',\n' : `\n${indent(1)}${close}`;
        });
      }
    }
    literal += m + 1 < members.length ? ',\n' : '\n}';
  });
  pieces.push({ text: literal });
  // The records' texts, a share at a time.
  for (let i = 0; i < pieces.length; i++) {
    const record = pieces[i].record;
    if (record) pieces[i] = { text: (yield* valueText(record, PIECE_DEPTH)) ?? 'null', record };
  }
  return pieces.filter((p) => p.text !== '' || p.record);
}

/** Runs a piece-building generator to its end at once (tests, and writers that need the text now). */
export function finish<T>(work: Generator<void, T>): T {
  for (;;) {
    const step = work.next();
    if (step.done) return step.value;
  }
}
