// Reading a parsed document text back into records. The text comes from disk
// (or the UI store), so nothing in it is trusted: every member the program
// uses is type-checked and bounded, records are rebuilt with their known keys
// only, and anything that cannot be used safely refuses the whole document
// with a DocumentError that says where. Harmless gaps are filled: a null
// optional member counts as absent, a patch without a framework key gets null,
// an OSC or audio config without a key gets that key's default.
import { defaultAudioConfig, defaultOscConfig } from './defaults';
import { MAX_NETWORK_TEXT, NETWORK_PROTOCOLS, SACN_PRIORITY } from './networkDmx';
import { isIpv4 } from './networkInterfaces';
import {
  CONNECTION_TYPES,
  CUE_TYPES,
  DASHBOARD_SIZES,
  DMX_CHANNELS,
  DOCUMENT_VERSION,
  DURATION_MODES,
  EMPTY_TIMELINE_BEHAVIORS,
  EQ_BANDS,
  FRAMEWORK_IDS,
  GATE_KEYS,
  LIST_TYPES,
  MIDI_TRIGGER_KINDS,
  MAX_AUX_OUTPUTS,
  MAX_LIGHTING_INPUTS,
  OSC_ARG_TYPES,
  PATCH_KEYS,
  SNAPPING_KEYS,
  WIDGET_COLORS,
  type AudioConfig,
  type Cue,
  type CueSettings,
  type DashboardConfig,
  type DeviceId,
  type DmxLevels,
  type DmxSequenceFrame,
  type EqBand,
  type EqConfig,
  type FrameworkId,
  type GateConfig,
  type LightingConfig,
  type MediaItem,
  type MidiTrigger,
  type NetworkDmxSettings,
  type OscArg,
  type OscConfig,
  type OscMessageData,
  type PatchRecord,
  type Scene,
  type SceneList,
  type ShowDocument,
  type SnappingConfig,
  type Widget,
} from './records';
import { isOscTriggerAddress, OSC_TRIGGER_MAX_CHARS } from './triggerRules';
import type { CanvasPercent, Milliseconds, Seconds } from './units';

export const UNSUPPORTED_VERSION = 'Unsupported project version';

/** Bounds of what a document may hold. Beyond them a file is damaged or hostile, not a show. */
export const LIMITS = {
  /** Characters of document text (a project with long DMX takes and many waveforms stays far below). */
  textChars: 256 * 1024 * 1024,
  /** Any time on a timeline or of a media item: about 11.5 days. */
  seconds: 1_000_000,
  trackLayer: 9_999,
  /** Dashboard geometry, percent of the canvas: any finite number is kept. */
  canvasPercent: Number.MAX_VALUE,
  /** Equaliser and gate values (frequencies, decibels, milliseconds). */
  audioValue: 1_000_000,
  volume: 200,
  pan: 100,
  port: Number.MAX_SAFE_INTEGER,
} as const;

/** A document that cannot be used; the message names the member. */
export class DocumentError extends Error {}

type Json = Record<string, unknown>;

function fail(path: string, what: string): never {
  throw new DocumentError(`Invalid project document: ${path} ${what}`);
}

const isObject = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);

function object(v: unknown, path: string): Json {
  if (!isObject(v)) fail(path, 'must be an object');
  return v;
}

function array(v: unknown, path: string, maxLength = Infinity): unknown[] {
  if (!Array.isArray(v)) fail(path, 'must be an array');
  if (v.length > maxLength) fail(path, `holds more than ${maxLength} entries`);
  return v;
}

function string(v: unknown, path: string): string {
  if (typeof v !== 'string') fail(path, 'must be a text');
  return v;
}

function boolean(v: unknown, path: string): boolean {
  if (typeof v !== 'boolean') fail(path, 'must be true or false');
  return v;
}

function number(v: unknown, path: string, min: number, max: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) fail(path, 'must be a number');
  if (v < min || v > max) fail(path, `must lie between ${min} and ${max}`);
  return v;
}

function integer(v: unknown, path: string, min: number, max: number): number {
  const n = number(v, path, min, max);
  if (!Number.isInteger(n)) fail(path, 'must be a whole number');
  return n;
}

function oneOf<T extends string>(v: unknown, path: string, values: readonly T[]): T {
  if (typeof v !== 'string' || !(values as readonly string[]).includes(v)) fail(path, `must be one of ${values.map((x) => `"${x}"`).join(', ')}`);
  return v as T;
}

