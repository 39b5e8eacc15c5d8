// The shared look comes first, so that each view's own rules win over it.
import './theme.css';
import './app.css';
import { ShellDialogHost } from '../shell';
import { ConnectionBanner } from './frame/ConnectionBanner';
import { MainWindow } from './frame/MainWindow';
import { PlayShowWindow } from './PlayShowWindow';
import type { WindowKind } from './windowKind';

export function App({ kind }: { kind: WindowKind }) {
  return (
    <>
      {kind === 'play-show' ? <PlayShowWindow /> : <MainWindow />}
      <ShellDialogHost />
      <ConnectionBanner />
    </>
  );
}
