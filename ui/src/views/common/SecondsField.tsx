// A number field in seconds for settings that keep a time (fades): it stores
// on Enter or when left, and puts back text that is no time of 0 or more.
import { useState, type KeyboardEvent } from 'react';

export interface SecondsFieldProps {
  value: number | undefined;
  label: string;
  testId?: string;
  className: string;
  /** Called with a typed number of 0 or more; other text is put back to the stored value. */
  onCommit: (value: number) => void;
}

/** A number field in seconds that stores on Enter or on leaving it, so one typed value is one undo step. */
export function SecondsField({ value, label, testId, className, onCommit }: SecondsFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    setDraft(null);
    const n = Number(draft);
    if (draft.trim() !== '' && Number.isFinite(n) && n >= 0 && n !== value) onCommit(n);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commit();
    else if (e.key === 'Escape') setDraft(null);
  };
  return (
    <input
      type="number"
      className={className}
      min={0}
      step={0.1}
      aria-label={label}
      data-testid={testId}
      value={draft ?? (value === undefined ? '' : String(value))}
      placeholder="0"
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={onKeyDown}
    />
  );
}
