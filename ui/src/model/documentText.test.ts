// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { audioItem, cue, doc, dmxSequence, dmxStatic, list, oscItem, readFixture, scene } from '../test/model';
import { defaultDocument } from './defaults';
import { applyDocumentText, DocumentError, getFullProjectStr, UNSUPPORTED_VERSION } from './documentText';
import type { ShowDocument } from './records';
import { seconds } from './units';

const fixtureText = readFixture('every-record.orbld');
const NOW = new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6));
const withoutTimestamp = (text: string) => text.replace(/^ {2}"timestamp": "[^"]*",$/m, '  "timestamp": "-",');

const NEW_PROJECT_TEXT = `{
  "version": "1.0.0",
  "timestamp": "2025-01-02T03:04:05.006Z",
  "config": {
    "name": "dashboard-1",
    "size": "16:9",
    "isInitialized": false
  },
  "patches": {
    "audio": null,
    "video": null,
    "dmx": null,
    "osc": null,
    "midi": null
  },
  "audioConfig": {
    "inputs": [],
    "masterOutput": null,
    "auxOutputs": []
  },
  "lightingConfig": {
    "inputs": [
      null,
      null
    ],
    "output": null,
    "emptyTimelineBehavior": "blackout",
    "blackoutFadeTime": 0
  },
  "oscConfig": {
    "connectionType": "UDP",
    "host": "127.0.0.1",
    "sendPort": 8000,
    "receivePort": 9000
  },
  "widgets": [],
  "lists": [],
  "mediaLibrary": [],
  "enabledCapabilities": [],
  "snappingConfig": {
    "time": true,
    "same": true,
    "others": true,
    "playhead": true,
    "dashboardGrid": true,
    "dashboardOthers": true,
    "dashboardBorders": true
  }
}`;

/** The fixture's parsed JSON with `change` applied, as text. */
function variant(change: (json: Record<string, any>) => void): string {
  const json = JSON.parse(fixtureText);
  change(json);
  return JSON.stringify(json);
}

describe('writing the document text', () => {
  it('writes a new project exactly', () => {
    expect(getFullProjectStr(defaultDocument(), NOW)).toBe(NEW_PROJECT_TEXT);
  });

  it('leaves absent members out and writes null as null', () => {
    const s = scene([cue({ mediaId: 'x', settings: undefined })]);
    const text = getFullProjectStr(doc({ lists: [list([s])], mediaLibrary: [dmxStatic({ 0: 1 }), dmxSequence([[0, { 0: 1 }]])] }), NOW);
    const json = JSON.parse(text);
    expect(Object.keys(json.lists[0].nodes[0].cues[0])).not.toContain('settings');
    expect(json.mediaLibrary[0]).not.toHaveProperty('dmxSequenceData');
    expect(json.mediaLibrary[1]).not.toHaveProperty('dmxStaticValues');
    expect(json.patches.audio).toBeNull();
  });
});

describe('the hand-written project file', () => {
  it('opens and saves back with the same text apart from the timestamp', () => {
    const opened = applyDocumentText(defaultDocument(), fixtureText);
    const saved = getFullProjectStr(opened, NOW);
    expect(saved).not.toBe(fixtureText);
    expect(withoutTimestamp(saved)).toBe(withoutTimestamp(fixtureText));
  });

  it('keeps every member of every record', () => {
    const json = JSON.parse(fixtureText);
    const opened = applyDocumentText(defaultDocument(), fixtureText);
    for (const part of ['config', 'patches', 'audioConfig', 'lightingConfig', 'oscConfig', 'widgets', 'lists', 'mediaLibrary', 'enabledCapabilities', 'snappingConfig'] as const)
      expect(opened[part], part).toEqual(json[part]);
  });

  it('reads a document built in memory back to the same records', () => {
    const song = audioItem({ waveform: [0, 0.5, 1], name: 'Intro' });
    const live = { id: 'audio-in-1', name: 'Mic', type: 'live_input', path: 'audio-in-1' } as const;
    const s = scene(
      [
        cue({ mediaId: song.id, mediaOffsetSeconds: seconds(0.5), isEnabled: false, settings: { volume: 150, pan: 100, comp_enabled: true, fade_in: -2, fade_out: 1e6, fade_curve: 'cosine' } }),
        cue({ mediaId: live.id, start: 1, trackLayer: 2 }),
      ],
      { isLooping: true, durationMode: 'manual', manualDurationSeconds: seconds(12) },
    );
    const original: ShowDocument = doc({
      lists: [list([s], { type: 'unordered' })],
      mediaLibrary: [song, live, oscItem('/a', [{ type: 'float', value: 0.5 }])],
      widgets: [{ id: 'w', type: 'button', x: 1 as never, y: 2 as never, width: 3 as never, linkedNodeId: s.id, label: 'Go', color: 'cyan' }],
      enabledCapabilities: ['osc', 'audio'],
      audioConfig: { inputs: [], masterOutput: null, auxOutputs: [], stopFadeSeconds: 1.5 },
    });
    expect(applyDocumentText(defaultDocument(), getFullProjectStr(original))).toEqual(original);
  });
});

