// Injected into the main window by desktop_file_drop.sh. Reports to the test's
// OSC receiver what the page sees of drags: the shell's file-drop event, any
// drag of files that reached the page itself, and a drag inside the page.
// It also opens a second window, whose drops must not reach this one.
(function () {
  // The script is injected into every window; this one drives the main window only.
  if (window.__ORBELUNE_WINDOW_LABEL__ !== 'main') return;
  const port = Number('__OSC_PORT__');
  const bridge = () => window.__orbeluneBridge;
  const report = (address, values = []) =>
    bridge().invoke('send_osc_message', {
      host: '127.0.0.1', port, address, args: values.map((v) => ({ type: 'string', value: String(v) })),
    });
  const waitFor = (pred, ms) =>
    new Promise((resolve, reject) => {
      const start = Date.now();
      const tick = () => (pred() ? resolve() : Date.now() - start > ms ? reject(new Error('timeout')) : setTimeout(tick, 50));
      tick();
    });

  // A drag of files that reaches the page means the web view handled it itself.
  let fileDrops = 0;
  let pageFileDragEvents = 0;
  for (const type of ['dragenter', 'dragover', 'drop']) {
    window.addEventListener(type, (e) => {
      const types = Array.from((e.dataTransfer && e.dataTransfer.types) || []);
      if (types.includes('Files') || types.includes('text/uri-list')) pageFileDragEvents++;
    }, true);
  }

  // An HTML drag and drop inside the page, as the UI's own drags would be.
  const box = (text, left) => {
    const d = document.createElement('div');
    d.textContent = text;
    Object.assign(d.style, {
      position: 'fixed', left: left + 'px', top: '100px', width: '160px', height: '150px',
      zIndex: '2147483647', background: '#446', color: '#fff',
    });
    document.body.appendChild(d);
    return d;
  };

  async function run() {
    await waitFor(() => bridge() && document.body, 20000);
    const source = box('page drag source', 40);
    source.draggable = true;
    source.addEventListener('dragstart', (e) => e.dataTransfer.setData('text/plain', 'page-item'));
    const target = box('page drop target', 400);
    target.addEventListener('dragover', (e) => e.preventDefault());
    target.addEventListener('drop', (e) => {
      e.preventDefault();
      report('/page_drop', [e.dataTransfer.getData('text/plain'), fileDrops, pageFileDragEvents, location.href]);
    });

    bridge().listen('shell:file_drop', (p) => {
      fileDrops++;
      report('/file_drop', p.paths);
    });
    await bridge().invoke('shell:window_create', {
      label: 'drop-second', url: '/?window=play-show', title: 'Second window', width: 300, height: 150, center: true,
    });
    await report('/ready');
  }
  run().catch((e) => report('/failed/' + String(e && e.message ? e.message : e).replace(/[^A-Za-z0-9_.-]/g, '_')));
})();
