import { OctagonX, Play, Square } from 'lucide-react';
import { useEffect, useSyncExternalStore } from 'react';
import { errorText } from '../../bridge/answer';
import { storePlayShowSnapshot, windowModel } from '../../model';
import { getShell, uiStore } from '../../shell';
import { useDocument } from '../common/model';
import { markPlayShowClosed, markPlayShowOpen, panic, SHOW_TEXTS, stopThisWindowsShow, usePlayShow } from './showControl';

export const PLAY_SHOW = {
  play: 'Play Show',
  stop: 'Stop Show',
  label: 'play-show-window',
  url: '/?window=play-show',
  title: 'Orbelune - Play Show',
  width: 1280,
  height: 720,
  createFailed: 'Error creating window',
  recoverFailed: 'Failed to recover existing window',
  closeFailed: 'Error closing window',
  createAlert: 'Virhe avattaessa Play Show -ikkunaa (Vaipa-event): ',
  closeAlert: 'Virhe suljettaessa ikkunaa: ',
} as const;

/**
 * Opens the Play Show window with a snapshot of the document, and ends the
 * show again: Stop Show closes the window and stops what it started (its
 * audio, and the lights to the patch's end state), as does closing the window
 * any other way.
 */
export function PlayShowButton() {
  const ready = useDocument((s) => s.doc.config.isInitialized);
  const open = usePlayShow((s) => s.open);

  useEffect(() => {
    const windows = getShell().windows;
    let live = true;
    windows.exists(PLAY_SHOW.label).then(
      (there) => live && there && !usePlayShow.getState().open && markPlayShowOpen(null),
      () => {},
    );
    const stop = windows.onDestroyed((label) => {
      if (label !== PLAY_SHOW.label) return;
      const wasOpen = usePlayShow.getState().open;
      markPlayShowClosed();
      if (wasOpen) stopThisWindowsShow();
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const play = async () => {
    const { windows, alert } = getShell();
    markPlayShowOpen(windowModel().documents.getState().doc);
    try {
      await storePlayShowSnapshot(windowModel().documents, uiStore());
      await windows.create({
        label: PLAY_SHOW.label,
        url: PLAY_SHOW.url,
        title: PLAY_SHOW.title,
        width: PLAY_SHOW.width,
        height: PLAY_SHOW.height,
        center: true,
      });
    } catch (err) {
      console.error(PLAY_SHOW.createFailed, err);
      if (typeof err === 'string' && err.includes('already exists')) {
        // Another snapshot is playing there; which one is not known.
        markPlayShowOpen(null);
        windows.focus(PLAY_SHOW.label).catch((e: unknown) => console.error(PLAY_SHOW.recoverFailed, e));
        return;
      }
      markPlayShowClosed();
      alert(PLAY_SHOW.createAlert + JSON.stringify(err instanceof Error ? errorText(err) : err));
    }
  };

  const stop = async () => {
    const { windows, alert } = getShell();
    // Closed first, so that nothing it would still fire comes after the stop.
    try {
      await windows.close(PLAY_SHOW.label);
    } catch (err) {
      console.error(PLAY_SHOW.closeFailed, err);
      alert(PLAY_SHOW.closeAlert + errorText(err));
    }
    markPlayShowClosed();
    stopThisWindowsShow();
  };

  return (
    <div className="orb-playshow-group">
      <PanicButton />
      {open ? (
        <button type="button" className="orb-btn orb-btn--danger orb-playshow" onClick={() => void stop()}>
          <Square size={14} fill="currentColor" />
          {PLAY_SHOW.stop}
        </button>
      ) : (
        <button type="button" className="orb-btn orb-btn--primary orb-playshow" disabled={!ready} onClick={() => void play()}>
          <Play size={14} fill="currentColor" />
          {PLAY_SHOW.play}
        </button>
      )}
    </div>
  );
}

/** Shown while a show runs (the Play Show window is open, or remote presses run scenes here). */
function PanicButton() {
  const open = usePlayShow((s) => s.open);
  const engine = windowModel().showEngine;
  const running = useSyncExternalStore(
    (listener) => engine.subscribe(listener),
    () => engine.activeRuns.length > 0,
  );
  if (!open && !running) return null;
  return (
    <button type="button" className="orb-btn orb-panic" title={SHOW_TEXTS.panicTitle} onClick={() => void panic()}>
      <OctagonX size={15} />
      {SHOW_TEXTS.panic}
    </button>
  );
}
