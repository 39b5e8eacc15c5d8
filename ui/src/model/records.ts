// The records of the show document. Everything is read-only: an edit builds
// new records (see actions.ts), so a changed part can be told by identity.
import type { CanvasPercent, Milliseconds, Seconds } from './units';

export const DOCUMENT_VERSION = '1.0.0';

export const FRAMEWORK_IDS = ['dmx', 'audio', 'video', 'osc', 'midi'] as const;
export type FrameworkId = (typeof FRAMEWORK_IDS)[number];

/** A device id from hardware discovery ("audio-out-0", "serial-/dev/ttyUSB0", "dmx-sim-1", ...). */
export type DeviceId = string;

export const CUE_TYPES = ['audio', 'dmx', 'osc'] as const;
export type CueType = (typeof CUE_TYPES)[number];

export const MEDIA_TYPES = ['audio', 'live_input', 'dmx_static', 'dmx_sequence', 'osc_message'] as const;
export type MediaType = (typeof MEDIA_TYPES)[number];

export const DASHBOARD_SIZES = ['16:9', '4:3', '9:16'] as const;
export type DashboardSize = (typeof DASHBOARD_SIZES)[number];

export const LIST_TYPES = ['ordered', 'unordered'] as const;
export type ListType = (typeof LIST_TYPES)[number];

export const WIDGET_COLORS = ['emerald', 'cyan', 'amber', 'rose', 'purple', 'zinc'] as const;
export type WidgetColor = (typeof WIDGET_COLORS)[number];

export const EMPTY_TIMELINE_BEHAVIORS = ['blackout', 'last_value'] as const;
export type EmptyTimelineBehavior = (typeof EMPTY_TIMELINE_BEHAVIORS)[number];

export const CONNECTION_TYPES = ['UDP', 'TCP'] as const;
export type ConnectionType = (typeof CONNECTION_TYPES)[number];

export const DURATION_MODES = ['auto', 'manual'] as const;
export type DurationMode = (typeof DURATION_MODES)[number];

export const OSC_ARG_TYPES = ['int', 'float', 'string', 'boolean'] as const;
export type OscArgType = (typeof OSC_ARG_TYPES)[number];

export const SNAPPING_KEYS = ['time', 'same', 'others', 'playhead', 'dashboardGrid', 'dashboardOthers', 'dashboardBorders'] as const;
export type SnappingKey = (typeof SNAPPING_KEYS)[number];

export const DMX_CHANNELS = 512;
export const MAX_LIGHTING_INPUTS = 16;
export const MAX_AUX_OUTPUTS = 8;

export interface DashboardConfig {
  readonly name: string;
  readonly size: DashboardSize;
  readonly isInitialized: boolean;
}

export type PatchRecord = { readonly [F in FrameworkId]: DeviceId | null };
/** The patch record's keys in their written order. */
export const PATCH_KEYS = ['audio', 'video', 'dmx', 'osc', 'midi'] as const satisfies readonly FrameworkId[];

export interface AudioConfig {
  readonly inputs: readonly (DeviceId | null)[];
  readonly masterOutput: DeviceId | null;
  readonly auxOutputs: readonly (DeviceId | null)[];
  /** Seconds the editor's Stop and Stop Show fade all audio out over; absent or 0 stops at once. */
  readonly stopFadeSeconds?: number;
}

/** Where a network output ("artnet", "sacn") sends; absent members take the protocol's defaults. */
export interface NetworkDmxSettings {
  /** The Art-Net port address (0–32767) or the sACN universe (1–63999). */
  readonly universe?: number;
  /** The interface to send from, by name; absent lets the system choose. */
  readonly interface?: string;
  /** A unicast IPv4 address; absent sends to the interface's broadcast (Art-Net) or the universe's multicast group (sACN). */
  readonly destination?: string;
  /** sACN only, 0–200; absent is 100. */
  readonly priority?: number;
}

export interface LightingConfig {
  readonly inputs: readonly (DeviceId | null)[];
  readonly output: DeviceId | null;
  readonly emptyTimelineBehavior: EmptyTimelineBehavior;
  readonly blackoutFadeTime: Seconds;
  /** The network output's settings; absent in files from before network outputs, and until one is chosen. */
  readonly outputNetwork?: NetworkDmxSettings;
}

export interface OscConfig {
  readonly connectionType: ConnectionType;
  readonly host: string;
  readonly sendPort: number;
  readonly receivePort: number;
  /** The UDP port on which OSC triggers arrive (1 to 65535); absent: no OSC input. */
  readonly inputPort?: number;
  /** The IPv4 address the input listens on; absent: every interface (0.0.0.0). */
  readonly inputAddress?: string;
}

export const MIDI_TRIGGER_KINDS = ['note', 'cc'] as const;
export type MidiTriggerKind = (typeof MIDI_TRIGGER_KINDS)[number];

/** A MIDI message that presses a button: a note-on, or a control change above 0. */
export interface MidiTrigger {
  readonly kind: MidiTriggerKind;
  /** 1 to 16. */
  readonly channel: number;
  /** The note or controller number, 0 to 127. */
  readonly number: number;
}

/** Each flag is on only when true; a missing one is off. */
export type SnappingConfig = { readonly [K in SnappingKey]?: boolean };

export interface Widget {
  readonly id: string;
  readonly type: 'button';
  /** Absent (in old files) counts as 0. */
  readonly x?: CanvasPercent;
  readonly y?: CanvasPercent;
  /** Absent counts as 10. */
  readonly width?: CanvasPercent;
  readonly height?: CanvasPercent;
  readonly linkedNodeId: string | null;
  readonly label: string;
  readonly color: WidgetColor;
  /** The OSC address that presses the button; absent: none. */
  readonly oscTrigger?: string;
  /** The MIDI message that presses the button; absent: none. */
  readonly midiTrigger?: MidiTrigger;
}

