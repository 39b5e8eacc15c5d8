// What the remote link publishes and keeps: the state message a coordinator
// relays to phones, the installation's instance id and secrets in the UI
// store, and the two address settings with their checks.
import { displayFileName } from './paths';
import type { ShowDocument, Widget } from './records';

export const REMOTE_KEYS = {
  instanceId: 'orbelune:remote_instance_id',
  hostSecret: 'orbelune:remote_host_secret',
  pairingSecret: 'orbelune:remote_pairing_secret',
  coordinator: 'orbelune:remote_coordinator',
  stateEndpoint: 'orbelune:remote_state_endpoint',
} as const;

/** The setting value that means "the coordinator inside this program" (the default). */
export const BUILT_IN = 'built-in';

export const DEVICE_NAME = 'Orbelune Play';
export const UNTITLED_PROJECT = 'Untitled Project';
export const FALLBACK_HOST_NAME = 'Desktop';
export const STATE_PATH = '/api/remote/vaipa/state';
export const SOCKET_PATH = '/ws';
export const PAGE_PATH = '/remote/';

export interface KeyStore {
  get(key: string): string | null;
  set(key: string, value: string): Promise<void>;
}

export interface RemoteButton {
  id: string;
  label: string;
  color?: unknown;
  x?: unknown;
  y?: unknown;
  width?: unknown;
  height?: unknown;
  isActive: boolean;
  /** Whether the button starts a scene (the play mark the dashboard draws); after the fixed fields. */
  linked: boolean;
}

export interface RemoteState {
  deviceInfo: { name: string; os: string };
  project: { name: string };
  dashboard: { size: string };
  lastUpdated: number;
  buttons: RemoteButton[];
}

export interface StateMessage {
  type: 'state_update';
  state: RemoteState;
}

export interface StateInputs {
  doc: Pick<ShowDocument, 'config' | 'widgets'>;
  currentFile: string | null;
  /** Scene ids with a run in the main window's show engine. */
  activeScenes: ReadonlySet<string>;
  hostName: string;
  now: number;
}

/** The project name a phone shows: the file's name without ".orbld", "Untitled Project" without one. */
export function projectName(currentFile: string | null): string {
  return displayFileName(currentFile) || UNTITLED_PROJECT;
}

const GEOMETRY = ['color', 'x', 'y', 'width', 'height'] as const;

/** One widget as a phone sees it; the fields in this order, a value the widget lacks left out, then whether it is linked. */
export function remoteButton(w: Widget, activeScenes: ReadonlySet<string>): RemoteButton {
  const label = typeof w.label === 'string' && w.label.length > 0 ? w.label : 'Button';
  const out: Record<string, unknown> = { id: w.id, label };
  for (const key of GEOMETRY) if (w[key] !== undefined) out[key] = w[key];
  out.isActive = w.linkedNodeId != null && activeScenes.has(w.linkedNodeId);
  out.linked = w.linkedNodeId != null;
  return out as unknown as RemoteButton;
}

export function buildStateMessage(input: StateInputs): StateMessage {
  return {
    type: 'state_update',
    state: {
      deviceInfo: { name: DEVICE_NAME, os: input.hostName },
      project: { name: projectName(input.currentFile) },
      dashboard: { size: input.doc.config.size },
      lastUpdated: input.now,
      buttons: input.doc.widgets.map((w) => remoteButton(w, input.activeScenes)),
    },
  };
}

/** A new instance id: a random number in base 36, the characters after "0.", at most eight. */
export function newInstanceId(random: () => number = Math.random): string {
  return random().toString(36).slice(2, 10);
}

const SECRET_BYTES = 32;
/** 32 bytes in base64url without padding. */
const SECRET_PATTERN = /^[A-Za-z0-9_-]{43}$/;

