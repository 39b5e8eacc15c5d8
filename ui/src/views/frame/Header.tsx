import { Logo } from '../Logo';
import { useLifecycle } from '../common/model';
import { displayFileName } from '../common/paths';
import { getShell } from '../../shell';
import { RemoteSwitch } from '../remotePlay/RemoteSwitch';
import { EditMenu, NativeEditMenu } from './EditMenu';
import { FileMenu } from './FileMenu';
import { showWelcome } from './scenes';
import { ViewMenu } from './ViewMenu';

export const WORD_MARK = 'Roruzuze';

export function Header() {
  const currentFile = useLifecycle((s) => s.currentFile);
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
        {currentFile !== null && (
          <span className="orb-header__file" title={currentFile} data-testid="current-file">
            {displayFileName(currentFile)}
          </span>
        )}
      </div>
    </header>
  );
}