export interface EqBand {
  readonly freq: number;
  readonly gain: number;
  readonly type?: string | null;
  readonly enabled?: boolean | null;
}

export interface EqConfig {
  readonly lowcut?: EqBand | null;
  readonly low?: EqBand | null;
  readonly mid?: EqBand | null;
  readonly high?: EqBand | null;
  readonly highcut?: EqBand | null;
}
export const EQ_BANDS = ['lowcut', 'low', 'mid', 'high', 'highcut'] as const;

export interface GateConfig {
  readonly threshold: number;
  readonly attack: number;
  readonly hold: number;
  readonly release: number;
}
export const GATE_KEYS = ['threshold', 'attack', 'hold', 'release'] as const;

/** Per-cue settings; the keys are snake case in the document. */
export interface CueSettings {
  /** Percent 0 to 200; absent is 100. */
  readonly volume?: number;
  /** -100 (left) to 100 (right); absent is centre and not sent. */
  readonly pan?: number;
  readonly eq_enabled?: boolean;
  readonly eq?: EqConfig;
  readonly gate_enabled?: boolean;
  readonly gate?: GateConfig;
  readonly comp_enabled?: boolean;
  /** Audio cues: seconds of fade at the start and at the end; kept as written, limited when played. */
  readonly fade_in?: number;
  readonly fade_out?: number;
  /** "linear" or "equal_power"; any other text is kept and plays as linear. */
  readonly fade_curve?: string;
  /** DMX cues: the 0-based channel drawn in the clip. */
  readonly view_channel?: number;
}

export interface Cue {
  readonly id: string;
  readonly mediaId: string;
  readonly type: CueType;
  readonly startTimeSeconds: Seconds;
  readonly durationSeconds: Seconds;
  readonly trackLayer: number;
  readonly mediaOffsetSeconds?: Seconds;
  /** false when disabled; absent or true is enabled. */
  readonly isEnabled?: boolean;
  readonly settings?: CueSettings;
}

export interface Scene {
  readonly id: string;
  readonly type: string;
  readonly name: string;
  readonly cues: readonly Cue[];
  readonly isLooping?: boolean;
  readonly durationMode?: DurationMode;
  readonly manualDurationSeconds?: Seconds;
}

export interface SceneList {
  readonly id: string;
  readonly name: string;
  readonly type: ListType;
  readonly nodes: readonly Scene[];
}

export interface OscArg {
  readonly type: OscArgType;
  readonly value: number | string | boolean;
}

export interface OscMessageData {
  readonly address: string;
  readonly args?: readonly OscArg[];
}

/** Channel number (0-based, as a decimal string) → level 0 to 255. */
export type DmxLevels = { readonly [channel: string]: number };

export interface DmxSequenceFrame {
  readonly timeMs: Milliseconds;
  readonly vals: DmxLevels;
}

interface MediaBase {
  readonly id: string;
  readonly name: string;
  readonly path: string;
}

export interface AudioMedia extends MediaBase {
  readonly type: 'audio';
  /**
   * The file relative to the project file's folder when the project was last
   * saved ("/" between components, ".." allowed); optional. Tried only when
   * `path` cannot be read.
   */
  readonly relativePath?: string;
  readonly duration?: Seconds;
  readonly waveform?: readonly number[];
}

export interface LiveInputMedia extends MediaBase {
  readonly type: 'live_input';
}

export interface DmxStaticMedia extends MediaBase {
  readonly type: 'dmx_static';
  readonly duration?: Seconds;
  readonly dmxActiveChannels?: readonly number[];
  readonly dmxStaticValues?: DmxLevels;
}

export interface DmxSequenceMedia extends MediaBase {
  readonly type: 'dmx_sequence';
  readonly duration?: Seconds;
  readonly dmxActiveChannels?: readonly number[];
  readonly dmxSequenceData?: readonly DmxSequenceFrame[];
}

export interface OscMessageMedia extends MediaBase {
  readonly type: 'osc_message';
  readonly duration?: Seconds;
  readonly oscMessageData?: OscMessageData;
}

export type MediaItem = AudioMedia | LiveInputMedia | DmxStaticMedia | DmxSequenceMedia | OscMessageMedia;

/** The whole project as the window holds it: ten separately replaced parts. */
export interface ShowDocument {
  readonly config: DashboardConfig;
  readonly patches: PatchRecord;
  readonly audioConfig: AudioConfig;
  readonly lightingConfig: LightingConfig;
  readonly oscConfig: OscConfig;
  readonly enabledCapabilities: readonly FrameworkId[];
  readonly snappingConfig: SnappingConfig;
  readonly widgets: readonly Widget[];
  readonly lists: readonly SceneList[];
  readonly mediaLibrary: readonly MediaItem[];
}

/** The ten parts in fingerprint order (the change detection compares them one by one). */
export const DOCUMENT_PARTS = [
  'config',
  'patches',
  'audioConfig',
  'lightingConfig',
  'oscConfig',
  'enabledCapabilities',
  'snappingConfig',
  'widgets',
  'lists',
  'mediaLibrary',
] as const satisfies readonly (keyof ShowDocument)[];
export type DocumentPart = (typeof DOCUMENT_PARTS)[number];

/** File kinds: both hold the same document text. */
export const FILE_KINDS = {
  project: { extension: 'orbld', filterName: 'Orbelune Roruzuze Project', defaultName: 'MyShow.orbld' },
  playShow: { extension: 'orblp', filterName: 'Orbelune Play Show', defaultName: 'MyShow.orblp' },
} as const;
