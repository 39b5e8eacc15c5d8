// What a window hands over to itself across a reload: the runs its show
// engine plays and, in the main window, the open project (its file, and its
// text while it has unsaved changes). It is written to the page's session
// storage when the page goes away and read once when it starts again; the
// storage belongs to the one tab, so another window never picks it up.
import { unsavedDocument } from './recovery';
import type { ProjectLifecycle } from './lifecycle';
import type { ShowDocument } from './records';
import type { ShowEngine } from './showEngine';
import { seconds } from './units';

export const PAGE_SESSION_KEY = 'orbelune_page_session';
/** Larger documents come back from their file instead (session storage holds a few megabytes). */
export const PAGE_SESSION_MAX_TEXT = 2_000_000;
const MAX_RUNS = 1000;

export interface PageSession {
  /** Wall clock (ms since 1970) when the page went away. */
  readonly at: number;
  /** The runs as they were; `runId` lets the new page cancel what the old one handed to the core ahead. */
  readonly runs: readonly { readonly sceneId: string; readonly playhead: number; readonly runId?: string }[];
  /** The main window's project; absent in the play-show window. */
  readonly project?: { readonly file: string | null; readonly text: string | null };
  /** The view the window showed, as the view layer names it. */
  readonly view?: string;
}

type SessionStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface PageSessionSource {
  showEngine: Pick<ShowEngine, 'activeRuns'>;
  lifecycle?: Pick<ProjectLifecycle, 'currentFile' | 'isDirty'>;
  documentText?: () => string;
}

/** Called as the page goes away. A failed write (storage full or off) loses only the hand-over. */
export function writePageSession(storage: SessionStore, source: PageSessionSource, view?: string, now = Date.now()): void {
  const runs = source.showEngine.activeRuns.map((r) => ({ sceneId: r.sceneId, playhead: r.playhead, runId: r.runId }));
  let project: PageSession['project'];
  if (source.lifecycle) {
    const text = source.lifecycle.isDirty && source.documentText ? source.documentText() : null;
    project = { file: source.lifecycle.currentFile, text: text !== null && text.length <= PAGE_SESSION_MAX_TEXT ? text : null };
  }
  const session: PageSession = { at: now, runs, project, view };
  try {
    storage.setItem(PAGE_SESSION_KEY, JSON.stringify(session));
  } catch (err) {
    console.warn('The page could not keep its state for the reload:', err);
  }
}

/** The hand-over of the page before this one, taken out of the storage; null when there is none or it is not usable. */
export function takePageSession(storage: SessionStore): PageSession | null {
  let text: string | null = null;
  try {
    text = storage.getItem(PAGE_SESSION_KEY);
    storage.removeItem(PAGE_SESSION_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  if (raw === null || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.at !== 'number' || !Number.isFinite(r.at) || !Array.isArray(r.runs)) return null;
  const runs = r.runs
    .slice(0, MAX_RUNS)
    .filter((x): x is { sceneId: string; playhead: number; runId?: unknown } => {
      const run = x as Record<string, unknown> | null;
      return !!run && typeof run.sceneId === 'string' && typeof run.playhead === 'number' && Number.isFinite(run.playhead) && run.playhead >= 0;
    })
    .map((x) => (typeof x.runId === 'string' ? { sceneId: x.sceneId, playhead: x.playhead, runId: x.runId } : { sceneId: x.sceneId, playhead: x.playhead }));
  let project: PageSession['project'];
  const p = r.project as Record<string, unknown> | undefined;
  if (p && typeof p === 'object') {
    const file = typeof p.file === 'string' ? p.file : null;
    const projectText = typeof p.text === 'string' && p.text.length <= PAGE_SESSION_MAX_TEXT ? p.text : null;
    project = { file, text: projectText };
  }
  return { at: r.at, runs, project, view: typeof r.view === 'string' ? r.view : undefined };
}

export interface PageSessionTarget {
  documents: { getState(): { doc: ShowDocument } };
  lifecycle: Pick<ProjectLifecycle, 'loadProject' | 'readProject' | 'restoreRecovered'>;
  showEngine: Pick<ShowEngine, 'resumeScene'>;
}

/**
 * Puts the project back (the unsaved text when there was one, else the file)
 * and takes up the runs where they are by now. True when a project came back.
 */
export async function restorePageSession(target: PageSessionTarget, session: PageSession, now = Date.now()): Promise<boolean> {
  let restored = false;
  const project = session.project;
  if (project?.text != null) {
    try {
      const doc = unsavedDocument(target.documents.getState().doc, project.text);
      const saved = project.file ? await target.lifecycle.readProject(project.file) : null;
      restored = await target.lifecycle.restoreRecovered(doc, saved && project.file ? { path: project.file, document: saved } : null);
    } catch (err) {
      console.error('The unsaved project could not be taken over after the reload:', err);
    }
  }
  if (!restored && project?.file) restored = await target.lifecycle.loadProject(project.file);
  const away = Math.max(0, now - session.at) / 1000;
  for (const run of session.runs) target.showEngine.resumeScene(run.sceneId, seconds(run.playhead + away), run.runId);
  return restored;
}
