// An icon drawn as a small SVG image in a given colour. It is one replaced
// element with no SVG tree to lay out and no mask to composite, which matters
// where a view draws hundreds of icons and adds them while scrolling (the
// scene canvas). The picture is the icon package's own, made into an image
// once per icon and colour.
import type { LucideIcon } from 'lucide-react';
import { createElement, type ReactElement } from 'react';

type IconNode = readonly (readonly [string, Readonly<Record<string, unknown>>])[];

const escape = (v: unknown) => String(v).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** The icon's shapes as the package describes them, or null when they cannot be read. */
function iconNode(icon: LucideIcon): IconNode | null {
  // A package icon is a forwardRef component whose render gives the shared
  // Icon element with its data; anything else falls back to the plain icon.
  const render = (icon as unknown as { render?: (props: object, ref: null) => ReactElement<{ icon?: { node?: unknown } }> }).render;
  const node = typeof render === 'function' ? render({}, null)?.props?.icon?.node : undefined;
  return Array.isArray(node) ? (node as IconNode) : null;
}

/** A colour as the image needs it: `var(--x)` is read from the page's theme. */
function resolveColour(colour: string): string {
  const variable = /^var\((--[\w-]+)\)$/.exec(colour.trim());
  if (!variable || typeof document === 'undefined') return colour;
  return getComputedStyle(document.documentElement).getPropertyValue(variable[1]).trim() || '#9aa3b2';
}

/** The icon as an SVG image address drawn with the package's stroke in `colour`, or null. */
export function iconImage(icon: LucideIcon, colour: string): string | null {
  const node = iconNode(icon);
  if (!node) return null;
  const shapes = node
    .map(([tag, attrs]) => {
      const list = Object.entries(attrs)
        .filter(([k]) => k !== 'key')
        .map(([k, v]) => ` ${k}="${escape(v)}"`)
        .join('');
      return `<${tag}${list}/>`;
    })
    .join('');
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="${escape(resolveColour(colour))}" ` +
    `stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${shapes}</svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const images = new Map<LucideIcon, Map<string, string | null>>();

interface Props {
  icon: LucideIcon;
  size: number;
  /** A CSS colour or `var(--name)` of the theme. */
  colour: string;
  label?: string;
}

export function ImageIcon({ icon, size, colour, label }: Props) {
  let byColour = images.get(icon);
  if (!byColour) images.set(icon, (byColour = new Map()));
  let src = byColour.get(colour);
  if (src === undefined) {
    src = iconImage(icon, colour);
    byColour.set(colour, src);
  }
  if (src === null) return createElement(icon, { size, color: colour, 'aria-label': label });
  return <img className="orb-image-icon" src={src} width={size} height={size} alt={label ?? ''} aria-hidden={label ? undefined : true} draggable={false} />;
}
