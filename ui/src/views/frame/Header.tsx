import { Logo, WORD_MARK } from '../Logo';
import { useLifecycle } from '../common/model';
import { displayFileName } from '../common/paths';
import { getShell } from '../../shell';
import { RemoteSwitch } from '../remotePlay/RemoteSwitch';
import { EditMenu, NativeEditMenu } from './EditMenu';
import { FileMenu } from './FileMenu';
import { showWelcome } from '../common/scenes';
import { ViewMenu } from './ViewMenu';
import { TITLE_TEXT } from './windowTitle';


export function Header() {
  const currentFile = useLifecycle((s) => s.currentFile);
  const isDirty = useLifecycle((s) => s.isDirty);
  return (
    <header className="orb-header">
      <button type="button" className="orb-brand" onClick={showWelcome} data-testid="brand">
        <Logo size={24} />
        <span className="orb-wordmark">{WORD_MARK}</span>
      </button>
      <nav className="orb-menubar" aria-label="Menu">
        <FileMenu />
        {getShell().editMenu === null ? <EditMenu /> : <NativeEditMenu />}
        <ViewMenu />
      </nav>
      <div className="orb-header__right">
        <RemoteSwitch />
        {(currentFile !== null || isDirty) && (
          <span className="orb-header__project" title={currentFile ?? undefined}>
            {currentFile !== null ? (
              <span className="orb-header__file" title={currentFile} data-testid="current-file">
                {displayFileName(currentFile)}
              </span>
            ) : (
              <span className="orb-header__file orb-header__file--untitled">{TITLE_TEXT.untitled}</span>
            )}
            {isDirty && (
              <span className="orb-header__unsaved" role="status" aria-label={TITLE_TEXT.unsaved} title={TITLE_TEXT.unsaved} data-testid="unsaved-mark">
                {TITLE_TEXT.mark}
              </span>
            )}
          </span>
        )}
      </div>
    </header>
  );
}
