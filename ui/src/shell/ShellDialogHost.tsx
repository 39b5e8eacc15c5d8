import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { DIALOG_TEXT as T, filterHint, openResult, useDialogQueue, type DialogRequest } from './dialogsBrowser';
import './shellDialogs.css';

/** Shows the first waiting in-page dialog (browser mode). */
export function ShellDialogHost() {
  const request = useDialogQueue((s) => s.queue[0]);
  if (!request) return null;
  // A fresh component per request, so the typed path never carries over.
  if (request.kind === 'choose') return <ChooseDialog key={request.id} request={request} />;
  return <ShellDialog key={request.id} request={request} />;
}

/** A question with several answers: warning icon, title, text, one full-width button per answer. */
function ChooseDialog({ request }: { request: Extract<DialogRequest, { kind: 'choose' }> }) {
  const finish = useDialogQueue((s) => s.finish);
  const firstRef = useRef<HTMLButtonElement>(null);
  useEffect(() => firstRef.current?.focus(), []);
  const o = request.options;
  const kind = o.kind ?? 'warning';
  const onKeyDown = (ev: KeyboardEvent) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      finish(request.id, null);
    }
  };
  return (
    <div className="orb-shell-dialog__backdrop" onKeyDown={onKeyDown}>
      <div
        className={`orb-shell-dialog orb-shell-dialog--choose orb-shell-dialog--${kind}`}
        role="alertdialog"
        aria-modal="true"
        aria-label={o.title}
        data-testid="shell-dialog"
      >
        {kind !== 'info' && (
          <svg className="orb-shell-dialog__icon" viewBox="0 0 24 24" width="40" height="40" aria-hidden="true">
            <path d="M12 2 1 21h22L12 2Z" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinejoin="round" />
            <path d="M12 9v5M12 17.2v.1" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
          </svg>
        )}
        <h2 className="orb-shell-dialog__title">{o.title}</h2>
        <p className="orb-shell-dialog__message">{o.message}</p>
        <div className="orb-shell-dialog__choices">
          {o.choices.map((label, i) => (
            <button
              key={label}
              ref={i === 0 ? firstRef : undefined}
              type="button"
              className={i === 0 ? 'orb-shell-dialog__ok' : undefined}
              data-testid="shell-dialog-choice"
              onClick={() => finish(request.id, label)}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

function ShellDialog({ request }: { request: Exclude<DialogRequest, { kind: 'choose' }> }) {
  const finish = useDialogQueue((s) => s.finish);
  const [text, setText] = useState(request.kind === 'save' ? (request.options.defaultPath ?? '') : '');
  const fieldRef = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const okRef = useRef<HTMLButtonElement>(null);

  const message = request.kind === 'confirm' || request.kind === 'alert';
  useEffect(() => {
    (message ? okRef.current : fieldRef.current)?.focus();
  }, [message]);

  const multiple = request.kind === 'open' && !!request.options.multiple;
  const answer = request.kind === 'open' ? openResult(text, multiple) : request.kind === 'save' ? text.trim() || null : true;
  const canOk = answer !== null;

  const ok = () => {
    if (canOk) finish(request.id, answer);
  };
  const cancel = () => finish(request.id, request.kind === 'confirm' ? false : request.kind === 'alert' ? true : null);

  const onKeyDown = (ev: KeyboardEvent) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      cancel();
    } else if (ev.key === 'Enter' && ev.target === fieldRef.current && (!multiple || ev.ctrlKey || ev.metaKey)) {
      // In the multi-line field a plain Enter starts a new line; Ctrl+Enter confirms.
      ev.preventDefault();
      ok();
    }
  };

  let title: string;
  let okLabel: string;
  let cancelLabel: string = T.cancel;
  let body;
  if (request.kind === 'alert') {
    title = T.confirmTitle;
    okLabel = T.ok;
    body = <p className="orb-shell-dialog__message">{request.options.message}</p>;
  } else if (request.kind === 'confirm') {
    const o = request.options;
    title = o.title ?? T.confirmTitle;
    okLabel = o.okLabel ?? T.ok;
    cancelLabel = o.cancelLabel ?? T.cancel;
    body = <p className="orb-shell-dialog__message">{o.message}</p>;
  } else {
    const o = request.options;
    const directory = request.kind === 'open' && !!request.options.directory;
    title = o.title ?? (request.kind === 'save' ? T.saveTitle : directory ? T.openFolderTitle : T.openTitle);
    okLabel = request.kind === 'save' ? T.save : T.open;
    const hint = directory ? '' : filterHint(o.filters);
    const label = multiple ? T.pathsLabel : directory ? T.folderLabel : T.pathLabel;
    body = (
      <label className="orb-shell-dialog__field">
        <span>{label}</span>
        {multiple ? (
          <textarea
            ref={fieldRef}
            data-testid="shell-dialog-path"
            rows={4}
            value={text}
            spellCheck={false}
            onChange={(e) => setText(e.target.value)}
          />
        ) : (
          <input
            ref={fieldRef}
            data-testid="shell-dialog-path"
            type="text"
            value={text}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setText(e.target.value)}
          />
        )}
        {hint && (
          <small className="orb-shell-dialog__hint" data-testid="shell-dialog-hint">
            {T.fileTypes}
            {hint}
          </small>
        )}
      </label>
    );
  }

  const kind = request.kind === 'confirm' ? (request.options.kind ?? 'info') : 'info';
  return (
    <div className="orb-shell-dialog__backdrop" onKeyDown={onKeyDown}>
      <div
        className={`orb-shell-dialog orb-shell-dialog--${kind}`}
        role={request.kind === 'alert' ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-label={title}
        data-testid="shell-dialog"
      >
        <h2 className="orb-shell-dialog__title">{title}</h2>
        {body}
        <div className="orb-shell-dialog__buttons">
          {request.kind !== 'alert' && (
            <button type="button" data-testid="shell-dialog-cancel" onClick={cancel}>
              {cancelLabel}
            </button>
          )}
          <button
            type="button"
            ref={okRef}
            className="orb-shell-dialog__ok"
            data-testid="shell-dialog-ok"
            disabled={!canOk}
            onClick={ok}
          >
            {okLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
