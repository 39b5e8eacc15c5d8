// The window model for view tests: started once per test file with a host
// that answers nothing; each test starts from the default document.
import { actions, defaultDocument, ManualClock, startWindowModel, type WindowModel } from '../model';

export function testWindowModel(): WindowModel {
  const model = startWindowModel('main', {
    invoke: async () => null as never,
    dialogs: { open: async () => null, save: async () => null, choose: async () => null },
    alert: () => {},
    uiStore: { get: () => null, set: async () => {} },
    clock: new ManualClock(),
  });
  model.documents.getState().dispatch(actions.replaceDocument, defaultDocument());
  model.documents.getState().setActiveScene(null);
  return model;
}