const anyNumber = (v: unknown, path: string) => number(v, path, -Number.MAX_VALUE, Number.MAX_VALUE);
const seconds = (v: unknown, path: string, min = -LIMITS.seconds) => number(v, path, min, LIMITS.seconds) as Seconds;
const percent = (v: unknown, path: string) => number(v, path, -LIMITS.canvasPercent, LIMITS.canvasPercent) as CanvasPercent;
const deviceId = (v: unknown, path: string): DeviceId | null => (v === null ? null : string(v, path));

/** Absent and null both mean "not given". */
function optional<T>(o: Json, key: string, path: string, read: (v: unknown, path: string) => T): T | undefined {
  const v = o[key];
  return v === undefined || v === null ? undefined : read(v, `${path}.${key}`);
}

/** `{ key: value }` when `value` is given, else nothing: for spreading into a record literal. */
const optionalMember = <K extends string, T>(key: K, value: T | undefined) => (value === undefined ? {} : ({ [key]: value } as Record<K, T>));

/** Sets `key` only when `value` is given, so absent members stay absent in the text. */
function put<T extends object, K extends keyof T>(record: T, key: K, value: T[K] | undefined): void {
  if (value !== undefined) record[key] = value;
}

function uniqueIds<T extends { id: string }>(items: readonly T[], path: string, seen = new Set<string>()): void {
  for (let i = 0; i < items.length; i++) {
    if (seen.has(items[i].id)) fail(`${path}[${i}].id`, `repeats the id "${items[i].id}"`);
    seen.add(items[i].id);
  }
}

// --- settings parts ---------------------------------------------------------

function readConfigFields(v: unknown): Partial<DashboardConfig> {
  const o = object(v, 'config');
  const fields: { -readonly [K in keyof DashboardConfig]?: DashboardConfig[K] } = {};
  put(fields, 'name', optional(o, 'name', 'config', string));
  put(fields, 'size', optional(o, 'size', 'config', (x, p) => oneOf(x, p, DASHBOARD_SIZES)));
  put(fields, 'isInitialized', optional(o, 'isInitialized', 'config', boolean));
  return fields;
}

function readPatches(v: unknown): PatchRecord {
  const o = object(v, 'patches');
  const patch = {} as Record<FrameworkId, DeviceId | null>;
  for (const f of PATCH_KEYS) patch[f] = o[f] === undefined ? null : deviceId(o[f], `patches.${f}`);
  return patch;
}

const deviceSlots = (v: unknown, path: string, max: number) => array(v, path, max).map((x, i) => deviceId(x, `${path}[${i}]`));

function readAudioConfig(v: unknown): AudioConfig {
  const o = object(v, 'audioConfig');
  const d = defaultAudioConfig();
  return {
    inputs: o.inputs === undefined ? d.inputs : deviceSlots(o.inputs, 'audioConfig.inputs', Infinity),
    masterOutput: o.masterOutput === undefined ? d.masterOutput : deviceId(o.masterOutput, 'audioConfig.masterOutput'),
    auxOutputs: o.auxOutputs === undefined ? d.auxOutputs : deviceSlots(o.auxOutputs, 'audioConfig.auxOutputs', MAX_AUX_OUTPUTS),
    ...optionalMember('stopFadeSeconds', optional(o, 'stopFadeSeconds', 'audioConfig', anyNumber)),
  };
}

/** The file's lighting record on top of the current one, with the empty-timeline defaults in between. */
function readLightingConfig(v: unknown, current: LightingConfig): LightingConfig {
  const o = object(v, 'lightingConfig');
  const next: { -readonly [K in keyof LightingConfig]: LightingConfig[K] } = {
    ...current,
    emptyTimelineBehavior: 'blackout',
    blackoutFadeTime: 0 as Seconds,
  };
  if (o.inputs !== undefined) next.inputs = deviceSlots(o.inputs, 'lightingConfig.inputs', MAX_LIGHTING_INPUTS);
  if (o.output !== undefined) next.output = deviceId(o.output, 'lightingConfig.output');
  put(next, 'emptyTimelineBehavior', optional(o, 'emptyTimelineBehavior', 'lightingConfig', (x, p) => oneOf(x, p, EMPTY_TIMELINE_BEHAVIORS)));
  put(next, 'blackoutFadeTime', optional(o, 'blackoutFadeTime', 'lightingConfig', (x, p) => seconds(x, p, 0)));
  put(next, 'outputNetwork', optional(o, 'outputNetwork', 'lightingConfig', readNetworkSettings));
  return next;
}

