/** The product's word mark, beside the logo in the header and on the welcome screen. */
export const WORD_MARK = 'Roruzuze';

/** The product mark: an orb with a crescent cut into it. */
export function Logo({ size = 28 }: { size?: number }) {
  return (
    <svg className="orb-logo" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true">
      <defs>
        <linearGradient id="orb-logo-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#7fb2ff" />
          <stop offset="1" stopColor="#5b4fe0" />
        </linearGradient>
        <mask id="orb-logo-crescent">
          <rect width="32" height="32" fill="#fff" />
          <circle cx="21" cy="11" r="9" fill="#000" />
        </mask>
      </defs>
      <circle cx="16" cy="16" r="13" fill="url(#orb-logo-fill)" mask="url(#orb-logo-crescent)" />
      <circle cx="21" cy="11" r="2.2" fill="#ffb547" />
    </svg>
  );
}
