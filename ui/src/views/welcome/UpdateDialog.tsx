import { Loader2 } from 'lucide-react';
import { Modal } from '../common/Modal';
import { UPDATER_TEXT, type UpdaterState } from './updater';

export const UPDATE_DIALOG = {
  title: 'Orbelune Update',
  intro: 'A new version is available for download.',
  current: 'Current version',
  next: 'New version',
  notes: 'Release Notes',
  question: 'Do you want to download and install the new version now? The application will restart automatically.',
  later: 'Later',
  updateNow: 'Update Now',
  updating: 'Updating...',
} as const;

interface UpdateDialogProps {
  state: UpdaterState;
  onLater(): void;
  onUpdateNow(): void;
}

/** Offers the update the check found; shown over the welcome screen. */
export function UpdateDialog({ state, onLater, onUpdateNow }: UpdateDialogProps) {
  const update = state.update;
  if (!update) return null;
  const updating = state.status === 'updating';
  const notes = typeof update.notes === 'string' ? update.notes : '';
  return (
    <Modal title={UPDATE_DIALOG.title} width={480} onClose={onLater} testId="update-dialog">
      <div className="orb-update">
        <p>{UPDATE_DIALOG.intro}</p>
        <dl className="orb-update__versions">
          <dt>{UPDATE_DIALOG.current}</dt>
          <dd data-testid="update-current">{state.version}</dd>
          <dt>{UPDATE_DIALOG.next}</dt>
          <dd data-testid="update-new">{update.version}</dd>
        </dl>
        {notes && (
          <>
            <h3 className="orb-update__heading">{UPDATE_DIALOG.notes}</h3>
            <div className="orb-update__notes orb-scroll" data-testid="update-notes">
              {notes}
            </div>
          </>
        )}
        {state.status === 'error' && (
          <div className="orb-update__error" role="alert" data-testid="update-error">
            <strong>{UPDATER_TEXT.installFailed}</strong> {state.errorText}
          </div>
        )}
        <p className="orb-update__question">{UPDATE_DIALOG.question}</p>
        <div className="orb-update__buttons">
          <button type="button" className="orb-btn" disabled={updating} onClick={onLater}>
            {UPDATE_DIALOG.later}
          </button>
          <button type="button" className="orb-btn orb-btn--primary" disabled={updating} onClick={onUpdateNow} data-testid="update-now">
            {updating ? (
              <>
                <Loader2 size={14} className="orb-spin" /> {UPDATE_DIALOG.updating}
              </>
            ) : (
              UPDATE_DIALOG.updateNow
            )}
          </button>
        </div>
      </div>
    </Modal>
  );
}
