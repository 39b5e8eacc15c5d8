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
    <div className="orb-app">
      {/* Above the window, which moves down while it shows: the menus stay in reach. */}
      <ConnectionBanner />
      <div className="orb-app__window">{kind === 'play-show' ? <PlayShowWindow /> : <MainWindow />}</div>
      <ShellDialogHost />
    </div>
  );
}
