// The five show frameworks as the views present them.
import { AudioLines, Lightbulb, Piano, Send, Video, type LucideIcon } from 'lucide-react';
import type { CueType, FrameworkId } from '../../model';

export interface FrameworkInfo {
  readonly id: FrameworkId;
  readonly label: string;
  readonly description: string;
  readonly icon: LucideIcon;
  /** CSS colour of its icons and highlights. */
  readonly color: string;
}

/** In the fixed order of the patch setup's cards. */
export const FRAMEWORKS: readonly FrameworkInfo[] = [
  { id: 'dmx', label: 'Lighting', description: 'Control DMX universes via USB or ArtNet interfaces.', icon: Lightbulb, color: 'var(--orb-fw-dmx)' },
  { id: 'audio', label: 'Audio', description: 'Route multi-channel audio tracks to hardware interfaces.', icon: AudioLines, color: 'var(--orb-fw-audio)' },
  { id: 'video', label: 'Video', description: 'Hardware-accelerated video playback and projection surfaces.', icon: Video, color: 'var(--orb-fw-video)' },
  { id: 'osc', label: 'OSC', description: 'Listen and send commands over the local network.', icon: Send, color: 'var(--orb-fw-osc)' },
  { id: 'midi', label: 'MIDI', description: 'Connect MIDI consoles or trigger external devices.', icon: Piano, color: 'var(--orb-fw-midi)' },
];

const BY_ID = new Map<string, FrameworkInfo>(FRAMEWORKS.map((f) => [f.id, f]));

export function frameworkInfo(id: FrameworkId | CueType | string): FrameworkInfo | undefined {
  return BY_ID.get(id);
}
