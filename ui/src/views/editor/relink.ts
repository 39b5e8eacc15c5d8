// "Locate…" for a missing audio file: choose the file, check that it
// decodes, look for the other missing files by name in the same folder, and
// offer what was found before anything changes. Accepting is one document
// step (undo puts every old path back); cues follow their item by id.
import { errorText } from '../../bridge/answer';
import { actions, folderOf, markReadable, seconds, type AudioMedia, type MediaItem, type RelinkedFile } from '../../model';
import { AUDIO_FILTER, ANALYZE_COMMAND, READ_FAILED_PREFIX, nameFromPath, readAnalysis } from './audioImport';
import type { EditorEnv } from './editorEnv';

export const RELINK_TEXT = {
  locate: 'Locate…',
  locateTitle: 'Locate Missing File',
  missing: 'File not found',
  offerTitle: 'Relink Media',
  offerOne: (name: string) => `Relink "${name}" to the chosen file?`,
  offerMore: (count: number) =>
    count === 1 ? 'One more missing file was found in the same folder:' : `${count} more missing files were found in the same folder:`,
  all: (count: number) => `Relink All ${count}`,
  onlyThis: 'Relink Only This File',
  relink: 'Relink',
  cancel: 'Cancel',
} as const;

/** A missing file found at a new path, with that file's analysis. */
export interface FoundFile extends RelinkedFile {
  readonly name: string;
  readonly oldPath: string;
}

/** What "Locate…" offers: the chosen file for its item and the others found beside it. */
export interface RelinkOffer {
  readonly chosen: FoundFile;
  readonly others: readonly FoundFile[];
}

export interface RelinkHost {
  /** The open dialog for one audio file; null when cancelled. */
  choose(): Promise<string | null>;
  analyze(id: string, path: string): Promise<unknown>;
  library(): readonly MediaItem[];
  isUnreadable(path: string): boolean;
  alert(message: string): void;
}

function found(item: AudioMedia, path: string, answer: unknown): FoundFile {
  const { duration_secs, waveform } = readAnalysis(answer);
  return { id: item.id, name: item.name, oldPath: item.path, path, duration: seconds(duration_secs), waveform };
}

/**
 * Asks for the file of item `id` and checks it. A file that does not decode
 * is refused with the decoder's text and nothing changes (null). Otherwise
 * the other missing audio items are tried under their own file names in the
 * chosen file's folder; those that decode there are offered too.
 */
export async function locateMissing(id: string, host: RelinkHost): Promise<RelinkOffer | null> {
  const item = host.library().find((i): i is AudioMedia => i.id === id && i.type === 'audio');
  if (!item) return null;
  const path = await host.choose();
  if (!path) return null;
  let chosen: FoundFile;
  try {
    chosen = found(item, path, await host.analyze(item.id, path));
  } catch (err) {
    host.alert(READ_FAILED_PREFIX + errorText(err));
    return null;
  }
  const folder = folderOf(path);
  const others: FoundFile[] = [];
  for (const other of host.library()) {
    if (other.type !== 'audio' || other.id === id || !host.isUnreadable(other.path)) continue;
    const candidate = folder + nameFromPath(other.path);
    if (candidate === other.path) continue;
    try {
      others.push(found(other, candidate, await host.analyze(other.id, candidate)));
    } catch {
      // Not there, or not audio: it stays missing.
    }
  }
  return { chosen, others };
}

export function relinkHost(env: EditorEnv): RelinkHost {
  return {
    choose: async () => {
      const answer = await env.services.dialogs.open({ title: RELINK_TEXT.locateTitle, multiple: false, filters: [AUDIO_FILTER] });
      return (Array.isArray(answer) ? answer[0] : answer) ?? null;
    },
    analyze: (id, path) => env.services.invoke(ANALYZE_COMMAND, { id, path }),
    library: () => env.documents.getState().doc.mediaLibrary,
    isUnreadable: (path) => path in env.services.media.getState().unreadable,
    alert: (message) => env.services.alert(message),
  };
}

/** "Locate…" on an item: the offer, when there is one, waits in the view for the user's answer. */
export async function startLocate(env: EditorEnv, id: string): Promise<void> {
  env.store.set({ contextMenu: null });
  let offer: RelinkOffer | null;
  try {
    offer = await locateMissing(id, relinkHost(env));
  } catch (err) {
    console.error('Locating the file failed:', err);
    return;
  }
  if (offer) env.store.set({ relinkOffer: offer });
}

/** The user's answer: the chosen file alone, or with the others found; one undo step either way. */
export function acceptRelink(env: EditorEnv, withOthers: boolean): void {
  const offer = env.store.getState().relinkOffer;
  env.store.set({ relinkOffer: null });
  if (!offer) return;
  const files = withOthers ? [offer.chosen, ...offer.others] : [offer.chosen];
  env.documents.getState().dispatch(actions.relinkMedia, {
    items: files.map(({ id, path, duration, waveform }) => ({ id, path, duration, waveform })),
  });
  for (const f of files) markReadable(env.services.media, f.path);
}

export function cancelRelink(env: EditorEnv): void {
  env.store.set({ relinkOffer: null });
}

/** Whether the audio item's file could not be read. */
export const isMissingFile = (item: MediaItem | undefined, unreadable: Readonly<Record<string, string>>) =>
  item?.type === 'audio' && item.path in unreadable;
