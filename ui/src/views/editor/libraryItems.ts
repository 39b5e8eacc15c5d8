// What the media library shows per framework, and the media records it adds
// for live inputs, DMX recordings and OSC messages.
import {
  cueTypeForMedia,
  defaultCueDuration,
  MEDIA_ID_PREFIX,
  ms,
  OSC_MESSAGE_PATH,
  seconds,
  timestampId,
  type Device,
  type FrameworkId,
  type MediaItem,
  type MediaType,
  type CueType,
  type OscArg,
} from '../../model';
import type { DmxRecording } from '../dmx/recorderRules';

/** What a library drag hands to the timeline. */
export interface LibraryDragItem {
  readonly itemId: string;
  readonly name: string;
  readonly cueType: CueType;
  readonly defaultDuration: number;
}

export interface SubList {
  readonly key: string;
  readonly title: string;
  readonly addLabel: string;
  readonly emptyText: string;
  readonly types: readonly MediaType[];
}

export const SECTION_NAMES: Record<FrameworkId, string> = {
  audio: 'Audio',
  dmx: 'DMX',
  osc: 'OSC',
  video: 'Video',
  midi: 'MIDI',
};

export const SUB_LISTS: Record<FrameworkId, readonly SubList[]> = {
  audio: [
    { key: 'audio-files', title: 'Audio Files', addLabel: 'Add Audio File', emptyText: 'No audio files added yet', types: ['audio'] },
    { key: 'live-inputs', title: 'Live Inputs', addLabel: 'Add Live Input', emptyText: 'No live inputs defined', types: ['live_input'] },
  ],
  dmx: [{ key: 'dmx-records', title: 'DMX Records', addLabel: 'Record DMX', emptyText: 'No recordings yet', types: ['dmx_static', 'dmx_sequence'] }],
  osc: [{ key: 'osc-messages', title: 'OSC Messages', addLabel: 'Add OSC Message', emptyText: 'No OSC messages yet', types: ['osc_message'] }],
  video: [],
  midi: [],
};

export const LIBRARY_TEXT = {
  header: 'Frameworks',
  noFrameworks: 'No frameworks enabled in Patch Setup.',
  libraryEmpty: 'Library empty',
  rename: 'Rename',
} as const;

/** Initially the Audio section and its "Audio Files" list are open, everything else closed. */
export const INITIAL_EXPANDED: Readonly<Record<string, boolean>> = { audio: true, 'audio-files': true };

/** Items of one sub-list in library order. */
export function itemsOf(library: readonly MediaItem[], list: SubList): MediaItem[] {
  return library.filter((item) => list.types.includes(item.type));
}

/** The payload a library drag hands to the timeline. */
export function dragItemOf(item: MediaItem): LibraryDragItem {
  return { itemId: item.id, name: item.name, cueType: cueTypeForMedia(item.type), defaultDuration: defaultCueDuration(item) };
}

export function liveInputItem(device: Device): MediaItem {
  return { id: device.id, name: device.name, type: 'live_input', path: device.id };
}

export type { DmxRecording };

export const STATIC_RECORD_DURATION = 10;

export function dmxRecordItem(r: DmxRecording): MediaItem {
  if (r.isStatic) {
    return {
      id: r.id,
      name: r.name,
      type: 'dmx_static',
      path: r.id,
      duration: seconds(STATIC_RECORD_DURATION),
      dmxActiveChannels: r.activeChannels,
      dmxStaticValues: r.staticValues,
    };
  }
  const last = r.frames.length ? r.frames[r.frames.length - 1].timeMs : ms(0);
  return {
    id: r.id,
    name: r.name,
    type: 'dmx_sequence',
    path: r.id,
    duration: seconds(last / 1000),
    dmxActiveChannels: r.activeChannels,
    dmxSequenceData: r.frames,
  };
}

export const OSC_ITEM_DURATION = 0.1;

export function oscMessageItem(name: string, address: string, args: readonly OscArg[], now = Date.now()): MediaItem {
  return {
    id: timestampId(MEDIA_ID_PREFIX.oscMessage, now),
    name,
    type: 'osc_message',
    path: OSC_MESSAGE_PATH,
    duration: seconds(OSC_ITEM_DURATION),
    oscMessageData: { address, args },
  };
}
