// Injected by desktop_facilities.sh: bad requests of the shell facilities get
// clear errors naming key and facility, and nothing is created half-way.
// Each case reports /ok/NAME or /bad/NAME as an OSC message; /done ends.
(function () {
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const bridge = () => window.__orbeluneBridge;
  const report = (address) => bridge().invoke('send_osc_message', { host: '127.0.0.1', port, address, args: [] });
  const waitFor = (pred, ms) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => (pred() ? resolve() : Date.now() - start > ms ? reject(new Error('timeout')) : setTimeout(tick, 50));
      tick();
    });
  const window_ = { label: 'probe', url: '/?window=play-show', title: 'Probe', width: 320, height: 200, center: false };
  // [case, facility, args, text the error must contain]
  const cases = [
    ['huge-width', 'shell:window_create', { ...window_, width: 1e300 }, "'width' for command 'shell:window_create'"],
    ['string-height', 'shell:window_create', { ...window_, height: '200' }, "'height'"],
    ['missing-label', 'shell:window_create', { url: '/', title: 't', width: 1, height: 1 }, "'label'"],
    ['filters-not-list', 'shell:open_dialog', { filters: 'wav' }, "'filters' for command 'shell:open_dialog'"],
    ['filter-extension', 'shell:save_dialog', { filters: [{ name: 'A', extensions: [3] }] }, "'filters[0].extensions[0]'"],
    ['confirm-message', 'shell:confirm', { title: 'x' }, "'message' for command 'shell:confirm'"],
    ['menu-text', 'shell:edit_menu', { undo: 'u'.repeat(500), redo: 'r', canUndo: true, canRedo: true, textField: false }, "'undo'"],
    ['close-label', 'shell:window_close', {}, "'label'"],
    ['link-type', 'shell:open_link', { url: 5 }, "'url'"],
    ['unknown', 'shell:no_such_facility', {}, 'Unknown command: shell:no_such_facility'],
    ['args-array', 'shell:window_exists', [], "'(arguments)'"],
  ];

  async function run() {
    await waitFor(() => bridge(), 10000);
    for (const [name, facility, args, expected] of cases) {
      try {
        await bridge().invoke(facility, args);
        await report('/bad/' + name + '/answered');
      } catch (e) {
        await report((String(e).includes(expected) ? '/ok/' : '/bad/') + name);
      }
    }
    // None of the refused requests left a window or a dialog behind.
    const exists = await bridge().invoke('shell:window_exists', { label: 'probe' });
    await report(exists ? '/bad/window-left' : '/ok/no-window-left');
    await bridge().invoke('shell:window_create', window_);
    const created = await bridge().invoke('shell:window_exists', { label: 'probe' });
    await report(created ? '/ok/good-request-creates' : '/bad/good-request-creates');
    await bridge().invoke('shell:window_close', { label: 'probe' });
    await report('/done');
  }
  run().catch((e) => report('/failed/' + String(e && e.message ? e.message : e).replace(/[^A-Za-z0-9_.-]/g, '_')));
})();
