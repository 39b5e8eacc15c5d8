// Injected into the main window by desktop_smoke.sh. Reports each step as an
// OSC message to the test's receiver, so the test sees real round trips from
// the page through the core and out to a UDP peer.
(function () {
  // The script is injected into every window; this one drives the main window only.
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number(new URLSearchParams(location.search).get('oscPort') || '__OSC_PORT__');
  const bridge = () => window.__orbeluneBridge;
  const report = (address) =>
    bridge().invoke('send_osc_message', { host: '127.0.0.1', port, address, args: [] });
  const waitFor = (pred, ms) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => (pred() ? resolve() : Date.now() - start > ms ? reject(new Error('timeout')) : setTimeout(tick, 50));
      tick();
    });

  async function run() {
    await waitFor(() => bridge(), 10000);
    const version = await bridge().invoke('shell:version', {});
    await report('/version/' + version);

    const logs = [];
    const destroyed = [];
    bridge().listen('log_message', (p) => logs.push(p));
    bridge().listen('shell:window_destroyed', (p) => destroyed.push(p.label));

    await bridge().invoke('shell:window_create', {
      label: 'play-show-window', url: '/?window=play-show', title: 'Orbelune - Play Show',
      width: 640, height: 360, center: true,
    });
    await waitFor(() => logs.some((l) => l.message.includes("'play-show-window' opened")), 5000);
    await report('/event/log_message/' + logs[0].target);

    try {
      await bridge().invoke('shell:window_create', { label: 'play-show-window', url: '/', title: 'x', width: 10, height: 10, center: false });
      await report('/duplicate/accepted');
    } catch (e) {
      await report(String(e).includes('already exists') ? '/duplicate/refused' : '/duplicate/other');
    }

    try {
      await bridge().invoke('send_osc_message', { host: '127.0.0.1', port: 70000, address: '/x', args: [] });
    } catch (e) {
      await report(String(e).includes("'port'") ? '/argerror/port' : '/argerror/other');
    }

    await bridge().invoke('shell:window_close', { label: 'play-show-window' });
    await waitFor(() => destroyed.includes('play-show-window'), 5000);
    await report('/destroyed/play-show-window');
    await report('/done');
  }
  run().catch((e) => report('/failed/' + String(e && e.message ? e.message : e).replace(/[^A-Za-z0-9_.-]/g, '_')));
})();