/** A network output's settings: each member bounded; the core checks addresses and interfaces when it sends. */
function readNetworkSettings(v: unknown, path: string): NetworkDmxSettings {
  const o = object(v, path);
  const text = (x: unknown, p: string) => {
    const t = string(x, p);
    if (t.length > MAX_NETWORK_TEXT) fail(p, `is longer than ${MAX_NETWORK_TEXT} characters`);
    return t;
  };
  return {
    ...optionalMember('universe', optional(o, 'universe', path, (x, p) => integer(x, p, 0, NETWORK_PROTOCOLS.sacn.maxUniverse))),
    ...optionalMember('interface', optional(o, 'interface', path, text)),
    ...optionalMember('destination', optional(o, 'destination', path, text)),
    ...optionalMember('priority', optional(o, 'priority', path, (x, p) => integer(x, p, SACN_PRIORITY.min, SACN_PRIORITY.max))),
  };
}

function ipv4Address(v: unknown, path: string): string {
  const t = string(v, path);
  if (!isIpv4(t)) fail(path, 'must be an IPv4 address');
  return t;
}

function readOscConfig(v: unknown): OscConfig {
  const o = object(v, 'oscConfig');
  const d = defaultOscConfig();
  const port = (x: unknown, p: string) => integer(x, p, -LIMITS.port, LIMITS.port);
  return {
    connectionType: optional(o, 'connectionType', 'oscConfig', (x, p) => oneOf(x, p, CONNECTION_TYPES)) ?? d.connectionType,
    host: optional(o, 'host', 'oscConfig', string) ?? d.host,
    sendPort: optional(o, 'sendPort', 'oscConfig', port) ?? d.sendPort,
    receivePort: optional(o, 'receivePort', 'oscConfig', port) ?? d.receivePort,
    ...optionalMember('inputPort', optional(o, 'inputPort', 'oscConfig', (x, p) => integer(x, p, 1, 65535))),
    ...optionalMember('inputAddress', optional(o, 'inputAddress', 'oscConfig', ipv4Address)),
  };
}

function readMidiTrigger(v: unknown, path: string): MidiTrigger {
  const o = object(v, path);
  return {
    kind: oneOf(o.kind, `${path}.kind`, MIDI_TRIGGER_KINDS),
    channel: integer(o.channel, `${path}.channel`, 1, 16),
    number: integer(o.number, `${path}.number`, 0, 127),
  };
}

function oscTriggerAddress(v: unknown, path: string): string {
  const s = string(v, path);
  if (!isOscTriggerAddress(s)) fail(path, `must be an OSC address: "/" and at most ${OSC_TRIGGER_MAX_CHARS} characters without spaces`);
  return s;
}

function readCapabilities(v: unknown): FrameworkId[] {
  const ids = array(v, 'enabledCapabilities').map((x, i) => oneOf(x, `enabledCapabilities[${i}]`, FRAMEWORK_IDS));
  return [...new Set(ids)];
}

function readSnappingFields(v: unknown): SnappingConfig {
  const o = object(v, 'snappingConfig');
  const fields: { -readonly [K in keyof SnappingConfig]: SnappingConfig[K] } = {};
  for (const key of SNAPPING_KEYS) put(fields, key, optional(o, key, 'snappingConfig', boolean));
  return fields;
}

// --- dashboard ---------------------------------------------------------------

function readWidget(v: unknown, path: string): Widget {
  const o = object(v, path);
  // Members in their written order: id, type, x, y, width, height, linkedNodeId, label, color.
  const w: { -readonly [K in keyof Widget]?: Widget[K] } = {
    id: string(o.id, `${path}.id`),
    type: oneOf(o.type, `${path}.type`, ['button'] as const),
  };
  // Geometry is kept as the file has it, however odd: the dashboard draws it
  // within reach, and refusing the whole project over one button would lose more.
  put(w, 'x', optional(o, 'x', path, percent));
  put(w, 'y', optional(o, 'y', path, percent));
  put(w, 'width', optional(o, 'width', path, percent));
  put(w, 'height', optional(o, 'height', path, percent));
  w.linkedNodeId = o.linkedNodeId == null ? null : string(o.linkedNodeId, `${path}.linkedNodeId`);
  w.label = string(o.label, `${path}.label`);
  w.color = oneOf(o.color, `${path}.color`, WIDGET_COLORS);
  put(w, 'oscTrigger', optional(o, 'oscTrigger', path, oscTriggerAddress));
  put(w, 'midiTrigger', optional(o, 'midiTrigger', path, readMidiTrigger));
  return w as Widget;
}

