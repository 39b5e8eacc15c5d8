import { describe, expect, it, vi } from 'vitest';
import { actions } from './actions';
import { defaultDocument } from './defaults';
import { applyDocumentText, getFullProjectStr } from './documentText';
import { createDocumentStore } from './documentStore';
import type { MidiTrigger, ShowDocument, Widget } from './records';
import { learnedMidiTrigger, midiTriggerHit, oscTriggerHit, pressedButtons, readMidiInput, readOscInput, type MidiInputMessage, type OscInputMessage } from './triggerRules';
import { TRIGGER_TEXTS, TriggerRouter } from './triggers';
import { canvasPercent } from './units';

const button = (id: string, fields: Partial<Widget> = {}): Widget => ({
  id,
  type: 'button',
  x: canvasPercent(0),
  y: canvasPercent(0),
  linkedNodeId: `scene-${id}`,
  label: id,
  color: 'zinc',
  ...fields,
});
const osc = (address: string): OscInputMessage => ({ address, args: [], sender: '127.0.0.1:5000' });
const midi = (kind: MidiInputMessage['kind'], channel: number, number: number, value = 100): MidiInputMessage => ({
  deviceId: 'midi-in:pad',
  device: 'pad',
  kind,
  channel,
  number,
  value,
});
const note = (channel: number, number: number): MidiTrigger => ({ kind: 'note', channel, number });

describe('trigger matching', () => {
  it.each([
    ['/go', '/go', true],
    ['/go', '/Go', false],
    ['/go', '/go/', false],
    ['/go', '/go2', false],
  ])('OSC trigger %s, message %s → %s', (trigger, address, hit) => {
    expect(oscTriggerHit(button('a', { oscTrigger: trigger }), osc(address))).toBe(hit);
  });

  it('a button without a trigger is hit by nothing', () => {
    expect(oscTriggerHit(button('a'), osc('/go'))).toBe(false);
    expect(midiTriggerHit(button('a'), midi('note', 1, 60))).toBe(false);
  });

  it.each<[string, MidiTrigger, MidiInputMessage, boolean]>([
    ['same note and channel', note(1, 60), midi('note', 1, 60), true],
    ['another channel', note(1, 60), midi('note', 2, 60), false],
    ['another note', note(1, 60), midi('note', 1, 61), false],
    ['a controller with the note number', note(1, 60), midi('cc', 1, 60), false],
    ['a controller going up', { kind: 'cc', channel: 3, number: 7 }, midi('cc', 3, 7, 127), true],
    ['a controller released (0)', { kind: 'cc', channel: 3, number: 7 }, midi('cc', 3, 7, 0), false],
    ['a program change', note(1, 5), midi('program', 1, 5, 0), false],
  ])('MIDI: %s', (_name, trigger, message, hit) => {
    expect(midiTriggerHit(button('a', { midiTrigger: trigger }), message)).toBe(hit);
  });

  it('presses every matching button that starts a scene, in document order', () => {
    const widgets = [
      button('a', { oscTrigger: '/go' }),
      button('b', { oscTrigger: '/go', linkedNodeId: null }),
      button('c', { oscTrigger: '/other' }),
      button('d', { oscTrigger: '/go', midiTrigger: note(1, 60) }),
    ];
    expect(pressedButtons(widgets, { osc: osc('/go') }).map((w) => w.id)).toEqual(['a', 'd']);
    expect(pressedButtons(widgets, { midi: midi('note', 1, 60) }).map((w) => w.id)).toEqual(['d']);
  });

  it('reads only well-formed event payloads', () => {
    expect(readOscInput({ address: '/a', args: [{ type: 'int', value: 1 }], sender: 'x' })).toEqual({
      address: '/a',
      args: [{ type: 'int', value: 1 }],
      sender: 'x',
    });
    expect(readOscInput({ address: 5, args: [] })).toBeNull();
    expect(readOscInput(null)).toBeNull();
    expect(readMidiInput({ kind: 'note', channel: 16, number: 127, value: 1 })?.channel).toBe(16);
    for (const bad of [
      { kind: 'note', channel: 0, number: 1, value: 1 },
      { kind: 'note', channel: 17, number: 1, value: 1 },
      { kind: 'note', channel: 1, number: 128, value: 1 },
      { kind: 'pitch', channel: 1, number: 1, value: 1 },
      { kind: 'cc', channel: 1.5, number: 1, value: 1 },
    ])
      expect(readMidiInput(bad)).toBeNull();
  });

  it('learns notes and raised controllers, never releases or program changes', () => {
    expect(learnedMidiTrigger(midi('note', 2, 64))).toEqual(note(2, 64));
    expect(learnedMidiTrigger(midi('cc', 1, 7, 90))).toEqual({ kind: 'cc', channel: 1, number: 7 });
    expect(learnedMidiTrigger(midi('cc', 1, 7, 0))).toBeNull();
    expect(learnedMidiTrigger(midi('program', 1, 7, 0))).toBeNull();
  });
});

