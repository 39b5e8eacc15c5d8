import { Trash2 } from 'lucide-react';
import { useState } from 'react';
import type { OscArg } from '../../model';
import { BOOLEAN_CHOICES, isKnownArg, OSC_ARG_NOTES, removeAt, replaceAt, withTyped } from './oscArgs';

/** The value editor of one argument: number fields show what is typed while focused, then the stored value. */
export function OscArgValue({ arg, onChange, label }: { arg: OscArg; onChange: (next: OscArg) => void; label: string }) {
  const [typed, setTyped] = useState<string | null>(null);
  if (!isKnownArg(arg))
    return (
      <span className="orb-osc__value orb-osc__unknown" aria-label={label}>
        {OSC_ARG_NOTES.unknown(String(arg.type))}
      </span>
    );
  if (arg.type === 'boolean')
    return (
      <select className="orb-input orb-osc__value" aria-label={label} value={String(arg.value === true)} onChange={(e) => onChange(withTyped(arg, e.target.value))}>
        <option value="true">{BOOLEAN_CHOICES.true}</option>
        <option value="false">{BOOLEAN_CHOICES.false}</option>
      </select>
    );
  if (arg.type === 'string')
    return <input className="orb-input orb-osc__value" aria-label={label} value={String(arg.value ?? '')} onChange={(e) => onChange(withTyped(arg, e.target.value))} />;
  const stored = typeof arg.value === 'number' ? String(arg.value) : '0';
  return (
    <input
      className="orb-input orb-input--mono orb-osc__value"
      aria-label={label}
      type="number"
      step={arg.type === 'int' ? 1 : 0.01}
      value={typed ?? stored}
      onFocus={() => setTyped(stored)}
      onBlur={() => setTyped(null)}
      onChange={(e) => {
        setTyped(e.target.value);
        onChange(withTyped(arg, e.target.value));
      }}
    />
  );
}

/**
 * The argument rows of the dialog and the inspector. `labelOf` names a row
 * ("int" in the dialog, "idx:0 int" in the inspector).
 */
export function OscArgRows({
  args,
  onChange,
  labelOf,
  deleteLabel,
}: {
  args: readonly OscArg[];
  onChange: (next: OscArg[]) => void;
  labelOf: (arg: OscArg, index: number) => string;
  deleteLabel: string;
}) {
  return (
    <ol className="orb-osc__args">
      {args.map((arg, i) => (
        // The position is the argument's identity: arguments have no id of their own.
        <li key={`${i}-${arg.type}`} className="orb-osc__arg" data-testid="osc-arg">
          <span className="orb-osc__type">{labelOf(arg, i)}</span>
          <OscArgValue arg={arg} label={labelOf(arg, i)} onChange={(next) => onChange(replaceAt(args, i, next))} />
          <button type="button" className="orb-icon-btn orb-icon-btn--sm" aria-label={deleteLabel} title={deleteLabel} onClick={() => onChange(removeAt(args, i))}>
            <Trash2 size={14} />
          </button>
        </li>
      ))}
    </ol>
  );
}

/** The address problem, shown under an address field; nothing when the address is sound. */
export function AddressWarning({ problem }: { problem: string | null }) {
  if (problem === null) return null;
  return (
    <p className="orb-osc__warning" role="status" data-testid="osc-address-warning">
      {problem}
    </p>
  );
}
