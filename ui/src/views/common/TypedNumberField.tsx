import { useState } from 'react';

/**
 * A labelled number field that shows `shown`, and while focused what is typed,
 * so that a half-typed number is not replaced under the pointer. Each change is
 * read by `read`; a number it answers is stored, null stores nothing.
 */
export function TypedNumberField(props: {
  label: string;
  shown: string;
  read(text: string): number | null;
  onStore(n: number): void;
  min?: number;
  max?: number;
}) {
  const { label, shown, read, onStore, min, max } = props;
  const [typed, setTyped] = useState<string | null>(null);
  const text = typed ?? shown;
  return (
    <label className="orb-field">
      <span className="orb-field__label">{label}</span>
      <input
        className="orb-input orb-input--mono"
        type="number"
        min={min}
        max={max}
        value={text}
        onFocus={() => setTyped(text)}
        onBlur={() => setTyped(null)}
        onChange={(e) => {
          setTyped(e.target.value);
          const n = read(e.target.value);
          if (n !== null) onStore(n);
        }}
      />
    </label>
  );
}
