import { useEffect, useId, useRef } from 'react';

export interface NameFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  /** Enter in the field. */
  onSubmit: () => void;
}

/** The labelled name field of the canvas dialogs: focused on open, Enter submits. */
export function NameField({ label, placeholder, value, onChange, onSubmit }: NameFieldProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  useEffect(() => inputRef.current?.focus(), []);
  return (
    <div className="orb-field">
      <label className="orb-field__label" htmlFor={fieldId}>
        {label}
      </label>
      <input
        id={fieldId}
        ref={inputRef}
        className="orb-input"
        value={value}
        placeholder={placeholder}
        onChange={(ev) => onChange(ev.target.value)}
        onKeyDown={(ev) => {
          if (ev.key === 'Enter') {
            ev.preventDefault();
            onSubmit();
          }
        }}
      />
    </div>
  );
}
