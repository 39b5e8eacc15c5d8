import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { DIALOG_TEXT as T, filterHint, openResult, useDialogQueue, type DialogRequest } from './dialogsBrowser';
import './shellDialogs.css';

/** Shows the first waiting in-page dialog (browser mode). */
export function ShellDialogHost() {
  const request = useDialogQueue((s) => s.queue[0]);
  if (!request) return null;
  // A fresh component per request, so the typed path never carries over.
  return <ShellDialog key={request.id} request={request} />;
}

function ShellDialog({ request }: { request: DialogRequest }) {
  const finish = useDialogQueue((s) => s.finish);
  const [text, setText] = useState(request.kind === 'save' ? (request.options.defaultPath ?? '') : '');
  const fieldRef = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  const okRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    (request.kind === 'confirm' ? okRef.current : fieldRef.current)?.focus();
  }, [request.kind]);

  const multiple = request.kind === 'open' && !!request.options.multiple;
  const answer = request.kind === 'open' ? openResult(text, multiple) : request.kind === 'save' ? text.trim() || null : true;
  const canOk = answer !== null;

  const ok = () => {
    if (canOk) finish(request.id, answer);
  };
  const cancel = () => finish(request.id, request.kind === 'confirm' ? false : null);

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
  if (request.kind === 'confirm') {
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
        role="dialog"
        aria-modal="true"
        aria-label={title}
        data-testid="shell-dialog"
      >
        <h2 className="orb-shell-dialog__title">{title}</h2>
        {body}
        <div className="orb-shell-dialog__buttons">
          <button type="button" data-testid="shell-dialog-cancel" onClick={cancel}>
            {cancelLabel}
          </button>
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
