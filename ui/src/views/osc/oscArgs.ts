// The four kinds of OSC argument the editors make, and how their fields are read.
import type { OscArg, OscArgType } from '../../model';

export const ARG_KINDS: readonly { type: OscArgType; label: string; short: string; add: string }[] = [
  { type: 'int', label: 'Integer', short: 'I', add: 'Add Integer' },
  { type: 'float', label: 'Float', short: 'F', add: 'Add Float' },
  { type: 'string', label: 'String', short: 'S', add: 'Add String' },
  { type: 'boolean', label: 'Boolean', short: 'B', add: 'Add Boolean' },
];

export const BOOLEAN_CHOICES = { true: 'True', false: 'False' } as const;

export function newArg(type: OscArgType): OscArg {
  switch (type) {
    case 'int':
    case 'float':
      return { type, value: 0 };
    case 'string':
      return { type, value: '' };
    case 'boolean':
      return { type, value: true };
  }
}

/** An Integer field: its leading whole number ("3.7" gives 3), 0 when there is none. */
export function parseIntField(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

/** A Float field: its leading decimal number, 0 when there is none (or when it is too large to keep). */
export function parseFloatField(text: string): number {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
}

/** The argument with the text typed into its field. */
export function withTyped(arg: OscArg, text: string): OscArg {
  switch (arg.type) {
    case 'int':
      return { type: 'int', value: parseIntField(text) };
    case 'float':
      return { type: 'float', value: parseFloatField(text) };
    case 'string':
      return { type: 'string', value: text };
    default:
      return { type: 'boolean', value: text === 'true' };
  }
}

export const replaceAt = <T,>(items: readonly T[], at: number, item: T): T[] => items.map((x, i) => (i === at ? item : x));
export const removeAt = <T,>(items: readonly T[], at: number): T[] => items.filter((_, i) => i !== at);

export const OSC_ARG_NOTES = {
  unreadable: 'The stored arguments could not be read.',
  unknown: (type: string) => `Unknown argument type "${type}": it is kept as it is.`,
} as const;

const KNOWN_TYPES: ReadonlySet<string> = new Set(ARG_KINDS.map((k) => k.type));

/** Whether an argument is one the editors can edit (a message from an old file may hold others). */
export const isKnownArg = (arg: OscArg): boolean => KNOWN_TYPES.has(arg.type);

/**
 * A message's arguments as stored, for showing: a list that is not a list
 * gives none (and the view says so); an entry that is not an argument object
 * is shown as an argument of unknown type.
 */
export function storedArgs(args: unknown): { args: OscArg[]; readable: boolean } {
  if (args === undefined) return { args: [], readable: true };
  if (!Array.isArray(args)) return { args: [], readable: false };
  return {
    args: args.map((a: unknown) =>
      a !== null && typeof a === 'object' && typeof (a as { type?: unknown }).type === 'string' ? (a as OscArg) : ({ type: String(a === null ? 'null' : typeof a), value: '' } as unknown as OscArg),
    ),
    readable: true,
  };
}