describe('applying a document text', () => {
  const current: ShowDocument = doc({
    lists: [list([scene()])],
    widgets: [{ id: 'w', type: 'button', x: 0 as never, y: 0 as never, linkedNodeId: null, label: '', color: 'zinc' }],
    mediaLibrary: [audioItem()],
    lightingConfig: { inputs: ['dmx-loop-1'], output: 'dmx-sim-1', emptyTimelineBehavior: 'last_value', blackoutFadeTime: seconds(3) },
    config: { name: 'Stage', size: '9:16', isInitialized: true },
    snappingConfig: { time: false },
  });
  const minimal = (extra: Record<string, unknown> = {}) => JSON.stringify({ version: '1.0.0', ...extra });

  it.each([['1.0.1'], ['1.0'], ['2.0.0'], [1], [null]])('refuses version %j', (version) => {
    expect(() => applyDocumentText(current, minimal({ version }))).toThrowError(new Error(UNSUPPORTED_VERSION));
  });

  it.each([['no version', '{}'], ['an array', '[]'], ['null', 'null'], ['a text', '"1.0.0"']])('refuses %s as another version', (_n, text) => {
    expect(() => applyDocumentText(current, text)).toThrowError(UNSUPPORTED_VERSION);
  });

  it('checks the version before anything else', () => {
    expect(() => applyDocumentText(current, JSON.stringify({ version: '9', lists: 'garbage' }))).toThrowError(UNSUPPORTED_VERSION);
  });

  it('gives a lighting record without the empty-timeline keys "blackout" and 0, keeping the current inputs and output', () => {
    const next = applyDocumentText(current, minimal({ lightingConfig: {} }));
    expect(next.lightingConfig).toEqual({ inputs: ['dmx-loop-1'], output: 'dmx-sim-1', emptyTimelineBehavior: 'blackout', blackoutFadeTime: 0 });
    expect(applyDocumentText(current, minimal({ lightingConfig: { blackoutFadeTime: 2, output: null } })).lightingConfig).toEqual({
      inputs: ['dmx-loop-1'],
      output: null,
      emptyTimelineBehavior: 'blackout',
      blackoutFadeTime: 2,
    });
  });

  it('keeps the lists when the text has none, and empties buttons and media', () => {
    const next = applyDocumentText(current, minimal());
    expect(next.lists).toBe(current.lists);
    expect(next.widgets).toEqual([]);
    expect(next.mediaLibrary).toEqual([]);
    expect(next.lightingConfig).toBe(current.lightingConfig);
    expect(next.patches).toBe(current.patches);
  });

  it('merges config and snapping into the current ones and replaces the rest', () => {
    const next = applyDocumentText(
      current,
      minimal({ config: { name: 'Tour' }, snappingConfig: { same: false }, patches: { dmx: 'dmx-sim-1' }, enabledCapabilities: ['osc', 'dmx', 'osc'] }),
    );
    expect(next.config).toEqual({ name: 'Tour', size: '9:16', isInitialized: true });
    expect(next.snappingConfig).toEqual({ time: false, same: false });
    expect(next.patches).toEqual({ audio: null, video: null, dmx: 'dmx-sim-1', osc: null, midi: null });
    expect(next.enabledCapabilities).toEqual(['osc', 'dmx']);
  });

  it('ignores other keys and does not write them back', () => {
    const text = variant((j) => {
      j.extra = { a: 1 };
      j.lists[0].nodes[0].cues[0].color = 'red';
      j.mediaLibrary[0].bpm = 120;
    });
    const saved = getFullProjectStr(applyDocumentText(defaultDocument(), text));
    expect(saved).not.toMatch(/"extra"|"color": "red"|"bpm"/);
  });

  it('counts a null optional member as absent', () => {
    const text = variant((j) => {
      j.lists[0].nodes[0].cues[1].mediaOffsetSeconds = null;
      j.lists[0].nodes[0].isLooping = null;
    });
    const next = applyDocumentText(defaultDocument(), text);
    expect(next.lists[0].nodes[0].cues[1]).not.toHaveProperty('mediaOffsetSeconds');
    expect(next.lists[0].nodes[0]).not.toHaveProperty('isLooping');
  });

  it('keeps odd button geometry of old files as it is (the dashboard draws it within reach)', () => {
    const text = variant((j) => {
      j.widgets[0].x = 1e9;
      j.widgets[0].y = -250;
      delete j.widgets[1].x;
      delete j.widgets[1].y;
      delete j.widgets[1].width;
    });
    const next = applyDocumentText(defaultDocument(), text);
    expect(next.widgets[0]).toMatchObject({ x: 1e9, y: -250 });
    expect(next.widgets[1]).not.toHaveProperty('x');
    expect(next.widgets[1]).not.toHaveProperty('width');
    const again = JSON.parse(getFullProjectStr(next));
    expect(again.widgets[0]).toMatchObject({ x: 1e9, y: -250 });
    expect(again.widgets[1]).not.toHaveProperty('x');
  });
});

