// Injected by desktop_roundtrip.sh: times back-to-back no-op commands through
// the desktop's script bridge and reports the mean as /rt/NANOSECONDS.
(function () {
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const calls = Number('__CALLS__');
  const bridge = () => window.__orbeluneBridge;
  const report = (address) => bridge().invoke('send_osc_message', { host: '127.0.0.1', port, address, args: [] });
  async function run() {
    while (!bridge()) await new Promise((r) => setTimeout(r, 50));
    for (let i = 0; i < 200; i++) await bridge().invoke('stop_all_audio', {});  // warm up
    const t0 = performance.now();
    for (let i = 0; i < calls; i++) await bridge().invoke('stop_all_audio', {});
    const ns = Math.round(((performance.now() - t0) / calls) * 1e6);
    await report('/rt/' + ns);
  }
  run().catch((e) => report('/failed'));
})();