export function newSecret(randomBytes: (n: number) => Uint8Array): string {
  const bytes = randomBytes(SECRET_BYTES);
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export const cryptoBytes = (n: number): Uint8Array => crypto.getRandomValues(new Uint8Array(n));

/** The value under `key`, or a new one stored there when it is missing (or, for secrets, not one we made). */
export function storedOrNew(store: KeyStore, key: string, make: () => string, valid: (v: string) => boolean = (v) => v.length > 0): string {
  const had = store.get(key);
  if (had !== null && valid(had)) return had;
  const made = make();
  store.set(key, made).catch((err: unknown) => console.error(`Failed to store ${key}:`, err));
  return made;
}

export const isSecret = (v: string) => SECRET_PATTERN.test(v);

// ---- the address settings ----------------------------------------------

export const MAX_ADDRESS_LENGTH = 2048;

export const SETTING_ERRORS = {
  empty: 'Enter an address, or choose the built-in coordinator.',
  tooLong: `An address may be at most ${MAX_ADDRESS_LENGTH} characters long.`,
  unreadable: 'This is not an address.',
  coordinatorScheme: 'The coordinator address starts with ws:// or wss://, e.g. ws://192.168.1.20:9100',
  endpointScheme: 'The state endpoint address starts with http:// or https://, e.g. http://192.168.1.20:9100',
  extras: 'Leave out user names, passwords, "?" queries and "#" fragments.',
} as const;

export type SettingCheck = { ok: true; value: string } | { ok: false; error: string };

function checkAddress(text: string, schemes: readonly string[], schemeError: string): SettingCheck {
  const value = text.trim();
  if (value === BUILT_IN) return { ok: true, value };
  if (value.length === 0) return { ok: false, error: SETTING_ERRORS.empty };
  if (value.length > MAX_ADDRESS_LENGTH) return { ok: false, error: SETTING_ERRORS.tooLong };
  // "host:port" without a scheme would read as a scheme of its own.
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(value)) return { ok: false, error: schemeError };
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return { ok: false, error: SETTING_ERRORS.unreadable };
  }
  if (!schemes.includes(url.protocol) || url.hostname === '') return { ok: false, error: schemeError };
  if (url.username || url.password || url.search || url.hash || value.includes('#') || value.includes('?')) return { ok: false, error: SETTING_ERRORS.extras };
  // A base address: a path below it (a reverse proxy's prefix) is kept, a trailing "/" is not.
  return { ok: true, value: `${url.protocol}//${url.host}${url.pathname.replace(/\/+$/, '')}` };
}

export function checkCoordinator(text: string): SettingCheck {
  return checkAddress(text, ['ws:', 'wss:'], SETTING_ERRORS.coordinatorScheme);
}

export function checkStateEndpoint(text: string): SettingCheck {
  return checkAddress(text, ['http:', 'https:'], SETTING_ERRORS.endpointScheme);
}

export interface RemoteSettings {
  /** A ws:/wss: base address, or "built-in". */
  coordinator: string;
  /** An http:/https: base address, or "built-in". */
  stateEndpoint: string;
}

/** The stored settings; a missing or unusable value is the built-in default. */
export function readSettings(store: KeyStore): RemoteSettings {
  const read = (key: string, check: (t: string) => SettingCheck) => {
    const stored = store.get(key);
    const checked = stored === null ? null : check(stored);
    return checked?.ok ? checked.value : BUILT_IN;
  };
  return { coordinator: read(REMOTE_KEYS.coordinator, checkCoordinator), stateEndpoint: read(REMOTE_KEYS.stateEndpoint, checkStateEndpoint) };
}

/** The web address a coordinator's page is served from, for its websocket base (ws → http, wss → https). */
export function httpBaseOf(wsBase: string): string {
  return wsBase.replace(/^ws(s?):/, 'http$1:');
}

/** The address a phone opens: the page, with the instance id and the pairing secret in the fragment (never sent to a server). */
export function phoneAddress(httpBase: string, instanceId: string, pairingSecret: string): string {
  return `${httpBase}${PAGE_PATH}#i=${encodeURIComponent(instanceId)}&p=${encodeURIComponent(pairingSecret)}`;
}

