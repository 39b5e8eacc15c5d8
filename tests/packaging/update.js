// Injected by update_e2e.sh into the installed program's windows. Main window:
// reports the version the welcome screen shows; when an update is available,
// opens the dialog and presses Update Now, then reports the failure box if one
// appears (a good update restarts the program, which reports again).
(function () {
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const report = (address, value) =>
    window.__orbeluneBridge.invoke('send_osc_message', {
      host: '127.0.0.1', port, address, args: [{ type: 'string', value: String(value) }],
    });
  const waitFor = (pred, ms) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => {
        const value = pred();
        if (value) resolve(value);
        else if (Date.now() - start > ms) reject(new Error('timeout'));
        else setTimeout(tick, 100);
      };
      tick();
    });
  const find = (id) => document.querySelector(`[data-testid="${id}"]`);
  (async () => {
    const version = await waitFor(() => {
      const text = find('version-text')?.textContent ?? '';
      return /\d+\.\d+\.\d+$/.test(text) && text;
    }, 60000);
    await report('/version', version);
    const available = await waitFor(() => find('update-available'), 20000).catch(() => null);
    if (!available) return report('/no-update', version);
    available.click();
    const now = await waitFor(() => find('update-now'), 5000);
    await report('/offered', find('update-new').textContent);
    now.click();
    const error = await waitFor(() => find('update-error'), 180000);
    await report('/failed', error.textContent);
    await report('/still', find('version-text').textContent);
  })().catch((err) => report('/script-error', err.message));
})();
