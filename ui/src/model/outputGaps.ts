// Why a scene would play in silence: cues of a kind whose output the patch
// does not name. Playing them is allowed (the playhead runs, nothing is sent);
// the editor says so once, beside the transport, with the way to the patch.
import { outputSelection } from './playback';
import { isCueEnabled } from './queries';
import { needsNetworkChoice } from './networkDmx';
import type { Cue, FrameworkId, ShowDocument } from './records';

export type OutputGap = 'audio' | 'dmx' | 'dmxNetwork' | 'osc';

export const OUTPUT_GAP_TEXT: Readonly<Record<OutputGap, string>> = {
  audio: 'No audio output patched',
  dmx: 'No DMX output patched',
  dmxNetwork: 'Art-Net output has no interface',
  osc: 'No OSC host set',
};

/** The patch page that mends each gap. */
export const OUTPUT_GAP_PAGE: Readonly<Record<OutputGap, FrameworkId>> = {
  audio: 'audio',
  dmx: 'dmx',
  dmxNetwork: 'dmx',
  osc: 'osc',
};

/** The gaps that leave enabled cues of `cues` without output, in the order audio, DMX, OSC. */
export function outputGaps(doc: ShowDocument, cues: readonly Cue[]): OutputGap[] {
  const kinds = new Set<Cue['type']>();
  for (const cue of cues) if (isCueEnabled(cue)) kinds.add(cue.type);
  if (kinds.size === 0) return [];
  const out = outputSelection(doc);
  const gaps: OutputGap[] = [];
  if (kinds.has('audio') && out.audioDevice === null) gaps.push('audio');
  if (kinds.has('dmx') && out.dmxDevice === null) {
    const device = doc.lightingConfig.output ?? doc.patches.dmx ?? null;
    gaps.push(needsNetworkChoice(device, doc.lightingConfig.outputNetwork) ? 'dmxNetwork' : 'dmx');
  }
  if (kinds.has('osc') && out.oscHost.trim() === '') gaps.push('osc');
  return gaps;
}
