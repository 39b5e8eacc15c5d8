// Injected into the main window by desktop_edit_menu.sh. Opens a scene with a
// cue, makes two edits (Change Dashboard, then Move Cue), then reports each
// change the native Edit menu brings about as an OSC message; a text field
// checks that the menu runs the field's own undo; last, an opened document
// leaves nothing to undo.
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
    const cueAt = (start) => () => state().doc.lists[0].nodes[0].cues[0].startTimeSeconds === start;
    const cue = { id: 'cue-1', mediaId: 'none', type: 'audio', startTimeSeconds: 0, durationSeconds: 4, trackLayer: 0 };
    const scene = { id: 'scene-1', type: 'audio', name: 'Scene', cues: [cue] };
    state().dispatch(m.actions.replaceDocument, { ...state().doc, lists: [{ id: 'list-1', name: 'List', type: 'ordered', nodes: [scene] }] });
    state().dispatch(m.actions.updateConfig, { name: 'First' });
    state().dispatch(m.actions.moveCue, { sceneId: 'scene-1', cueId: 'cue-1', start: 5 });
    await report('/ready');
    await waitFor(cueAt(0), 20000);
    await report('/undone/accelerator');
    await waitFor(cueAt(5), 20000);
    await report('/redone/accelerator');
    await waitFor(cueAt(0), 20000);
    await report('/undone/menu');
    // The test reads the menu, then presses F8 for the next part.
    await new Promise((resolve) => window.addEventListener('keydown', (ev) => ev.key === 'F8' && resolve()));

    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    await report('/field');
    await waitFor(() => field.value === 'ab', 20000);
    await report('/typed');
    await waitFor(() => field.value !== 'ab', 20000);
    await report('/field-undone/' + state().doc.config.name);
    // Opening a document starts a fresh history: nothing to undo or redo.
    field.blur();
    field.remove();
    state().dispatch(m.actions.replaceDocument, { ...state().doc });
    await report('/fresh');
    await report('/done');
  }
  run().catch(() => report('/failed'));
})();
