import { Play, Square } from 'lucide-react';
import { useEffect, useState } from 'react';
import { errorText } from '../../bridge/answer';
import { storePlayShowSnapshot, windowModel } from '../../model';
import { getShell, uiStore } from '../../shell';
import { useDocument } from '../common/model';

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

/** Opens the Play Show window with a snapshot of the document, and closes it again. */
export function PlayShowButton() {
  const ready = useDocument((s) => s.doc.config.isInitialized);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const windows = getShell().windows;
    let live = true;
    windows.exists(PLAY_SHOW.label).then(
      (there) => live && there && setOpen(true),
      () => {},
    );
    const stop = windows.onDestroyed((label) => {
      if (label === PLAY_SHOW.label) setOpen(false);
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const play = async () => {
    const { windows, alert } = getShell();
    setOpen(true);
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
        windows.focus(PLAY_SHOW.label).catch((e: unknown) => console.error(PLAY_SHOW.recoverFailed, e));
        return;
      }
      setOpen(false);
      alert(PLAY_SHOW.createAlert + JSON.stringify(err instanceof Error ? errorText(err) : err));
    }
  };

  const stop = async () => {
    const { windows, alert } = getShell();
    try {
      await windows.close(PLAY_SHOW.label);
    } catch (err) {
      console.error(PLAY_SHOW.closeFailed, err);
      alert(PLAY_SHOW.closeAlert + errorText(err));
    }
    setOpen(false);
  };

  if (open)
    return (
      <button type="button" className="orb-btn orb-btn--danger orb-playshow" onClick={() => void stop()}>
        <Square size={14} fill="currentColor" />
        {PLAY_SHOW.stop}
      </button>
    );
  return (
    <button type="button" className="orb-btn orb-btn--primary orb-playshow" disabled={!ready} onClick={() => void play()}>
      <Play size={14} fill="currentColor" />
      {PLAY_SHOW.play}
    </button>
  );
}
