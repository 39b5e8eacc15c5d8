import { useState } from 'react';
import { Modal } from '../common/Modal';
import { NameField } from './NameField';

export const SCENE_DIALOG = {
  title: 'Create New Scene',
  nameLabel: 'Scene Name',
  namePlaceholder: 'e.g. Intro Sequence',
  create: 'Create & Edit Scene',
} as const;

interface Props {
  onSubmit(name: string): void;
  onClose(): void;
}

/** Names a new scene; it is created and opened in the editor at once. */
export function SceneDialog({ onSubmit, onClose }: Props) {
  const [name, setName] = useState('');
  const trimmed = name.trim();
  const submit = () => {
    if (trimmed !== '') onSubmit(trimmed);
  };
  return (
    <Modal title={SCENE_DIALOG.title} width={400} onClose={onClose} testId="scene-dialog">
      <NameField
        label={SCENE_DIALOG.nameLabel}
        placeholder={SCENE_DIALOG.namePlaceholder}
        value={name}
        onChange={setName}
        onSubmit={submit}
      />
      <button type="button" className="orb-btn orb-btn--primary orb-btn--block" disabled={trimmed === ''} onClick={submit}>
        {SCENE_DIALOG.create}
      </button>
    </Modal>
  );
}
