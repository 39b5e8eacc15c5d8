// What the fault tests share: a looping show with an audio, a DMX and an OSC
// cue, started from a dashboard button and played by the real core into its
// own PulseAudio null sink, a pseudo-terminal interface behind a stable link
// and an oscdump receiver.
import { mkdtempSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { startDmxOutputPeer, type DmxOutputPeer } from './dmxPeers';
import { analyzeAndFindSink, expect, freeUdpPort, makeTone, oscReceiver, openApp, startAudioCore, type Pulse } from './editorSupport';
import type { CoreServer } from './server';

export const SCENE_ID = 's-loop';
export const BUTTON_ID = 'w-loop';
export const TONE_HZ = 880;
/** The loop's length: the DMX cue's, the longest. */
export const LOOP_SECONDS = 2;
export const OSC_ADDRESS = '/orb/loop';

type Loose = (action: unknown, payload: unknown) => void;

/** A DMX interface at a path that stays while the terminal behind it is replaced (unplugged, plugged back). */
export interface PluggableInterface {
  /** The stable path the device id names. */
  readonly link: string;
  peer(): DmxOutputPeer | null;
  unplug(): void;
  plugIn(): Promise<DmxOutputPeer>;
  stop(): void;
}

export async function pluggableInterface(): Promise<PluggableInterface> {
  const dir = mkdtempSync(join(tmpdir(), 'orb-e2e-dmx-'));
  const link = join(dir, 'dmx0');
  let current: DmxOutputPeer | null = null;
  const unplug = () => {
    current?.stop();
    current = null;
    try {
      unlinkSync(link);
    } catch {
      // already gone
    }
  };
  const plugIn = async () => {
    unplug();
    current = await startDmxOutputPeer();
    symlinkSync(current.path, link);
    return current;
  };
  await plugIn();
  return {
    link,
    peer: () => current,
    unplug,
    plugIn,
    stop() {
      unplug();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export interface ShowRig {
  core: CoreServer;
  pulse: Pulse;
  dmx: PluggableInterface;
  osc: ReturnType<typeof oscReceiver>;
  oscPort: number;
  wav: string;
  stop(): Promise<void>;
}

/** A core playing into its own PulseAudio, an interface and an OSC receiver. */
export async function startRig(): Promise<ShowRig> {
  const { core, pulse } = await startAudioCore();
  const dmx = await pluggableInterface();
  const oscPort = await freeUdpPort();
  const osc = oscReceiver(oscPort);
  await osc.ready;
  const wav = makeTone(join(core.home, 'tone.wav'), 0.6, TONE_HZ);
  return {
    core,
    pulse,
    dmx,
    osc,
    oscPort,
    wav,
    async stop() {
      osc.stop();
      dmx.stop();
      await core.stop();
      pulse.stop();
    },
  };
}

/**
 * Opens the app on a new project whose scene "Loop" loops every 2 s: the tone
 * from 0 to 0.6 s, an OSC message at 0.2 s and a DMX sequence over the whole
 * loop (channel 1 steps through 10, 60, 110, 160; channel 2 holds 200). A
 * dashboard button "Loop" starts it: the Play Show window opens and the
 * button is pressed there. Answers the Play Show window.
 */
export async function startLoopingShow(page: Page, rig: ShowRig): Promise<Page> {
  await page.setViewportSize({ width: 1440, height: 900 });
  await openApp(page, rig.core);
  await page.getByRole('button', { name: 'Create New Project' }).click();
  await page.getByRole('button', { name: 'Confirm' }).click();
  const audioDevice = await analyzeAndFindSink(page, rig.wav, 'tone');
  await page.evaluate(
    ({ wav, oscPort, link, audioDevice, scene, button, address, loop }) => {
      const m = window.__orbeluneModel!;
      const dispatch = m.documents.getState().dispatch as Loose;
      const a = m.actions;
      for (const framework of ['audio', 'dmx', 'osc']) dispatch(a.setCapabilityEnabled, { framework, enabled: true });
      dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: oscPort });
      dispatch(a.setPatch, { framework: 'audio', deviceId: audioDevice });
      dispatch(a.updateLightingConfig, { output: `serial-${link}` });
      dispatch(a.addMediaFile, { id: 'tone', name: 'tone.wav', type: 'audio', path: wav, duration: 0.6, waveform: Array.from({ length: 100 }, () => 0.5) });
      dispatch(a.addMediaFile, { id: 'cue-osc', name: 'LOOP', type: 'osc_message', path: 'internal://osc_message', duration: 0.1, oscMessageData: { address, args: [{ type: 'int', value: 1 }] } });
      dispatch(a.addMediaFile, {
        id: 'looks',
        name: 'Looks',
        type: 'dmx_sequence',
        path: 'internal://dmx_sequence',
        duration: loop,
        dmxActiveChannels: [0, 1],
        dmxSequenceData: [0, 500, 1000, 1500].map((timeMs, i) => ({ timeMs, vals: { '0': 10 + 50 * i, '1': 200 } })),
      });
      dispatch(a.addList, { id: 'l1', name: 'Act One', type: 'ordered', nodes: [] });
      dispatch(a.addNodeToList, {
        listId: 'l1',
        scene: {
          id: scene,
          type: 'audio',
          name: 'Loop',
          isLooping: true,
          cues: [
            { id: 'c-tone', mediaId: 'tone', type: 'audio', startTimeSeconds: 0, durationSeconds: 0.6, trackLayer: 0 },
            { id: 'c-osc', mediaId: 'cue-osc', type: 'osc', startTimeSeconds: 0.2, durationSeconds: 0.1, trackLayer: 1 },
            { id: 'c-dmx', mediaId: 'looks', type: 'dmx', startTimeSeconds: 0, durationSeconds: loop, trackLayer: 2 },
          ],
        },
      });
      dispatch(a.updateConfig, { isInitialized: true });
      dispatch(a.addWidget, { id: button, type: 'button', x: 10, y: 10, width: 20, height: 20, linkedNodeId: scene, label: 'Loop', color: 'emerald' });
    },
    { wav: rig.wav, oscPort: rig.oscPort, link: rig.dmx.link, audioDevice, scene: SCENE_ID, button: BUTTON_ID, address: OSC_ADDRESS, loop: LOOP_SECONDS },
  );
  await page.getByRole('tab', { name: 'Dashboards' }).click();
  const [play] = await Promise.all([page.waitForEvent('popup'), page.getByRole('button', { name: 'Play Show' }).click()]);
  await expect(play.getByTestId('play-dashboard')).toBeVisible();
  await pressLoop(play);
  return play;
}

/** Presses the loop's button in the Play Show window, as a hand does. */
export async function pressLoop(play: Page) {
  const box = (await loopButton(play).boundingBox())!;
  await play.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await play.mouse.down();
  await play.mouse.up();
  await expect(loopButton(play)).toHaveAttribute('data-active', 'true');
}

export const loopButton = (page: Page) => page.locator(`[data-widget-id="${BUTTON_ID}"]`).first();

/** OSC cues of the loop that arrived so far. */
export const oscCount = (rig: ShowRig) => rig.osc.lines.filter((l) => l.text.includes(OSC_ADDRESS)).length;

/** Waits until `n` more OSC cues arrived than now: the show is running. */
export async function moreOscCues(rig: ShowRig, n: number, timeout = 20_000) {
  const from = oscCount(rig);
  await expect.poll(() => oscCount(rig), { timeout }).toBeGreaterThanOrEqual(from + n);
}
