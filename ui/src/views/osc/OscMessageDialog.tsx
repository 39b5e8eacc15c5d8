import { Plus } from 'lucide-react';
import { useState } from 'react';
import { oscAddressProblem, type OscArg } from '../../model';
import { Modal } from '../common/Modal';
import { AddressWarning, OscArgRows } from './OscArgRows';
import { ARG_KINDS, newArg } from './oscArgs';
import './osc.css';

export const OSC_DIALOG = {
  title: 'Create OSC Message',
  name: 'Message Title',
  namePlaceholder: 'e.g. Trigger Durerodav',
  address: 'OSC Address',
  addressPlaceholder: 'e.g. /lx/go',
  args: 'Message Arguments',
  noArgs: 'No arguments. The message will only send the address.',
  cancel: 'Cancel',
  save: 'Save OSC Message',
  deleteArg: 'Remove argument',
} as const;

/** A new OSC message: title, address and typed arguments; saved as typed (the address is checked, not refused). */
export function OscMessageDialog({ onSave, onClose }: { onSave: (name: string, address: string, args: readonly OscArg[]) => void; onClose: () => void }) {
  const [name, setName] = useState('');
  const [address, setAddress] = useState('/');
  const [args, setArgs] = useState<readonly OscArg[]>([]);
  const blank = name.trim() === '' || address.trim() === '';
  return (
    <Modal title={OSC_DIALOG.title} width={560} onClose={onClose} testId="osc-dialog">
      <form
        className="orb-osc__form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!blank) onSave(name, address, args);
        }}
      >
        <label className="orb-field">
          <span className="orb-field__label">{OSC_DIALOG.name}</span>
          <input className="orb-input" value={name} placeholder={OSC_DIALOG.namePlaceholder} autoFocus onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="orb-field">
          <span className="orb-field__label">{OSC_DIALOG.address}</span>
          <input className="orb-input orb-input--mono" value={address} placeholder={OSC_DIALOG.addressPlaceholder} onChange={(e) => setAddress(e.target.value)} />
        </label>
        <AddressWarning problem={oscAddressProblem(address)} />
        <div className="orb-field">
          <span className="orb-field__label">{OSC_DIALOG.args}</span>
          <div className="orb-osc__kinds">
            {ARG_KINDS.map((k) => (
              <button key={k.type} type="button" className="orb-btn orb-osc__kind" onClick={() => setArgs([...args, newArg(k.type)])}>
                <Plus size={13} />
                {k.label}
              </button>
            ))}
          </div>
          {args.length === 0 ? (
            <p className="orb-osc__none">{OSC_DIALOG.noArgs}</p>
          ) : (
            <OscArgRows args={args} onChange={setArgs} labelOf={(a) => a.type} deleteLabel={OSC_DIALOG.deleteArg} />
          )}
        </div>
        <div className="orb-osc__footer">
          <button type="button" className="orb-btn orb-btn--ghost" onClick={onClose}>
            {OSC_DIALOG.cancel}
          </button>
          <button type="submit" className="orb-btn orb-btn--primary" disabled={blank}>
            {OSC_DIALOG.save}
          </button>
        </div>
      </form>
    </Modal>
  );
}
