// What a phone or tablet shows: the dashboard's buttons as the show computer
// publishes them, fitted to the screen at the dashboard's aspect (or filling
// it, where that aspect would leave a thin band), outlined and drawn as in play
// mode with the linked mark; a press is sent to the show computer at once.
import { useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { useStore } from 'zustand';
import { CANVAS_SIZES } from '../model/dashboard';
import type { DashboardSize, Widget } from '../model/records';
import { DashboardButton } from '../views/dashboards/DashboardButton';
import type { PageButton, PageStatus, RemoteClient } from './remoteClient';
import './remotePage.css';

export const PAGE_TEXTS = {
  title: 'Orbelune Remote',
  live: 'Live',
  connecting: 'Connecting…',
  lost: 'Connection lost — reconnecting…',
  hostOffline: 'Show computer offline',
  hostOfflineHint: 'The buttons come back when Remote is switched on there again.',
  unpaired: 'This phone is no longer paired',
  unpairedHint: 'Scan the QR code in the Remote Play panel on the show computer again.',
  badAddress: 'This address is incomplete',
  badAddressHint: 'Scan the QR code in the Remote Play panel on the show computer.',
  waiting: 'Waiting for the dashboard…',
  noButtons: 'The dashboard has no buttons yet.',
  // The top bar's pill is short, so the project name keeps its room.
  pillLost: 'Reconnecting…',
  pillOffline: 'Offline',
  pillUnpaired: 'Not paired',
  pillBadAddress: 'No pairing',
} as const;

/** The pill in the top bar, and the notice over the buttons (none while online). */
const STATUS_VIEW: Record<PageStatus, { pill: string; notice: string | null; hint?: string }> = {
  online: { pill: PAGE_TEXTS.live, notice: null },
  connecting: { pill: PAGE_TEXTS.connecting, notice: PAGE_TEXTS.connecting },
  lost: { pill: PAGE_TEXTS.pillLost, notice: PAGE_TEXTS.lost },
  hostOffline: { pill: PAGE_TEXTS.pillOffline, notice: PAGE_TEXTS.hostOffline, hint: PAGE_TEXTS.hostOfflineHint },
  unpaired: { pill: PAGE_TEXTS.pillUnpaired, notice: PAGE_TEXTS.unpaired, hint: PAGE_TEXTS.unpairedHint },
  badAddress: { pill: PAGE_TEXTS.pillBadAddress, notice: PAGE_TEXTS.badAddress, hint: PAGE_TEXTS.badAddressHint },
};

function useSize(ref: React.RefObject<HTMLElement | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    // Turning the phone resizes the window; the observer also sees the bar change height.
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [ref]);
  return size;
}

/**
 * Below this share of the screen, a dashboard kept at its aspect would be a
 * band too small to press (a 16:9 one on a phone held upright covers a quarter).
 */
export const MIN_FITTED_SHARE = 0.6;

/**
 * The dashboard's box inside `room`: the largest box of its aspect, or the
 * whole room when that box would cover less than MIN_FITTED_SHARE of it. The
 * buttons keep their places in percent either way.
 */
export function fitCanvas(size: string, room: { width: number; height: number }): { width: number; height: number; filled: boolean } {
  const aspect = (CANVAS_SIZES[size as DashboardSize] ?? CANVAS_SIZES['16:9']).aspect;
  const width = Math.max(0, Math.min(room.width, room.height * aspect));
  const height = width / aspect;
  const roomArea = room.width * room.height;
  if (roomArea > 0 && (width * height) / roomArea < MIN_FITTED_SHARE) return { width: room.width, height: room.height, filled: true };
  return { width, height, filled: false };
}

// A linked button's mark needs a scene id; the page knows only that there is one.
const asWidget = (b: PageButton): Widget =>
  ({ id: b.id, type: 'button', x: b.x, y: b.y, width: b.width, height: b.height, linkedNodeId: b.linked ? b.id : null, label: b.label, color: b.color }) as unknown as Widget;

export function RemotePage({ client }: { client: RemoteClient }) {
  const status = useStore(client.state, (s) => s.status);
  const dashboard = useStore(client.state, (s) => s.dashboard);
  const stageRef = useRef<HTMLElement>(null);
  const room = useSize(stageRef);
  const view = STATUS_VIEW[status];
  const live = status === 'online';
  const px = fitCanvas(dashboard?.size ?? '16:9', room);

  const press = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const id = e.currentTarget.dataset.widgetId;
    if (id && client.press(id)) navigator.vibrate?.(12);
  };
  const keyPress = (id: string) => void client.press(id);

  let empty: string | null = null;
  if (live && !dashboard) empty = PAGE_TEXTS.waiting;
  else if (live && dashboard && dashboard.buttons.length === 0) empty = PAGE_TEXTS.noButtons;

  return (
    <div className={`orb-rp orb-rp--${status}`} data-testid="remote-page" data-status={status}>
      <header className="orb-rp__bar">
        <span className="orb-rp__names">
          <span className="orb-rp__project">{dashboard?.projectName || PAGE_TEXTS.title}</span>
          {dashboard?.hostName && <span className="orb-rp__host">{dashboard.hostName}</span>}
        </span>
        <span className="orb-rp__pill" role="status" data-testid="remote-page-status">
          <span className="orb-rp__dot" aria-hidden="true" />
          {view.pill}
        </span>
      </header>
      <main className="orb-rp__stage" ref={stageRef}>
        {dashboard && dashboard.buttons.length > 0 && (
          <div
            className="orb-rp__canvas"
            data-testid="remote-canvas"
            data-filled={px.filled}
            aria-disabled={!live}
            style={{ width: px.width, height: px.height }}
          >
            {dashboard.buttons.map((b) => (
              <DashboardButton key={b.id} widget={asWidget(b)} mode="play" active={b.isActive} onPointerDown={press} onKeyPress={keyPress} />
            ))}
          </div>
        )}
        {empty && <p className="orb-rp__empty">{empty}</p>}
        {view.notice && (
          <div className="orb-rp__notice" data-testid="remote-page-notice">
            {(status === 'lost' || status === 'connecting') && <span className="orb-rp__spinner" aria-hidden="true" />}
            <strong>{view.notice}</strong>
            {view.hint && <span className="orb-rp__hint">{view.hint}</span>}
          </div>
        )}
      </main>
    </div>
  );
}
