// The main window's trigger router: incoming OSC and MIDI messages press the
// dashboard buttons that name them, or, while a button's "Learn" waits, give
// that button its trigger (through a named action, so it can be undone).
import { createStore, type StoreApi } from 'zustand/vanilla';
import { actions, type ButtonTriggerFields } from './actions';
import type { DocumentStore } from './documentStore';
import type { ShowEngine } from './showEngine';
import {
  learnedMidiTrigger,
  learnedOscTrigger,
  midiTriggerText,
  pressedButtons,
  type MidiInputMessage,
  type OscInputMessage,
} from './triggerRules';

export const TRIGGER_TEXTS = {
  noDashboard: 'Trigger ignored: no dashboard is set up',
  pressed: 'pressed',
} as const;

export type LearnKind = 'osc' | 'midi';

export interface LearnState {
  /** The button waiting for its next message, and which kind it waits for; null when none waits. */
  readonly learning: { readonly widgetId: string; readonly kind: LearnKind } | null;
}

export interface TriggerRouterOptions {
  documents: DocumentStore;
  showEngine: Pick<ShowEngine, 'triggerScene'>;
  /** Where what happened is told (the diagnostics console). */
  log?: (line: string) => void;
}

export class TriggerRouter {
  readonly learn: StoreApi<LearnState> = createStore<LearnState>(() => ({ learning: null }));

  constructor(private readonly options: TriggerRouterOptions) {}

  startLearning(widgetId: string, kind: LearnKind): void {
    this.learn.setState({ learning: { widgetId, kind } });
  }

  cancelLearning(): void {
    this.learn.setState({ learning: null });
  }

  /** One incoming OSC message; answers the ids of the buttons it pressed. */
  receiveOsc(message: OscInputMessage): string[] {
    const learning = this.learn.getState().learning;
    if (learning?.kind === 'osc') {
      const address = learnedOscTrigger(message);
      if (address === null) return [];
      this.finishLearning(learning.widgetId, { oscTrigger: address });
      return [];
    }
    return this.press({ osc: message }, message.address);
  }

  receiveMidi(message: MidiInputMessage): string[] {
    const learning = this.learn.getState().learning;
    if (learning?.kind === 'midi') {
      const trigger = learnedMidiTrigger(message);
      if (trigger === null) return [];
      this.finishLearning(learning.widgetId, { midiTrigger: trigger });
      return [];
    }
    if (message.kind === 'program') return [];
    return this.press({ midi: message }, midiTriggerText(message));
  }

  private finishLearning(widgetId: string, fields: Pick<ButtonTriggerFields, 'oscTrigger' | 'midiTrigger'>) {
    this.learn.setState({ learning: null });
    // The button may have gone while it waited.
    if (!this.options.documents.getState().doc.widgets.some((w) => w.id === widgetId)) return;
    this.options.documents.getState().dispatch(actions.setButtonTrigger, { id: widgetId, ...fields });
  }

  private press(input: { osc: OscInputMessage } | { midi: MidiInputMessage }, what: string): string[] {
    const doc = this.options.documents.getState().doc;
    const buttons = pressedButtons(doc.widgets, input);
    if (buttons.length === 0) return [];
    // Never kept for later: a show that is not set up must not start by itself when it is.
    if (!doc.config.isInitialized) {
      this.options.log?.(`${TRIGGER_TEXTS.noDashboard} (${what})`);
      return [];
    }
    for (const b of buttons) {
      if (b.linkedNodeId) this.options.showEngine.triggerScene(b.linkedNodeId);
      this.options.log?.(`${what} ${TRIGGER_TEXTS.pressed} "${b.label}"`);
    }
    return buttons.map((b) => b.id);
  }
}
