// Ids of new records.

/** A random UUID version 4, lower-case hex with hyphens (lists, scenes, cues, audio items, buttons). */
export function newUuid(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export const MEDIA_ID_PREFIX = {
  dmxStatic: 'dmx-stat-',
  dmxSequence: 'dmx-seq-',
  oscMessage: 'media_',
} as const;

/** "dmx-stat-", "dmx-seq-" or "media_" followed by the creation time in milliseconds since 1970. */
export function timestampId(prefix: (typeof MEDIA_ID_PREFIX)[keyof typeof MEDIA_ID_PREFIX], now = Date.now()): string {
  return `${prefix}${Math.floor(now)}`;
}

export const OSC_MESSAGE_PATH = 'internal://osc_message';
