import { ListOrdered, Shuffle } from 'lucide-react';
import { useState } from 'react';
import type { ListType } from '../../model';
import { Modal } from '../common/Modal';
import { NameField } from './NameField';

export const LIST_DIALOG = {
  createTitle: 'Create Scene List',
  editTitle: 'Edit Scene List',
  ordered: 'Ordered List',
  orderedText: 'Execute nodes sequentially.',
  unordered: 'Unordered List',
  unorderedText: 'Trigger nodes independently.',
  nameLabel: 'List Name',
  namePlaceholder: 'e.g. Pre-Show Music',
  create: 'Create List',
  save: 'Save Changes',
} as const;

export const LIST_TYPE_ICON = { ordered: ListOrdered, unordered: Shuffle } as const;

interface Props {
  /** Set when editing a list: its name and type fill the dialog. */
  initial?: { name: string; type: ListType };
  onSubmit(name: string, type: ListType): void;
  onClose(): void;
}

/** Creates or edits a scene list; the name is stored trimmed. */
export function ListDialog({ initial, onSubmit, onClose }: Props) {
  const [type, setType] = useState<ListType | null>(initial?.type ?? null);
  const [name, setName] = useState(initial?.name ?? '');

  const trimmed = name.trim();
  const canSubmit = trimmed !== '' && type !== null;
  const submit = () => {
    if (canSubmit) onSubmit(trimmed, type);
  };

  const card = (value: ListType, title: string, text: string) => {
    const Icon = LIST_TYPE_ICON[value];
    return (
      <button
        type="button"
        className={`orb-choice orb-listdlg__card orb-listdlg__card--${value}${type === value ? ' orb-choice--on' : ''}`}
        aria-pressed={type === value}
        onClick={() => setType(value)}
      >
        <Icon size={20} className="orb-listdlg__icon" />
        <span className="orb-choice__title">{title}</span>
        <span className="orb-choice__text">{text}</span>
      </button>
    );
  };

  return (
    <Modal title={initial ? LIST_DIALOG.editTitle : LIST_DIALOG.createTitle} width={450} onClose={onClose} testId="list-dialog">
      <div className="orb-listdlg__cards">
        {card('ordered', LIST_DIALOG.ordered, LIST_DIALOG.orderedText)}
        {card('unordered', LIST_DIALOG.unordered, LIST_DIALOG.unorderedText)}
      </div>
      <NameField
        label={LIST_DIALOG.nameLabel}
        placeholder={LIST_DIALOG.namePlaceholder}
        value={name}
        onChange={setName}
        onSubmit={submit}
      />
      <button type="button" className="orb-btn orb-btn--primary orb-btn--block" disabled={!canSubmit} onClick={submit}>
        {initial ? LIST_DIALOG.save : LIST_DIALOG.create}
      </button>
    </Modal>
  );
}
