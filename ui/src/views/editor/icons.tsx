import { AudioLines, Lightbulb, Mic, Music, Piano, Send, Video, type LucideProps } from 'lucide-react';
import type { FrameworkId, MediaType } from '../../model';
import { ImageIcon } from '../common/ImageIcon';

const FRAMEWORK_ICONS: Record<FrameworkId, typeof Music> = {
  audio: AudioLines,
  dmx: Lightbulb,
  osc: Send,
  video: Video,
  midi: Piano,
};

export function FrameworkIcon({ framework, ...props }: { framework: FrameworkId } & LucideProps) {
  const Icon = FRAMEWORK_ICONS[framework] ?? Music;
  return <Icon aria-hidden="true" {...props} />;
}

const ITEM_ICONS: Record<MediaType, typeof Music> = {
  audio: Music,
  live_input: Mic,
  dmx_static: Lightbulb,
  dmx_sequence: Lightbulb,
  osc_message: Send,
};

/** A library row's icon, as an image: a long library draws hundreds of them. */
export function ItemIcon({ type, size }: { type: MediaType; size: number }) {
  return <ImageIcon icon={ITEM_ICONS[type] ?? Music} size={size} colour="var(--orb-muted)" />;
}
