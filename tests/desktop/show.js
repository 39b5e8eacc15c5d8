// Injected into every window by desktop_show.sh; each step is reported as an
// OSC datagram to the test's receiver, which also gets the show's own cue.
// Main window: builds a show (one scene: a tone patched to the null sink and
// an OSC cue; a dashboard with one button linked to it), presses Play Show,
// waits until the Play Show window says it pressed its button three times,
// then presses Stop Show. Play Show window: presses the dashboard button three
// times, as a pointer would, and tells the main window through a broadcast.
(function () {
  const port = Number('__OSC_PORT__');
  const tonePath = '__TONE__';
  const label = window.__ORBELUNE_WINDOW_LABEL__;
  const PRESSED = 'orbelune:test_pressed';
  const PRESSES = 3;
  const bridge = () => window.__orbeluneBridge;
  const report = (address, values = []) =>
    bridge().invoke('send_osc_message', {
      host: '127.0.0.1', port, address, args: values.map((v) => ({ type: 'string', value: String(v) })),
    });
  const waitFor = (pred, ms, what) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => {
        const value = pred();
        if (value) resolve(value);
        else if (Date.now() - start > ms) reject(new Error('timeout ' + what));
        else setTimeout(tick, 50);
      };
      tick();
    });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const failed = (e) => report('/failed/' + label + '/' + String(e && e.message ? e.message : e).replace(/[^A-Za-z0-9_.-]/g, '_'));

  function buildShow(audioDevice) {
    const m = window.__orbeluneModel;
    const dispatch = m.documents.getState().dispatch;
    const a = m.actions;
    dispatch(a.addMediaFile, { id: 'media-tone', type: 'audio', name: 'tone.wav', path: tonePath, duration: 20 });
    dispatch(a.addMediaFile, {
      id: 'media-go', type: 'osc_message', name: 'Go', path: '',
      oscMessageData: { address: '/show/go', args: [{ type: 'int', value: 7 }] },
    });
    dispatch(a.setCapabilityEnabled, { framework: 'audio', enabled: true });
    dispatch(a.setPatch, { framework: 'audio', deviceId: audioDevice });
    dispatch(a.updateOscConfig, { host: '127.0.0.1', sendPort: port });
    dispatch(a.addList, { id: 'list-1', name: 'Act One', type: 'ordered', nodes: [] });
    dispatch(a.addNodeToList, {
      listId: 'list-1',
      scene: {
        id: 'scene-1', type: 'audio', name: 'Opening',
        cues: [
          { id: 'cue-tone', mediaId: 'media-tone', type: 'audio', startTimeSeconds: 0, durationSeconds: 20, trackLayer: 0 },
          { id: 'cue-go', mediaId: 'media-go', type: 'osc', startTimeSeconds: 0, durationSeconds: 1, trackLayer: 1 },
        ],
      },
    });
    dispatch(a.updateConfig, { name: 'Front of House', size: '16:9', isInitialized: true });
    dispatch(a.addWidget, {
      id: 'button-1', type: 'button', x: 10, y: 10, width: 30, height: 30, linkedNodeId: 'scene-1', label: 'Opening', color: 'emerald',
    });
  }

  async function mainWindow() {
    await waitFor(() => bridge() && window.__orbeluneModel && window.__orbeluneNavigation, 20000, 'model');
    const presses = [];
    const destroyed = [];
    bridge().listen('shell:ui_broadcast', (p) => p && p.name === PRESSED && presses.push(p.detail));
    bridge().listen('shell:window_destroyed', (p) => destroyed.push(p.label));

    const devices = await bridge().invoke('get_available_hardware', {});
    const sink = devices.find((d) => d.name === 'OrbNull' && String(d.id).startsWith('audio-out'));
    if (!sink) throw new Error('no null sink among ' + devices.map((d) => d.name).join(','));
    // As an import would: the core plays only what it has analysed.
    await bridge().invoke('analyze_audio_file', { id: 'media-tone', path: tonePath });
    buildShow(sink.id);

    // Into the Dashboards view through the view switch, as a user would.
    window.__orbeluneNavigation.getState().show('canvas');
    const tab = await waitFor(() => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === 'Dashboards'), 5000, 'tab');
    tab.click();
    const play = await waitFor(() => {
      const b = document.querySelector('.orb-playshow');
      return b && !b.disabled && b.textContent.trim() === 'Play Show' && b;
    }, 5000, 'play-show-button');
    await report('/main/ready');
    play.click();

    await waitFor(() => presses.length > 0, 30000, 'presses');
    await report('/main/presses', [presses[0].runs]);
    // Let the runs sound for a while before the show is stopped.
    await sleep(1500);
    await report('/main/stopping');
    const stop = await waitFor(() => {
      const b = document.querySelector('.orb-playshow');
      return b && b.textContent.trim() === 'Stop Show' && b;
    }, 5000, 'stop-show-button');
    stop.click();
    await waitFor(() => destroyed.includes('play-show-window'), 10000, 'window-destroyed');
    const after = await waitFor(() => {
      const b = document.querySelector('.orb-playshow');
      return b && b.textContent.trim() === 'Play Show' && b;
    }, 5000, 'play-show-again');
    await report('/main/stopped', [after.textContent.trim()]);
  }

  async function playShowWindow() {
    await waitFor(() => bridge() && window.__orbeluneModel, 20000, 'model');
    const button = await waitFor(() => document.querySelector('[data-widget-id="button-1"]'), 10000, 'dashboard-button');
    await report('/play/ready', [button.textContent.trim()]);
    const engine = window.__orbeluneModel.showEngine;
    for (let i = 0; i < PRESSES; i++) {
      const at = { bubbles: true, cancelable: true, composed: true, button: 0, buttons: 1, pointerId: 1, pointerType: 'mouse', isPrimary: true };
      button.dispatchEvent(new PointerEvent('pointerdown', at));
      button.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
      await sleep(300);
    }
    const runs = engine.activeRuns.length;
    const drawnActive = await waitFor(() => button.getAttribute('data-active') === 'true', 2000, 'drawn-active').catch(() => false);
    await report('/play/pressed', [runs, drawnActive ? 'active' : 'inactive']);
    await bridge().invoke('shell:broadcast', { name: PRESSED, detail: { runs } });
  }

  if (label === 'main') mainWindow().catch(failed);
  else if (label === 'play-show-window') playShowWindow().catch(failed);
})();
