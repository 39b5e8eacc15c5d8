// What the OSC sender does with an address: it sends any text, so a message
// with an address no receiver accepts goes out silently at show time. The
// editors save such messages anyway and say at once what is wrong.

export const OSC_ADDRESS_PROBLEMS = {
  empty: 'The address is empty: receivers ignore the message.',
  slash: 'An OSC address begins with "/".',
  characters: 'Only printable ASCII characters, without spaces, can be sent in an OSC address.',
  reserved: 'OSC reserves "#" and "," in addresses: receivers refuse the message.',
  pattern: 'OSC reads * ? [ ] { } as a pattern: only receivers that match patterns accept it.',
} as const;

/** Why receivers would refuse or misread the address, or null when it is sound. */
export function oscAddressProblem(address: unknown): string | null {
  if (typeof address !== 'string' || address.length === 0) return OSC_ADDRESS_PROBLEMS.empty;
  if (!address.startsWith('/')) return OSC_ADDRESS_PROBLEMS.slash;
  if (!/^[\x21-\x7e]*$/.test(address)) return OSC_ADDRESS_PROBLEMS.characters;
  if (/[#,]/.test(address)) return OSC_ADDRESS_PROBLEMS.reserved;
  if (/[*?[\]{}]/.test(address)) return OSC_ADDRESS_PROBLEMS.pattern;
  return null;
}
