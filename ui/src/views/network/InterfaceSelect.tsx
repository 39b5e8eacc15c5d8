import type { ReactNode } from 'react';
import { INTERFACE_TEXT, type InterfaceChoice } from '../../model';

/** A list of interface choices; a stored one the machine lacks stays selected and marked. */
export function InterfaceSelect(props: {
  choices: readonly InterfaceChoice[];
  value: string;
  label: string;
  className?: string;
  disabled?: boolean;
  testId?: string;
  onChange(value: string): void;
}) {
  const { choices, value, label, className = 'orb-input', disabled, testId, onChange } = props;
  const chosen = choices.find((c) => c.value === value);
  return (
    <select
      className={className}
      aria-label={label}
      value={value}
      disabled={disabled}
      data-testid={testId}
      aria-invalid={chosen?.missing === true}
      onChange={(e) => onChange(e.target.value)}
    >
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

/** The warning under a choice the machine lacks, or whose interface is down. */
export function InterfaceNote({ choice }: { choice: InterfaceChoice | undefined }) {
  if (!choice?.missing && !choice?.down) return null;
  return (
    <span className="orb-matrix__note orb-matrix__note--bad" role="alert" data-testid="interface-note">
      {choice.missing ? INTERFACE_TEXT.missingNote : INTERFACE_TEXT.downNote}
    </span>
  );
}

/**
 * A settings row that chooses an interface: the row's name, the list, then
 * `beside` (a port field, say), the note for a choice the machine lacks or
 * whose interface is down, and the row's own notes.
 */
export function InterfaceRow(props: {
  name: string;
  choices: readonly InterfaceChoice[];
  value: string;
  label: string;
  className: string;
  testId: string;
  onChange(value: string): void;
  beside?: ReactNode;
  children?: ReactNode;
}) {
  const { name, choices, value, beside, children, ...select } = props;
  return (
    <div className="orb-matrix__row">
      <span className="orb-matrix__label">{name}</span>
      <div className="orb-matrix__value">
        <InterfaceSelect choices={choices} value={value} {...select} />
        {beside}
        <InterfaceNote choice={choices.find((c) => c.value === value)} />
        {children}
      </div>
    </div>
  );
}
