import { oscAddressProblem, type OscArg, type OscMessageData, type OscMessageMedia } from '../../model';
import { AddressWarning, OscArgRows } from './OscArgRows';
import { ARG_KINDS, newArg, OSC_ARG_NOTES, storedArgs } from './oscArgs';
import './osc.css';

export const OSC_PROPERTIES = {
  address: 'Address Path',
  addressPlaceholder: '/lx/go',
  args: 'Arguments',
  noArgs: 'No arguments appended.',
  deleteArg: 'Remove argument',
} as const;

/**
 * The inspector's "Message Properties" of an OSC cue: they edit the message
 * item itself, so every cue that plays it changes with them.
 */
export function OscMessageProperties({ item, update }: { item: OscMessageMedia; update: (data: OscMessageData) => void }) {
  const stored: unknown = item.oscMessageData;
  const data: OscMessageData = stored !== null && typeof stored === 'object' ? (stored as OscMessageData) : { address: '' };
  const { args, readable } = storedArgs(data.args);
  const setArgs = (next: readonly OscArg[]) => update({ ...data, args: next });
  return (
    <div className="orb-osc__props">
      <label className="orb-field">
        <span className="orb-field__label">{OSC_PROPERTIES.address}</span>
        <input
          className="orb-input orb-input--mono"
          value={typeof data.address === 'string' ? data.address : ''}
          placeholder={OSC_PROPERTIES.addressPlaceholder}
          onChange={(e) => update({ ...data, address: e.target.value })}
        />
      </label>
      <AddressWarning problem={oscAddressProblem(data.address)} />
      <div className="orb-field">
        <div className="orb-osc__args-head">
          <span className="orb-field__label">{OSC_PROPERTIES.args}</span>
          <span className="orb-osc__small-kinds">
            {ARG_KINDS.map((k) => (
              <button key={k.type} type="button" className="orb-osc__small" title={k.add} aria-label={k.add} onClick={() => setArgs([...args, newArg(k.type)])}>
                {k.short}
              </button>
            ))}
          </span>
        </div>
        {!readable && (
          <p className="orb-osc__warning" role="status">
            {OSC_ARG_NOTES.unreadable}
          </p>
        )}
        {args.length === 0 ? (
          <p className="orb-osc__none">{OSC_PROPERTIES.noArgs}</p>
        ) : (
          <OscArgRows args={args} onChange={setArgs} labelOf={(a, i) => `idx:${i} ${a.type}`} deleteLabel={OSC_PROPERTIES.deleteArg} />
        )}
      </div>
    </div>
  );
}
