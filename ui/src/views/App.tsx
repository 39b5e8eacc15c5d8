import { ShellDialogHost } from '../shell';
import { MainWindow } from './MainWindow';
import { PlayShowWindow } from './PlayShowWindow';
import type { WindowKind } from './windowKind';
import './app.css';

export function App({ kind }: { kind: WindowKind }) {
  return (
    <>
      {kind === 'play-show' ? <PlayShowWindow /> : <MainWindow />}
      <ShellDialogHost />
    </>
  );
}