// --- scenes and cues -----------------------------------------------------------

function readEqBand(v: unknown, path: string): EqBand {
  const o = object(v, path);
  const band: { -readonly [K in keyof EqBand]: EqBand[K] } = {
    freq: number(o.freq, `${path}.freq`, 0, LIMITS.audioValue),
    gain: number(o.gain, `${path}.gain`, -LIMITS.audioValue, LIMITS.audioValue),
  };
  if (o.type !== undefined) band.type = o.type === null ? null : string(o.type, `${path}.type`);
  if (o.enabled !== undefined) band.enabled = o.enabled === null ? null : boolean(o.enabled, `${path}.enabled`);
  return band;
}

function readEq(v: unknown, path: string): EqConfig {
  const o = object(v, path);
  const eq: { -readonly [K in keyof EqConfig]: EqConfig[K] } = {};
  for (const key of EQ_BANDS) {
    if (o[key] === undefined) continue;
    eq[key] = o[key] === null ? null : readEqBand(o[key], `${path}.${key}`);
  }
  return eq;
}

function readGate(v: unknown, path: string): GateConfig {
  const o = object(v, path);
  const gate = {} as { -readonly [K in keyof GateConfig]: number };
  for (const key of GATE_KEYS) gate[key] = number(o[key], `${path}.${key}`, -LIMITS.audioValue, LIMITS.audioValue);
  return gate;
}

function readSettings(v: unknown, path: string): CueSettings {
  const o = object(v, path);
  const s: { -readonly [K in keyof CueSettings]: CueSettings[K] } = {};
  put(s, 'volume', optional(o, 'volume', path, (x, p) => number(x, p, 0, LIMITS.volume)));
  put(s, 'pan', optional(o, 'pan', path, (x, p) => number(x, p, -LIMITS.pan, LIMITS.pan)));
  put(s, 'eq_enabled', optional(o, 'eq_enabled', path, boolean));
  put(s, 'eq', optional(o, 'eq', path, readEq));
  put(s, 'gate_enabled', optional(o, 'gate_enabled', path, boolean));
  put(s, 'gate', optional(o, 'gate', path, readGate));
  put(s, 'comp_enabled', optional(o, 'comp_enabled', path, boolean));
  // Any finite fade time is kept as written; the players limit it to the cue when they send it.
  put(s, 'fade_in', optional(o, 'fade_in', path, anyNumber));
  put(s, 'fade_out', optional(o, 'fade_out', path, anyNumber));
  put(s, 'fade_curve', optional(o, 'fade_curve', path, string));
  put(s, 'view_channel', optional(o, 'view_channel', path, (x, p) => integer(x, p, 0, DMX_CHANNELS - 1)));
  return s;
}

function readCue(v: unknown, path: string): Cue {
  const o = object(v, path);
  const cue: { -readonly [K in keyof Cue]: Cue[K] } = {
    id: string(o.id, `${path}.id`),
    mediaId: string(o.mediaId, `${path}.mediaId`),
    type: oneOf(o.type, `${path}.type`, CUE_TYPES),
    startTimeSeconds: seconds(o.startTimeSeconds, `${path}.startTimeSeconds`),
    durationSeconds: seconds(o.durationSeconds, `${path}.durationSeconds`, 0),
    trackLayer: integer(o.trackLayer, `${path}.trackLayer`, 0, LIMITS.trackLayer),
  };
  put(cue, 'mediaOffsetSeconds', optional(o, 'mediaOffsetSeconds', path, (x, p) => seconds(x, p, 0)));
  put(cue, 'isEnabled', optional(o, 'isEnabled', path, boolean));
  put(cue, 'settings', optional(o, 'settings', path, readSettings));
  return cue;
}

