import { Circle, Pause, Play, Square, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { errorText } from '../../bridge/answer';
import { DMX_CHANNELS, interfaceNameChoices, isNetworkDmx, type NetworkProtocol } from '../../model';
import { InterfaceNote, InterfaceSelect } from '../network/InterfaceSelect';
import { useInterfaceList } from '../network/interfaces';
import type { DmxRecording } from './recorderRules';
import { ChannelTimeline } from './ChannelTimeline';
import { MonitorGrid } from './MonitorGrid';
import { TakeFeed, useFeedText } from './takeFeed';
import {
  channelsInTake,
  contextTargets,
  excludeChannels,
  formatClock,
  frameAt,
  includeChannels,
  pressCell,
  readLevels,
  recorderSources,
  recordFrame,
  sequenceRecording,
  sourceLabel,
  staticRecording,
  TAKE_FULL_TEXT,
  type GridSelection,
  type RecorderSource,
  type TakeFrame,
} from './recorderRules';
import { ALREADY_RECORDING, defaultUniverseText, NETWORK_SOURCE_TEXT, readSenders, readWarning, senderLine, sendersKey, typedUniverse, type Sender } from './networkSource';
import './dmxRecorder.css';
import { COMMAND } from '../../bridge/commands';

export type { RecorderSource };

export const RECORDER_TEXT = {
  title: 'DMX Recorder',
  subtitle: 'Capture Art-Net or USB DMX streams',
  name: 'Recording Name',
  namePlaceholder: 'e.g. Intro Strobe FX',
  defaultName: 'New DMX Recording',
  source: 'Select Source',
  noInputs: 'No Patch inputs configured!',
  universe: 'Universe',
  universePrefix: 'Universe ',
  status: 'STREAM STATUS',
  packets: 'Packets:',
  duration: 'Duration:',
  channels: 'Active Channels:',
  autoStop: 'Auto-stop at Perfect Loop',
  start: 'START RECORDING',
  stop: 'STOP',
  saveStatic: 'Save as Static Cue',
  saveDynamic: 'Save as Dynamic Cue',
  monitor: 'DMX Address Monitor',
  live: 'LIVE RECORDING 44Hz',
  playback: 'PLAYBACK',
  timeline: 'DMX Timeline - Channel ',
  include: 'Include',
  includeTitle: 'Include this channel in recording',
  value: 'DMX value ',
  close: 'Close',
  startFailed: 'Failed to start DMX record:',
  stopFailed: 'Failed to stop DMX record:',
} as const;

export const UNIVERSES = 32;
export const TRAFFIC_EVENT = 'dmx_traffic_update';

interface TrafficPayload {
  source_id?: unknown;
  universe?: unknown;
  data?: unknown;
  packet_count?: unknown;
  /** Network sources: who sends to the universe. */
  senders?: unknown;
  /** Network sources: why listening works only in part (multicast could not be joined). */
  warning?: unknown;
}

export interface DmxRecorderProps {
  /** The patch's DMX inputs (recorderSources). */
  sources: readonly RecorderSource[];
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (payload: T) => void): () => void;
  onSave(recording: DmxRecording): void;
  onClose(): void;
}

/**
 * Records a universe from a DMX input, shows it live, replays the take and
 * saves it as a static look or a sequence. The take lives in a ref: at 44
 * events a second only the counters re-render, the grid and the curve are
 * written directly.
 */