describe('refusing documents it cannot use', () => {
  const cases: [string, (j: Record<string, any>) => void, string][] = [
    ['a cue start that is a text', (j) => (j.lists[0].nodes[0].cues[0].startTimeSeconds = '5'), 'lists[0].nodes[0].cues[0].startTimeSeconds must be a number'],
    ['a cue start of 1e400', (j) => (j.lists[0].nodes[0].cues[0].startTimeSeconds = 'INF'), 'startTimeSeconds must be a number'],
    ['an absurd duration', (j) => (j.lists[0].nodes[0].cues[0].durationSeconds = 1e12), 'durationSeconds must lie between'],
    ['a negative duration', (j) => (j.lists[0].nodes[0].cues[0].durationSeconds = -1), 'durationSeconds must lie between'],
    ['a fractional layer', (j) => (j.lists[0].nodes[0].cues[0].trackLayer = 2.5), 'trackLayer must be a whole number'],
    ['an absurd layer', (j) => (j.lists[0].nodes[0].cues[0].trackLayer = 1e9), 'trackLayer must lie between'],
    ['an unknown cue type', (j) => (j.lists[0].nodes[0].cues[0].type = 'video'), 'cues[0].type must be one of'],
    ['a cue without id', (j) => delete j.lists[0].nodes[0].cues[0].id, 'cues[0].id must be a text'],
    ['cues that are an object', (j) => (j.lists[0].nodes[0].cues = {}), 'nodes[0].cues must be an array'],
    ['a volume of 1000', (j) => (j.lists[0].nodes[0].cues[0].settings.volume = 1000), 'settings.volume must lie between 0 and 200'],
    ['a pan of -101', (j) => (j.lists[0].nodes[0].cues[0].settings.pan = -101), 'settings.pan must lie between'],
    ['an equaliser band without freq', (j) => delete j.lists[0].nodes[0].cues[0].settings.eq.mid.freq, 'settings.eq.mid.freq must be a number'],
    ['a gate without hold', (j) => delete j.lists[0].nodes[0].cues[0].settings.gate.hold, 'settings.gate.hold must be a number'],
    ['a fade-in that is a text', (j) => (j.lists[0].nodes[0].cues[0].settings.fade_in = '2'), 'cues[0].settings.fade_in must be a number'],
    ['a fade curve that is a number', (j) => (j.lists[0].nodes[0].cues[0].settings.fade_curve = 1), 'cues[0].settings.fade_curve must be a text'],
    ['a stop fade that is a text', (j) => (j.audioConfig = { stopFadeSeconds: 'long' }), 'audioConfig.stopFadeSeconds must be a number'],
    ['a DMX level of 256', (j) => (j.mediaLibrary[2].dmxStaticValues['0'] = 256), 'dmxStaticValues["0"] must be a level'],
    ['a DMX channel 512', (j) => (j.mediaLibrary[2].dmxStaticValues['512'] = 1), 'not a channel 0 to 511'],
    ['a DMX channel name', (j) => (j.mediaLibrary[3].dmxSequenceData[1].vals.dimmer = 1), 'not a channel 0 to 511'],
    ['frames out of order', (j) => (j.mediaLibrary[3].dmxSequenceData[2].timeMs = 1), 'dmxSequenceData[2].timeMs is earlier'],
    ['a waveform with a text', (j) => (j.mediaLibrary[0].waveform[3] = 'x'), 'mediaLibrary[0].waveform[3] must be a number'],
    ['an OSC argument of type bool', (j) => (j.mediaLibrary[5].oscMessageData.args[3].type = 'bool'), 'args[3].type must be one of'],
    ['an OSC argument that is an object', (j) => (j.mediaLibrary[5].oscMessageData.args[0].value = {}), 'args[0].value must be'],
    ['an unknown media type', (j) => (j.mediaLibrary[0].type = 'video'), 'mediaLibrary[0].type must be one of'],
    ['17 DMX inputs', (j) => (j.lightingConfig.inputs = Array(17).fill(null)), 'lightingConfig.inputs holds more than 16'],
    ['9 aux outputs', (j) => (j.audioConfig.auxOutputs = Array(9).fill(null)), 'auxOutputs holds more than 8'],
    ['a device id that is a number', (j) => (j.patches.dmx = 5), 'patches.dmx must be a text'],
    ['a canvas size of 21:9', (j) => (j.config.size = '21:9'), 'config.size must be one of'],
    ['a widget colour pink', (j) => (j.widgets[0].color = 'pink'), 'widgets[0].color must be one of'],
    ['a widget at x "far"', (j) => (j.widgets[1].x = 'far'), 'widgets[1].x must be a number'],
    ['a repeated scene id across lists', (j) => (j.lists[1].nodes[0].id = j.lists[0].nodes[0].id), 'lists[1].nodes[0].id repeats'],
    ['a repeated media id', (j) => (j.mediaLibrary[1].id = j.mediaLibrary[0].id), 'mediaLibrary[1].id repeats'],
    ['an unknown framework', (j) => (j.enabledCapabilities = ['audio', 'lasers']), 'enabledCapabilities[1] must be one of'],
    ['a send port that is a text', (j) => (j.oscConfig.sendPort = '8000'), 'oscConfig.sendPort must be a number'],
    ['lists that are a text', (j) => (j.lists = 'none'), 'lists must be an array'],
    ['a snapping flag that is 1', (j) => (j.snappingConfig.time = 1), 'snappingConfig.time must be true or false'],
  ];

  it.each(cases)('refuses %s, naming the member', (_name, change, message) => {
    let text = variant(change);
    text = text.replace('"INF"', '1e400');
    const run = () => applyDocumentText(defaultDocument(), text);
    expect(run).toThrowError(DocumentError);
    expect(run).toThrowError(message);
  });

  it('refuses a text beyond the size limit before parsing it', () => {
    expect(() => applyDocumentText(defaultDocument(), fixtureText, 1000)).toThrowError(/too large/);
  });

  it('fails on text that is not JSON with a SyntaxError', () => {
    expect(() => applyDocumentText(defaultDocument(), '{"version": "1.0.0",')).toThrowError(SyntaxError);
  });

  it('throws nothing but errors for randomly damaged documents, and what it accepts can be written', () => {
    // A small deterministic fuzzer: replace one value somewhere in the fixture by something of another kind.
    let seed = 12345;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const junk = [null, true, -1, 0, 1e308, -1e308, 2.5, '', 'x', '0', [], {}, [null], { '0': -5 }, '1.0.0', 511, 512];
    const paths: (string | number)[][] = [];
    const walk = (v: unknown, path: (string | number)[]) => {
      paths.push(path);
      if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) walk(x, [...path, Array.isArray(v) ? Number(k) : k]);
    };
    walk(JSON.parse(fixtureText), []);
    let accepted = 0;
    for (let i = 0; i < 600; i++) {
      const json = JSON.parse(fixtureText);
      const path = paths[1 + rand(paths.length - 1)];
      let target = json;
      for (const key of path.slice(0, -1)) target = target[key];
      const value = junk[rand(junk.length)];
      if (rand(4) === 0) delete target[path[path.length - 1]];
      else target[path[path.length - 1]] = value;
      let next: ShowDocument | undefined;
      try {
        next = applyDocumentText(defaultDocument(), JSON.stringify(json));
      } catch (err) {
        expect(err).toBeInstanceOf(Error);
        continue;
      }
      accepted++;
      expect(() => getFullProjectStr(next!)).not.toThrow();
    }
    expect(accepted).toBeGreaterThan(0);
  });
});