function setup(doc: Partial<ShowDocument> = {}) {
  const documents = createDocumentStore({ ...defaultDocument(), config: { ...defaultDocument().config, isInitialized: true }, ...doc });
  const triggerScene = vi.fn(() => 'run');
  const log = vi.fn();
  const router = new TriggerRouter({ documents, showEngine: { triggerScene }, log });
  return { documents, triggerScene, log, router };
}

describe('the trigger router', () => {
  it('starts the linked scene of each button a message names, and nothing for other messages', () => {
    const { router, triggerScene } = setup({ widgets: [button('a', { oscTrigger: '/go', midiTrigger: note(1, 60) })] });
    expect(router.receiveOsc(osc('/go'))).toEqual(['a']);
    expect(router.receiveMidi(midi('note', 1, 60))).toEqual(['a']);
    expect(router.receiveOsc(osc('/stop'))).toEqual([]);
    expect(triggerScene.mock.calls).toEqual([['scene-a'], ['scene-a']]);
  });

  it('ignores and logs a trigger while no dashboard is set up, and never plays it later', () => {
    const { router, triggerScene, log, documents } = setup({ widgets: [button('a', { oscTrigger: '/go' })] });
    documents.getState().dispatch(actions.updateConfig, { isInitialized: false });
    expect(router.receiveOsc(osc('/go'))).toEqual([]);
    expect(log).toHaveBeenCalledWith(expect.stringContaining(TRIGGER_TEXTS.noDashboard));
    documents.getState().dispatch(actions.updateConfig, { isInitialized: true });
    expect(triggerScene).not.toHaveBeenCalled();
  });

  it('learns the next OSC address into the button, as one undoable step, and presses nothing meanwhile', () => {
    const { router, triggerScene, documents } = setup({ widgets: [button('a', { oscTrigger: '/old' }), button('b', { oscTrigger: '/new' })] });
    router.startLearning('a', 'osc');
    // A MIDI message does not end an OSC learn.
    router.receiveMidi(midi('note', 1, 60));
    expect(router.learn.getState().learning).not.toBeNull();
    expect(router.receiveOsc(osc('/new'))).toEqual([]);
    expect(triggerScene).not.toHaveBeenCalled();
    expect(router.learn.getState().learning).toBeNull();
    expect(documents.getState().doc.widgets[0].oscTrigger).toBe('/new');
    documents.getState().undo();
    expect(documents.getState().doc.widgets[0].oscTrigger).toBe('/old');
    // Learning is over: the next message presses buttons again.
    expect(router.receiveOsc(osc('/old'))).toEqual(['a']);
  });

  it('learns a MIDI trigger, skipping a controller release, and keeps waiting until one comes', () => {
    const { router, documents } = setup({ widgets: [button('a')] });
    router.startLearning('a', 'midi');
    router.receiveMidi(midi('cc', 4, 20, 0));
    expect(documents.getState().doc.widgets[0].midiTrigger).toBeUndefined();
    router.receiveMidi(midi('cc', 4, 20, 127));
    expect(documents.getState().doc.widgets[0].midiTrigger).toEqual({ kind: 'cc', channel: 4, number: 20 });
  });

  it('drops a learn whose button was removed meanwhile; cancelling learns nothing', () => {
    const { router, documents } = setup({ widgets: [button('a'), button('b')] });
    router.startLearning('a', 'osc');
    documents.getState().dispatch(actions.removeWidget, { id: 'a' });
    router.receiveOsc(osc('/x'));
    expect(documents.getState().doc.widgets.map((w) => w.oscTrigger)).toEqual([undefined]);
    router.startLearning('b', 'osc');
    router.cancelLearning();
    router.receiveOsc(osc('/y'));
    expect(documents.getState().doc.widgets[0].oscTrigger).toBeUndefined();
  });
});

