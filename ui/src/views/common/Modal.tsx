import { X } from 'lucide-react';
import type { ReactNode } from 'react';

export const CLOSE_LABEL = 'Close';

interface ModalProps {
  title: string;
  /** Pixels. */
  width: number;
  onClose(): void;
  children: ReactNode;
  testId?: string;
}

/** A modal dialog over a darkened backdrop; pressing the backdrop (or Escape) closes it without saving. */
export function Modal({ title, width, onClose, children, testId }: ModalProps) {
  return (
    <div
      className="orb-backdrop"
      data-testid={testId ? `${testId}-backdrop` : undefined}
      onPointerDown={(ev) => {
        if (ev.target === ev.currentTarget) onClose();
      }}
    >
      <div
        className="orb-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        style={{ width }}
        data-testid={testId}
        onKeyDown={(ev) => {
          if (ev.key === 'Escape') {
            ev.stopPropagation();
            onClose();
          }
        }}
      >
        <div className="orb-dialog__head">
          <h2 className="orb-dialog__title">{title}</h2>
          <button type="button" className="orb-icon-btn" aria-label={CLOSE_LABEL} title={CLOSE_LABEL} onClick={onClose}>
            <X size={18} />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