export function DmxRecorderDialog({ sources, invoke, listen, onSave, onClose }: DmxRecorderProps) {
  const [name, setName] = useState<string>(RECORDER_TEXT.defaultName);
  const [source, setSource] = useState<string | null>(sources[0]?.id ?? null);
  const [universe, setUniverse] = useState(1);
  const [recording, setRecording] = useState(false);
  const [autoStop, setAutoStop] = useState(false);
  const [grid, setGrid] = useState<GridSelection>({ selected: new Set([0]), focus: 0 });
  const [included, setIncluded] = useState<number[]>([]);
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [menu, setMenu] = useState<{ x: number; y: number; channel: number } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // A network source's universe as typed (per protocol), its interface, and who sends to it.
  const [netUniverse, setNetUniverse] = useState<Partial<Record<NetworkProtocol, string>>>({});
  const [netInterface, setNetInterface] = useState('');
  const [senders, setSenders] = useState<readonly Sender[]>([]);
  const [warning, setWarning] = useState('');
  const interfaces = useInterfaceList(invoke);
  const interfaceChoices = interfaceNameChoices(interfaces.list, netInterface, NETWORK_SOURCE_TEXT.allInterfaces, {
    needsMulticast: source === 'sacn',
    loaded: interfaces.loaded,
  });
  const sendersSeen = useRef('');
  const protocol = isNetworkDmx(source) ? source : null;
  const universeText = protocol ? (netUniverse[protocol] ?? defaultUniverseText(protocol)) : '';
  // The universe events are taken from and the recording starts on; null while a typed one is no universe.
  const chosenUniverse = protocol ? typedUniverse(protocol, universeText) : universe;

  const take = useRef<TakeFrame[]>([]);
  const packets = useRef(0);
  const [feed] = useState(() => new TakeFeed());
  const live = useRef(new Uint8Array(DMX_CHANNELS));
  const seen = useRef(new Set<number>());
  const stopping = useRef(false);
  const box = useRef<HTMLDivElement>(null);
  // What the event handler needs, as it is now.
  const now = useRef({ source, universe: chosenUniverse, recording, autoStop });
  now.current = { source, universe: chosenUniverse, recording, autoStop };

  const frames = take.current;
  const length = frames.length ? frames[frames.length - 1].timeMs : 0;
  const review = !recording && frames.length > 0;

  const stop = useCallback(async () => {
    try {
      await invoke(COMMAND.stopDmxRecord);
      setRecording(false);
      setPosition(0);
      setIncluded(channelsInTake(take.current));
    } catch (err) {
      console.error(RECORDER_TEXT.stopFailed, err);
    }
  }, [invoke]);

  useEffect(() => box.current?.focus(), []);

  // Discovery may answer after the dialog opened: the first known input then becomes the source.
  useEffect(() => {
    if (!recording && sources.length > 0 && !sources.some((s) => s.id === source)) setSource(sources[0].id);
  }, [sources, source, recording]);

  useEffect(
    () =>
      listen<TrafficPayload>(TRAFFIC_EVENT, (p) => {
        const want = now.current;
        if (!p || p.source_id !== want.source || p.universe !== want.universe || stopping.current) return;
        if (!Array.isArray(p.data)) return;
        readLevels(p.data, live.current);
        if (typeof p.packet_count === 'number') packets.current = p.packet_count;
        const named = readSenders(p.senders);
        if (named && sendersKey(named) !== sendersSeen.current) {
          sendersSeen.current = sendersKey(named);
          setSenders(named);
        }
        if (named) setWarning(readWarning(p.warning));
        if (want.recording) {
          for (let i = 0; i < DMX_CHANNELS; i++) if (live.current[i] !== 0) seen.current.add(i);
          const result = recordFrame(take.current, live.current, want.autoStop);
          if (result !== 'recording') {
            stopping.current = true;
            if (result === 'full') setNotice(TAKE_FULL_TEXT);
            void stop();
          }
        }
        feed.ring();
      }),
    [listen, stop, feed],
  );

  // Review playback: the position follows real time until the end of the take.
  useEffect(() => {
    if (!playing) return;
    let last = performance.now();
    let handle = requestAnimationFrame(function step(t) {
      const elapsed = t - last;
      last = t;
      let ended = false;
      setPosition((p) => {
        const next = p + elapsed;
        if (next >= length) {
          ended = true;
          return length;
        }
        return next;
      });
      if (ended) setPlaying(false);
      else handle = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(handle);
  }, [playing, length]);

  const start = () => {
    setPlaying(false);
    take.current = [];
    setPosition(0);
    packets.current = 0;
    feed.ring();
    seen.current = new Set();
    stopping.current = false;
    setNotice(null);
    sendersSeen.current = '';
    setSenders([]);
    setWarning('');
    setRecording(true);
    const args: Record<string, unknown> = { sourceId: source, universe: chosenUniverse };
    if (protocol && netInterface.trim()) args.network = { interface: netInterface.trim() };
    invoke(COMMAND.startDmxRecord, args).catch((err: unknown) => {
      console.error(RECORDER_TEXT.startFailed, err);
      // A universe that cannot be listened to (port in use, no such
      // interface) starts nothing: say so, and leave the recording state.
      // "Already recording." keeps it, to take in the running recording.
      const text = errorText(err);
      if (text === ALREADY_RECORDING) return;
      setRecording(false);
      setNotice(`${RECORDER_TEXT.startFailed} ${text}`);
    });
  };

  const togglePlayback = () => {
    if (!review) return;
    if (!playing && position >= length) setPosition(0);
    setPlaying(!playing);
  };

  // A recording never runs on unseen: closing the dialog stops it.
  const close = () => {
    if (recording) invoke(COMMAND.stopDmxRecord).catch((err: unknown) => console.error(RECORDER_TEXT.stopFailed, err));
    onClose();
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return;
    if (e.key === 'Escape') {
      e.stopPropagation();
      close();
      return;
    }
    e.stopPropagation();
    if (e.key === ' ') {
      e.preventDefault();
      togglePlayback();
    }
  };

  // Stable, so that the 512 cells are not drawn again at every event.
  const pressGrid = useCallback((channel: number, keys: { shift: boolean; toggle: boolean }) => setGrid((g) => pressCell(g, channel, keys)), []);
  const openMenu = useCallback((channel: number, x: number, y: number) => setMenu({ channel, x, y }), []);

  // Read when drawn: while recording these change at every event without a render of the dialog.
  const shown = () => (review ? (frameAt(frames, position)?.data ?? live.current) : live.current);
  const takeLength = () => (take.current.length ? take.current[take.current.length - 1].timeMs : 0);
  const includedSet = useMemo(() => new Set(included), [included]);
  const save = (kind: 'static' | 'sequence') =>
    onSave(kind === 'static' ? staticRecording(name, included, frames, position) : sequenceRecording(name, included, frames));
  const targets = menu ? contextTargets(grid.selected, menu.channel) : null;
  // A source that leaves the patch mid-take stays listed (not connected) until the take ends.
  const listed = recording && source !== null && !sources.some((s) => s.id === source) ? [...sources, ...recorderSources([], [source])] : sources;

  return (
    <div className="orb-rec__backdrop" onPointerDown={() => setMenu(null)}>
      <div
        ref={box}
        className="orb-rec"
        role="dialog"
        aria-modal="true"
        aria-label={RECORDER_TEXT.title}
        tabIndex={-1}
        data-testid="dmx-recorder"
        onKeyDown={onKeyDown}
        onPointerDown={(e) => {
          e.stopPropagation();
          if (!(e.target as Element).closest('.orb-rec__menu')) setMenu(null);
        }}
      >
        <header className="orb-rec__head">
          <div>
            <h2>{RECORDER_TEXT.title}</h2>
            <p>{RECORDER_TEXT.subtitle}</p>
          </div>
          <button type="button" className="orb-icon-btn" aria-label={RECORDER_TEXT.close} title={RECORDER_TEXT.close} onClick={close}>
            <X size={18} />
          </button>
        </header>
        <div className="orb-rec__body">
          <div className="orb-rec__left">
            <label className="orb-field">
              <span className="orb-field__label">{RECORDER_TEXT.name}</span>
              <input className="orb-input" value={name} placeholder={RECORDER_TEXT.namePlaceholder} onChange={(e) => setName(e.target.value)} />
            </label>
            <label className="orb-field">
              <span className="orb-field__label">{RECORDER_TEXT.source}</span>
              <select className="orb-input" value={source ?? ''} disabled={recording} onChange={(e) => setSource(e.target.value || null)}>
                {listed.length === 0 ? (
                  <option value="" disabled>
                    {RECORDER_TEXT.noInputs}
                  </option>
                ) : (
                  listed.map((s) => (
                    <option key={s.id} value={s.id}>
                      {sourceLabel(s)}
                    </option>
                  ))
                )}
              </select>
            </label>
            {protocol ? (
              <>
                <label className="orb-field">
                  <span className="orb-field__label">{NETWORK_SOURCE_TEXT.universe}</span>
                  <input
                    className="orb-input orb-input--mono"
                    aria-label={NETWORK_SOURCE_TEXT.universe}
                    value={universeText}
                    disabled={recording}
                    placeholder={NETWORK_SOURCE_TEXT.universeHint[protocol]}
                    aria-invalid={chosenUniverse === null}
                    onChange={(e) => setNetUniverse((u) => ({ ...u, [protocol]: e.target.value }))}
                  />
                  <span className={chosenUniverse === null ? 'orb-rec__invalid' : 'orb-rec__hint'}>
                    {chosenUniverse === null ? NETWORK_SOURCE_TEXT.badUniverse : NETWORK_SOURCE_TEXT.universeHint[protocol]}
                  </span>
                </label>
                <label className="orb-field">
                  <span className="orb-field__label">{NETWORK_SOURCE_TEXT.interface}</span>
                  <InterfaceSelect
                    choices={interfaceChoices}
                    value={netInterface}
                    label={NETWORK_SOURCE_TEXT.interface}
                    disabled={recording}
                    onChange={setNetInterface}
                  />
                  <InterfaceNote choice={interfaceChoices.find((c) => c.value === netInterface)} />
                </label>
              </>
            ) : (
              <label className="orb-field">
                <span className="orb-field__label">{RECORDER_TEXT.universe}</span>
                <select className="orb-input" value={universe} disabled={recording} onChange={(e) => setUniverse(Number(e.target.value))}>
                  {Array.from({ length: UNIVERSES }, (_, i) => (
                    <option key={i + 1} value={i + 1}>
                      {RECORDER_TEXT.universePrefix}
                      {i + 1}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <div className="orb-rec__status">
              <div className="orb-rec__status-head">
                <span className={`orb-rec__led${recording ? ' is-on' : ''}`} />
                {RECORDER_TEXT.status}
              </div>
              <dl>
                <dt>{RECORDER_TEXT.packets}</dt>
                <FeedText feed={feed} read={() => String(packets.current)} as="dd" testId="rec-packets" />
                <dt>{RECORDER_TEXT.duration}</dt>
                <FeedText feed={feed} read={() => formatClock(takeLength())} as="dd" testId="rec-duration" />
                <dt>{RECORDER_TEXT.channels}</dt>
                <FeedText feed={feed} read={() => String(review ? included.length : seen.current.size)} as="dd" testId="rec-channels" />
                {protocol && (
                  <>
                    <dt>{NETWORK_SOURCE_TEXT.senders}</dt>
                    <dd data-testid="rec-senders">{senders.length}</dd>
                  </>
                )}
              </dl>
              {protocol && warning && (
                <p className="orb-rec__warning" role="alert" data-testid="rec-warning">
                  {warning}
                </p>
              )}
              {protocol && senders.length > 1 && (
                <div className="orb-rec__senders" role="status" data-testid="rec-merge">
                  <p>
                    {senders.length} {NETWORK_SOURCE_TEXT.manySenders}
                  </p>
                  <ul>
                    {senders.map((s) => (
                      <li key={s.address} className={s.merged ? undefined : 'is-out'}>
                        {senderLine(protocol, s)}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
            </div>
            <label className="orb-rec__check">
              <input type="checkbox" checked={autoStop} disabled={recording} onChange={(e) => setAutoStop(e.target.checked)} />
              {RECORDER_TEXT.autoStop}
            </label>
            {recording ? (
              <button type="button" className="orb-btn orb-btn--danger orb-btn--block" onClick={() => void stop()}>
                <Square size={14} fill="currentColor" />
                {RECORDER_TEXT.stop}
              </button>
            ) : (
              <button type="button" className="orb-btn orb-rec__start orb-btn--block" disabled={source === null || chosenUniverse === null} onClick={start}>
                <Circle size={14} fill="currentColor" />
                {RECORDER_TEXT.start}
              </button>
            )}
            {notice && (
              <p className="orb-rec__notice" role="status">
                {notice}
              </p>
            )}
            <div className="orb-rec__saves">
              <button type="button" className="orb-btn orb-btn--block" disabled={recording || frames.length === 0} onClick={() => save('static')}>
                {RECORDER_TEXT.saveStatic}
              </button>
              <button type="button" className="orb-btn orb-btn--primary orb-btn--block" disabled={recording || frames.length === 0} onClick={() => save('sequence')}>
                {RECORDER_TEXT.saveDynamic}
              </button>
            </div>
          </div>
          <div className="orb-rec__right">
            <div className="orb-rec__monitor-head">
              <h3>{RECORDER_TEXT.monitor}</h3>
              {recording && <span className="orb-rec__badge is-live">{RECORDER_TEXT.live}</span>}
              {review && <span className="orb-rec__badge">{RECORDER_TEXT.playback}</span>}
            </div>
            <MonitorGrid
              values={shown}
              feed={feed}
              focus={grid.focus}
              selected={grid.selected}
              included={includedSet}
              onPress={pressGrid}
              onMenu={openMenu}
            />
            <div className="orb-rec__timeline-head">
              <span>
                {RECORDER_TEXT.timeline}
                {grid.focus + 1}
              </span>
              {review && (
                <>
                  <label className="orb-rec__check" title={RECORDER_TEXT.includeTitle}>
                    <input
                      type="checkbox"
                      checked={includedSet.has(grid.focus)}
                      onChange={(e) => setIncluded(e.target.checked ? includeChannels(included, [grid.focus]) : excludeChannels(included, [grid.focus]))}
                    />
                    {RECORDER_TEXT.include}
                  </label>
                  <button type="button" className="orb-icon-btn orb-icon-btn--sm" aria-label={playing ? 'Pause' : 'Play'} onClick={togglePlayback}>
                    {playing ? <Pause size={14} /> : <Play size={14} />}
                  </button>
                </>
              )}
              <FeedText feed={feed} read={() => formatClock(review ? position : takeLength())} className="orb-rec__readout orb-rec__readout--time" testId="rec-time" />
              <FeedText feed={feed} read={() => `${RECORDER_TEXT.value}${shown()[grid.focus]}`} className="orb-rec__readout" />
            </div>
            <ChannelTimeline
              frames={frames}
              channel={grid.focus}
              review={review}
              position={position}
              zoom={zoom}
              feed={feed}
              onSeek={(t) => setPosition(Math.min(length, Math.max(0, t)))}
              onZoom={setZoom}
            />
          </div>
        </div>
        {menu && targets && (
          <div className="orb-menu orb-rec__menu" role="menu" style={{ left: menu.x, top: menu.y }}>
            <button
              type="button"
              role="menuitem"
              className="orb-menu__item"
              onClick={() => {
                setIncluded(includeChannels(included, targets.channels));
                setMenu(null);
              }}
            >
              <span className="orb-menu__label">{targets.add}</span>
            </button>
            <button
              type="button"
              role="menuitem"
              className="orb-menu__item"
              onClick={() => {
                setIncluded(excludeChannels(included, targets.channels));
                setMenu(null);
              }}
            >
              <span className="orb-menu__label">{targets.remove}</span>
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

/** A figure that follows the take as it grows. */
function FeedText({ feed, read, as: Tag = 'span', className, testId }: { feed: TakeFeed; read: () => string; as?: 'span' | 'dd'; className?: string; testId?: string }) {
  const text = useFeedText(feed, read);
  return (
    <Tag className={className} data-testid={testId}>
      {text}
    </Tag>
  );
}