describe('triggers in the document text', () => {
  const withTriggers = (): ShowDocument => ({
    ...defaultDocument(),
    oscConfig: { ...defaultDocument().oscConfig, inputPort: 9001, inputAddress: '127.0.0.1' },
    widgets: [button('a', { oscTrigger: '/go', midiTrigger: { kind: 'cc', channel: 16, number: 0 } }), button('b')],
  });
  const read = (text: string) => applyDocumentText(defaultDocument(), text);

  it('writes and reads them back; an old file without them reads as before', () => {
    const doc = withTriggers();
    expect(read(getFullProjectStr(doc))).toEqual(doc);
    const plain = defaultDocument();
    const text = getFullProjectStr(plain);
    expect(text).not.toContain('inputPort');
    expect(text).not.toContain('Trigger');
    expect(read(text)).toEqual(plain);
  });

  it.each([
    ['an address without a slash', (w: Record<string, unknown>) => (w.oscTrigger = 'go'), 'widgets[0].oscTrigger'],
    ['an address with a space', (w: Record<string, unknown>) => (w.oscTrigger = '/a b'), 'widgets[0].oscTrigger'],
    ['an address that is a number', (w: Record<string, unknown>) => (w.oscTrigger = 5), 'widgets[0].oscTrigger'],
    ['channel 0', (w: Record<string, unknown>) => (w.midiTrigger = { kind: 'note', channel: 0, number: 1 }), 'widgets[0].midiTrigger.channel'],
    ['number 128', (w: Record<string, unknown>) => (w.midiTrigger = { kind: 'note', channel: 1, number: 128 }), 'widgets[0].midiTrigger.number'],
    ['an unknown kind', (w: Record<string, unknown>) => (w.midiTrigger = { kind: 'pitch', channel: 1, number: 1 }), 'widgets[0].midiTrigger.kind'],
    ['a MIDI trigger that is a text', (w: Record<string, unknown>) => (w.midiTrigger = 'note 60'), 'widgets[0].midiTrigger'],
  ])('refuses %s, naming the member', (_name, spoil, member) => {
    const parsed = JSON.parse(getFullProjectStr(withTriggers()));
    spoil(parsed.widgets[0]);
    expect(() => read(JSON.stringify(parsed))).toThrow(member);
  });

  it.each([0, 65536, 80.5, '9000'])('refuses the input port %s', (port) => {
    const parsed = JSON.parse(getFullProjectStr(withTriggers()));
    parsed.oscConfig.inputPort = port;
    expect(() => read(JSON.stringify(parsed))).toThrow('oscConfig.inputPort');
  });

  it.each(['localhost', '10.0.0', '10.0.0.256', '010.0.0.1', ' 10.0.0.1', 7])('refuses the input address %s', (address) => {
    const parsed = JSON.parse(getFullProjectStr(withTriggers()));
    parsed.oscConfig.inputAddress = address;
    expect(() => read(JSON.stringify(parsed))).toThrow('oscConfig.inputAddress');
  });
});
