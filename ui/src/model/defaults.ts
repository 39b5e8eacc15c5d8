// The records a window starts with, and the reset of a new project.
import type {
  AudioConfig,
  DashboardConfig,
  LightingConfig,
  OscConfig,
  PatchRecord,
  ShowDocument,
  SnappingConfig,
} from './records';
import { seconds } from './units';

export const DEFAULT_OSC_SEND_PORT = 8000;
export const DEFAULT_OSC_RECEIVE_PORT = 9000;

export const defaultConfig = (): DashboardConfig => ({ name: 'dashboard-1', size: '16:9', isInitialized: false });

export const defaultPatches = (): PatchRecord => ({ audio: null, video: null, dmx: null, osc: null, midi: null });

export const defaultAudioConfig = (): AudioConfig => ({ inputs: [], masterOutput: null, auxOutputs: [] });

export const defaultLightingConfig = (): LightingConfig => ({
  inputs: [null, null],
  output: null,
  emptyTimelineBehavior: 'blackout',
  blackoutFadeTime: seconds(0),
});

export const defaultOscConfig = (): OscConfig => ({
  connectionType: 'UDP',
  host: '127.0.0.1',
  sendPort: DEFAULT_OSC_SEND_PORT,
  receivePort: DEFAULT_OSC_RECEIVE_PORT,
});

export const defaultSnappingConfig = (): SnappingConfig => ({
  time: true,
  same: true,
  others: true,
  playhead: true,
  dashboardGrid: true,
  dashboardOthers: true,
  dashboardBorders: true,
});

/** The document of a window that has just started. */
export function defaultDocument(): ShowDocument {
  return {
    config: defaultConfig(),
    patches: defaultPatches(),
    audioConfig: defaultAudioConfig(),
    lightingConfig: defaultLightingConfig(),
    oscConfig: defaultOscConfig(),
    enabledCapabilities: [],
    snappingConfig: defaultSnappingConfig(),
    widgets: [],
    lists: [],
    mediaLibrary: [],
  };
}

/**
 * New project: everything back to its start value except the lighting and OSC
 * settings, which carry over; the dashboard snapping flags are left out of the
 * snapping record and so are off.
 */
export function newProjectDocument(previous: ShowDocument): ShowDocument {
  return {
    config: defaultConfig(),
    patches: defaultPatches(),
    audioConfig: defaultAudioConfig(),
    lightingConfig: previous.lightingConfig,
    oscConfig: previous.oscConfig,
    enabledCapabilities: [],
    snappingConfig: { time: true, same: true, others: true, playhead: true },
    widgets: [],
    lists: [],
    mediaLibrary: [],
  };
}
