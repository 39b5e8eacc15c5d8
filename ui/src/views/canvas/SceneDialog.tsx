import { useEffect, useId, useRef, useState } from 'react';
import { Modal } from '../common/Modal';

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
  const inputRef = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  useEffect(() => inputRef.current?.focus(), []);
  const trimmed = name.trim();
  const submit = () => {
    if (trimmed !== '') onSubmit(trimmed);
  };
  return (
    <Modal title={SCENE_DIALOG.title} width={400} onClose={onClose} testId="scene-dialog">
      <div className="orb-field">
        <label className="orb-field__label" htmlFor={fieldId}>
          {SCENE_DIALOG.nameLabel}
        </label>
        <input
          id={fieldId}
          ref={inputRef}
          className="orb-input"
          value={name}
          placeholder={SCENE_DIALOG.namePlaceholder}
          onChange={(ev) => setName(ev.target.value)}
          onKeyDown={(ev) => {
            if (ev.key === 'Enter') {
              ev.preventDefault();
              submit();
            }
          }}
        />
      </div>
      <button type="button" className="orb-btn orb-btn--primary orb-btn--block" disabled={trimmed === ''} onClick={submit}>
        {SCENE_DIALOG.create}
      </button>
    </Modal>
  );
}
