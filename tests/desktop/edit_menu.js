// Injected into the main window by desktop_edit_menu.sh. Makes two edits,
// then reports each change the native Edit menu brings about as an OSC
// message; a text field checks that the menu runs the field's own undo.
(function () {
  // The script is injected into every window; this one drives the main window only.
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const report = (address) => window.__orbeluneBridge.invoke('send_osc_message', { host: '127.0.0.1', port, address, args: [] });
  const waitFor = (pred, ms) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => (pred() ? resolve() : Date.now() - start > ms ? reject(new Error('timeout')) : setTimeout(tick, 50));
      tick();
    });

  async function run() {
    await waitFor(() => window.__orbeluneModel && window.__orbeluneBridge, 15000);
    const m = window.__orbeluneModel;
    const state = () => m.documents.getState();
    const named = (name) => () => state().doc.config.name === name;
    state().dispatch(m.actions.updateConfig, { name: 'First' });
    state().dispatch(m.actions.updateConfig, { name: 'Second' });
    await report('/ready');
    await waitFor(named('First'), 20000);
    await report('/undone/accelerator');
    await waitFor(named('Second'), 20000);
    await report('/redone/accelerator');
    await waitFor(named('First'), 20000);
    await report('/undone/menu');

    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    await report('/field');
    await waitFor(() => field.value === 'ab', 20000);
    await report('/typed');
    await waitFor(() => field.value !== 'ab', 20000);
    await report('/field-undone/' + state().doc.config.name);
    await report('/done');
  }
  run().catch(() => report('/failed'));
})();
