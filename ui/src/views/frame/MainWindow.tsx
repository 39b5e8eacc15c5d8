import { useEffect, useState } from 'react';
import { errorText } from '../bridge/answer';
import { getShell } from '../shell';
import { Logo } from './Logo';

export const PRODUCT_NAME = 'Orbelune Design';
export const VERSION_PREFIX = 'Orbelune Design ver ';
export const VERSION_UNKNOWN = '...';
export const HOST_LABEL = 'Host';

/** The main window's frame; the real views take the main area later. */
export function MainWindow() {
  const [version, setVersion] = useState(VERSION_UNKNOWN);
  const [host, setHost] = useState('');

  useEffect(() => {
    let live = true;
    const shell = getShell();
    shell.version().then(
      (v) => live && setVersion(v),
      (err: unknown) => console.error('Failed to read the version:', errorText(err)),
    );
    shell.hostName().then(
      (h) => live && setHost(h),
      (err: unknown) => console.error('Failed to read the host name:', errorText(err)),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="orb-main" data-testid="main-window">
      <header className="orb-header">
        <div className="orb-brand">
          <Logo />
          <span className="orb-wordmark">{PRODUCT_NAME}</span>
        </div>
      </header>
      <main className="orb-welcome">
        <div className="orb-welcome__hero">
          <Logo size={72} />
          <h1 className="orb-welcome__title">{PRODUCT_NAME}</h1>
        </div>
        <dl className="orb-welcome__facts">
          <dt>{HOST_LABEL}</dt>
          <dd data-testid="host-name">{host}</dd>
        </dl>
      </main>
      <footer className="orb-footer">
        <span className="orb-version" data-testid="version-text">
          {VERSION_PREFIX}
          {version}
        </span>
      </footer>
    </div>
  );
}