function readScene(v: unknown, path: string): Scene {
  const o = object(v, path);
  const cues = array(o.cues, `${path}.cues`).map((c, i) => readCue(c, `${path}.cues[${i}]`));
  uniqueIds(cues, `${path}.cues`);
  const scene: { -readonly [K in keyof Scene]: Scene[K] } = {
    id: string(o.id, `${path}.id`),
    type: string(o.type, `${path}.type`),
    name: string(o.name, `${path}.name`),
    cues,
  };
  put(scene, 'isLooping', optional(o, 'isLooping', path, boolean));
  put(scene, 'durationMode', optional(o, 'durationMode', path, (x, p) => oneOf(x, p, DURATION_MODES)));
  put(scene, 'manualDurationSeconds', optional(o, 'manualDurationSeconds', path, (x, p) => seconds(x, p, 0)));
  return scene;
}

function readList(v: unknown, path: string): SceneList {
  const o = object(v, path);
  return {
    id: string(o.id, `${path}.id`),
    name: string(o.name, `${path}.name`),
    type: oneOf(o.type, `${path}.type`, LIST_TYPES),
    nodes: array(o.nodes, `${path}.nodes`).map((s, i) => readScene(s, `${path}.nodes[${i}]`)),
  };
}

function readLists(v: unknown): SceneList[] {
  const lists = array(v, 'lists').map((l, i) => readList(l, `lists[${i}]`));
  uniqueIds(lists, 'lists');
  const sceneIds = new Set<string>();
  lists.forEach((list, i) => uniqueIds(list.nodes as Scene[], `lists[${i}].nodes`, sceneIds));
  return lists;
}

// --- media ---------------------------------------------------------------------

const CHANNEL_NAME = /^(0|[1-9][0-9]{0,2})$/;

/** Levels by channel name; the parsed object is kept as it is once every member is checked. */
function readLevels(v: unknown, path: string): DmxLevels {
  const o = object(v, path);
  for (const key in o) {
    if (!Object.hasOwn(o, key)) continue;
    if (!CHANNEL_NAME.test(key) || Number(key) >= DMX_CHANNELS) fail(path, `has the member "${key}", which is not a channel 0 to 511`);
    const level = o[key];
    if (typeof level !== 'number' || !Number.isInteger(level) || level < 0 || level > 255)
      fail(`${path}["${key}"]`, 'must be a level 0 to 255');
  }
  return o as DmxLevels;
}

function readChannels(v: unknown, path: string): number[] {
  const channels = array(v, path);
  for (let i = 0; i < channels.length; i++) integer(channels[i], `${path}[${i}]`, 0, DMX_CHANNELS - 1);
  return channels as number[];
}

function readFrames(v: unknown, path: string): DmxSequenceFrame[] {
  const frames = array(v, path);
  let previous = -Infinity;
  return frames.map((f, i) => {
    const o = object(f, `${path}[${i}]`);
    const timeMs = number(o.timeMs, `${path}[${i}].timeMs`, 0, LIMITS.seconds * 1000);
    // Playback finds frames by binary search, so they must be in time order.
    if (timeMs < previous) fail(`${path}[${i}].timeMs`, 'is earlier than the frame before it');
    previous = timeMs;
    return { timeMs: timeMs as Milliseconds, vals: readLevels(o.vals, `${path}[${i}].vals`) };
  });
}

function readWaveform(v: unknown, path: string): number[] {
  const values = array(v, path);
  for (let i = 0; i < values.length; i++) {
    const x = values[i];
    if (typeof x !== 'number' || !Number.isFinite(x)) fail(`${path}[${i}]`, 'must be a number');
  }
  return values as number[];
}

function readOscArg(v: unknown, path: string): OscArg {
  const o = object(v, path);
  const type = oneOf(o.type, `${path}.type`, OSC_ARG_TYPES);
  const value = o.value;
  if (typeof value !== 'number' && typeof value !== 'string' && typeof value !== 'boolean') fail(`${path}.value`, 'must be a number, a text or true or false');
  if (typeof value === 'number' && !Number.isFinite(value)) fail(`${path}.value`, 'must be a finite number');
  return { type, value };
}

function readOscMessage(v: unknown, path: string): OscMessageData {
  const o = object(v, path);
  const data: { -readonly [K in keyof OscMessageData]: OscMessageData[K] } = { address: string(o.address, `${path}.address`) };
  put(data, 'args', optional(o, 'args', path, (x, p) => array(x, p).map((a, i) => readOscArg(a, `${p}[${i}]`))));
  return data;
}

