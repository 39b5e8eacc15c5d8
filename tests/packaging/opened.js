// Injected by package_install.sh: reports over OSC which file the main window
// shows in its header once it has opened the one given on the command line.
(function () {
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const start = Date.now();
  const tick = () => {
    const shown = document.querySelector('[data-testid="current-file"]');
    const bridge = window.__orbeluneBridge;
    if (shown && bridge) {
      bridge.invoke('send_osc_message', {
        host: '127.0.0.1', port, address: '/opened', args: [{ type: 'string', value: shown.getAttribute('title') }],
      });
    } else if (Date.now() - start < 60000) {
      setTimeout(tick, 100);
    }
  };
  tick();
})();
