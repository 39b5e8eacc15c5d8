// The scene editor rendered on a real document store and player, with the
// host's facilities faked: for the views' tests.
import { render } from '@testing-library/react';
import { Profiler } from 'react';
import { vi } from 'vitest';
import { createDocumentStore, createMediaStatus, DeviceDiscovery, EditorPlayer, ManualClock, type ShowDocument } from '../model';
import type { EditorServices } from '../views/editor/editorEnv';
import { SceneEditorView } from '../views/editor/SceneEditor';
import { doc, RecordingSink } from './model';

/** The UI store in memory. */
export function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { data, get: (key: string) => data.get(key) ?? null, set: async (key: string, value: string) => void data.set(key, value) };
}

/** The editor on a real document store and player, with the host's facilities faked. */
export function setup(document: Partial<ShowDocument>, sceneId = 'scene-1', services: Partial<EditorServices> = {}) {
  const documents = createDocumentStore(doc(document));
  const sink = new RecordingSink();
  const clock = new ManualClock();
  const handlers = new Map<string, (p: unknown) => void>();
  const fake: EditorServices = {
    invoke: vi.fn(async () => []),
    listen: ((event: string, handler: (p: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }) as EditorServices['listen'],
    dialogs: { open: vi.fn(async () => null) as never, confirm: vi.fn(async () => true) },
    alert: vi.fn(),
    newId: (() => {
      let n = 0;
      return () => `new-${++n}`;
    })(),
    uiStore: memoryStore(),
    devices: new DeviceDiscovery((cmd, args) => fake.invoke(cmd, args)),
    media: createMediaStatus(),
    ...services,
  };
  const onBack = vi.fn();
  let player: EditorPlayer | null = null;
  const commits = { count: 0 };
  const view = render(
    <Profiler id="editor" onRender={() => commits.count++}>
    <SceneEditorView
      sceneId={sceneId}
      onBack={onBack}
      documents={documents}
      services={fake}
      createPlayer={() => (player = new EditorPlayer({ store: documents, sink: sink.sink, clock }))}
    />
    </Profiler>,
  );
  const cues = () => documents.getState().doc.lists[0]?.nodes[0]?.cues ?? [];
  return { documents, sink, clock, handlers, services: fake, onBack, view, cues, commits, player: () => player! };
}