function readMedia(v: unknown, path: string): MediaItem {
  const o = object(v, path);
  const base = {
    id: string(o.id, `${path}.id`),
    name: string(o.name, `${path}.name`),
    type: oneOf(o.type, `${path}.type`, ['audio', 'live_input', 'dmx_static', 'dmx_sequence', 'osc_message'] as const),
    path: string(o.path, `${path}.path`),
  };
  const duration = () => optional(o, 'duration', path, (x, p) => seconds(x, p, 0));
  const channels = () => optional(o, 'dmxActiveChannels', path, readChannels);
  const item: Record<string, unknown> = { ...base };
  switch (base.type) {
    case 'audio':
      put(item, 'duration', duration());
      put(item, 'waveform', optional(o, 'waveform', path, readWaveform));
      put(item, 'relativePath', optional(o, 'relativePath', path, string));
      break;
    case 'live_input':
      break;
    case 'dmx_static':
      put(item, 'duration', duration());
      put(item, 'dmxActiveChannels', channels());
      put(item, 'dmxStaticValues', optional(o, 'dmxStaticValues', path, readLevels));
      break;
    case 'dmx_sequence':
      put(item, 'duration', duration());
      put(item, 'dmxActiveChannels', channels());
      put(item, 'dmxSequenceData', optional(o, 'dmxSequenceData', path, readFrames));
      break;
    case 'osc_message':
      put(item, 'duration', duration());
      put(item, 'oscMessageData', optional(o, 'oscMessageData', path, readOscMessage));
      break;
  }
  return item as unknown as MediaItem;
}

function readMediaLibrary(v: unknown): MediaItem[] {
  const items = array(v, 'mediaLibrary').map((m, i) => readMedia(m, `mediaLibrary[${i}]`));
  uniqueIds(items, 'mediaLibrary');
  return items;
}

function readWidgets(v: unknown): Widget[] {
  const widgets = array(v, 'widgets').map((w, i) => readWidget(w, `widgets[${i}]`));
  uniqueIds(widgets, 'widgets');
  return widgets;
}

// --- applying --------------------------------------------------------------------

const given = (v: unknown) => v !== undefined && v !== null;

/**
 * The document that results from applying a parsed document text to `current`.
 * Throws (and so changes nothing) on another version or on a member it cannot
 * use. Parts the text leaves out stay as they are, except the buttons and the
 * media library, which become empty.
 */
export function applyParsedDocument(current: ShowDocument, parsed: unknown): ShowDocument {
  if (!isObject(parsed) || parsed.version !== DOCUMENT_VERSION) throw new Error(UNSUPPORTED_VERSION);
  const p = parsed;
  return {
    config: given(p.config) ? { ...current.config, ...readConfigFields(p.config) } : current.config,
    patches: given(p.patches) ? readPatches(p.patches) : current.patches,
    audioConfig: given(p.audioConfig) ? readAudioConfig(p.audioConfig) : current.audioConfig,
    lightingConfig: given(p.lightingConfig) ? readLightingConfig(p.lightingConfig, current.lightingConfig) : current.lightingConfig,
    oscConfig: given(p.oscConfig) ? readOscConfig(p.oscConfig) : current.oscConfig,
    enabledCapabilities: given(p.enabledCapabilities) ? readCapabilities(p.enabledCapabilities) : current.enabledCapabilities,
    snappingConfig: given(p.snappingConfig) ? { ...current.snappingConfig, ...readSnappingFields(p.snappingConfig) } : current.snappingConfig,
    lists: given(p.lists) ? readLists(p.lists) : current.lists,
    widgets: given(p.widgets) ? readWidgets(p.widgets) : [],
    mediaLibrary: given(p.mediaLibrary) ? readMediaLibrary(p.mediaLibrary) : [],
  };
}

const mb = (chars: number) => Math.ceil(chars / 1048576);

/** Parses and applies a document text; throws SyntaxError, "Unsupported project version" or a DocumentError. */
export function applyDocumentText(current: ShowDocument, text: string, maxChars: number = LIMITS.textChars): ShowDocument {
  if (typeof text !== 'string') throw new DocumentError('The project file did not arrive as text.');
  if (text.length > maxChars)
    throw new DocumentError(`The project file is too large (${mb(text.length)} MB of text; at most ${mb(maxChars)} MB).`);
  return applyParsedDocument(current, JSON.parse(text));
}
