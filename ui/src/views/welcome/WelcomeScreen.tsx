import { Clock, FolderOpen, Plus } from 'lucide-react';
import { useEffect, useState } from 'react';
import { getShell } from '../../shell';
import { Logo, WORD_MARK } from '../Logo';
import { useLifecycle } from '../common/model';
import { openProjectToCanvas, startNewProject } from '../common/projectActions';
import { recentProjects } from './recentProjects';
import { UpdateDialog } from './UpdateDialog';
import { canCheck, INITIAL_UPDATER_STATE, UPDATER_TEXT, WelcomeUpdater } from './updater';
import './welcome.css';

export const WELCOME = {
  tagline: 'The ultimate control dashboard for AV, DMX, and OSC automation. Build powerful, responsive show controllers with ease.',
  create: 'Create New Project',
  createSub: 'Start from a blank canvas',
  open: 'Open Project',
  openSub: 'Browse your files (.orbld)',
  recent: 'Recent Projects',
  noRecent: 'No recent projects found.',
  versionPrefix: 'Orbelune Design ver ',
  updateAvailable: 'UPDATE AVAILABLE',
  checking: 'Checking for updates...',
  upToDate: 'Up to date',
} as const;

/** The welcome screen; made afresh each time it is shown. */
export function WelcomeScreen() {
  const recentFiles = useLifecycle((s) => s.recentFiles);
  const projects = recentProjects(recentFiles);
  const [updater, setUpdater] = useState(INITIAL_UPDATER_STATE);
  const [controller] = useState(() => new WelcomeUpdater(getShell(), setUpdater));

  // Runs after the first paint (an effect), on every showing of the screen.
  useEffect(() => {
    void controller.autoCheck();
    return () => controller.dispose();
  }, [controller]);

  return (
    <div className="orb-welcome" data-testid="welcome-screen">
      <div className="orb-welcome__inner orb-scroll">
        <section className="orb-welcome__intro">
          <div className="orb-welcome__brand">
            <Logo size={56} />
            <h1 className="orb-welcome__wordmark">{WORD_MARK}</h1>
          </div>
          <p className="orb-welcome__tagline">{WELCOME.tagline}</p>
          <div className="orb-welcome__actions">
            <button type="button" className="orb-welcome__action orb-welcome__action--primary" onClick={() => void startNewProject()}>
              <span className="orb-welcome__action-icon">
                <Plus size={22} />
              </span>
              <span className="orb-welcome__action-text">
                <span className="orb-welcome__action-title">{WELCOME.create}</span>
                <span className="orb-welcome__action-sub">{WELCOME.createSub}</span>
              </span>
            </button>
            <button type="button" className="orb-welcome__action" onClick={() => void openProjectToCanvas()}>
              <span className="orb-welcome__action-icon">
                <FolderOpen size={22} />
              </span>
              <span className="orb-welcome__action-text">
                <span className="orb-welcome__action-title">{WELCOME.open}</span>
                <span className="orb-welcome__action-sub">{WELCOME.openSub}</span>
              </span>
            </button>
          </div>
        </section>
        <section className="orb-welcome__recent" aria-label={WELCOME.recent}>
          <h2 className="orb-welcome__recent-title">
            <Clock size={15} />
            {WELCOME.recent}
          </h2>
          {projects.length === 0 ? (
            <p className="orb-welcome__empty">{WELCOME.noRecent}</p>
          ) : (
            <ul className="orb-welcome__list">
              {projects.map((p) => (
                <li key={p.path}>
                  <button type="button" className="orb-welcome__entry" title={p.path} data-testid="recent-project" onClick={() => void openProjectToCanvas(p.path)}>
                    <span className="orb-welcome__entry-name">{p.name}</span>
                    <span className="orb-welcome__entry-path">{p.folders}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
      <div className="orb-welcome__footer">
        <button
          type="button"
          className={`orb-welcome__version orb-welcome__version--${updater.colour}`}
          data-testid="version-text"
          disabled={!canCheck(updater)}
          onClick={() => void controller.manualCheck()}
        >
          {WELCOME.versionPrefix}
          {updater.version}
        </button>
        {updater.status === 'checking' && <span className="orb-welcome__update-status">{WELCOME.checking}</span>}
        {updater.status === 'uptodate' && <span className="orb-welcome__update-status">{WELCOME.upToDate}</span>}
        {updater.status === 'error' && !updater.dialogOpen && (
          <span className="orb-welcome__update-status orb-welcome__update-status--error" data-testid="update-check-error">
            {UPDATER_TEXT.checkFailed} {updater.errorText}
          </span>
        )}
        {updater.update && (
          <button type="button" className="orb-welcome__update-available" data-testid="update-available" onClick={() => controller.openDialog()}>
            {WELCOME.updateAvailable}
          </button>
        )}
      </div>
      {updater.dialogOpen && (
        <UpdateDialog state={updater} onLater={() => controller.later()} onUpdateNow={() => void controller.updateNow()} />
      )}
    </div>
  );
}
