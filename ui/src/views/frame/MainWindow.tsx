import { DashboardsView } from '../dashboards/DashboardsView';
import { DiagnosticsConsole } from '../diagnostics/DiagnosticsConsole';
import { SceneCanvas } from '../canvas/SceneCanvas';
import { SceneEditor } from '../editor/SceneEditor';
import { useDocument } from '../common/model';
import { useNavigation } from '../navigation';
import { PatchSetup } from '../patch/PatchSetup';
import { WelcomeScreen } from '../welcome/WelcomeScreen';
import { Header } from './Header';
import { NavBar } from './NavBar';
import { useOverlays } from '../common/overlays';
import { closeScene } from '../common/scenes';
import { TITLE_TEXT } from './windowTitle';
import './frame.css';

export const PRODUCT_NAME = TITLE_TEXT.product;

/** The main window: header, view switch, the current view and the overlays. */
export function MainWindow() {
  const view = useNavigation((s) => s.view);
  const sceneId = useDocument((s) => s.activeSceneId);
  const patchOpen = useOverlays((s) => s.patchOpen);
  const consoleOpen = useOverlays((s) => s.consoleOpen);

  return (
    <div className="orb-main" data-testid="main-window">
      <Header />
      {view !== 'welcome' && <NavBar />}
      <main className="orb-main__area">
        {view === 'welcome' && <WelcomeScreen />}
        {view === 'canvas' && <SceneCanvas />}
        {view === 'editor' && sceneId !== null && <SceneEditor key={sceneId} sceneId={sceneId} onBack={closeScene} />}
        {view === 'dashboards' && <DashboardsView />}
      </main>
      {patchOpen && <PatchSetup />}
      {consoleOpen && <DiagnosticsConsole />}
    </div>
  );
}
