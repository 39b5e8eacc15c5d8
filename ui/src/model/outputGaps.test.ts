import { describe, expect, it } from 'vitest';
import { cue, doc } from '../test/model';
import { defaultDocument } from './defaults';
import { outputGaps } from './outputGaps';
import type { ShowDocument } from './records';

const base = defaultDocument();
const patched = (parts: Partial<ShowDocument>) => doc({ ...parts });
const audio = cue({ type: 'audio', mediaId: 'a' });
const dmx = cue({ type: 'dmx', mediaId: 'd' });
const osc = cue({ type: 'osc', mediaId: 'o' });

describe('why a scene would play in silence', () => {
  it.each([
    ['a new project with every kind of cue', doc(), [audio, dmx, osc], ['audio', 'dmx']],
    ['no cues: nothing to say', doc(), [], []],
    ['disabled cues play nothing anyway', doc(), [{ ...audio, isEnabled: false }], []],
    ['the master output patched', patched({ audioConfig: { ...base.audioConfig, masterOutput: 'audio-out-0' } }), [audio], []],
    ['the audio framework patched', patched({ patches: { ...base.patches, audio: 'audio-out-1' } }), [audio], []],
    ['a USB DMX output', patched({ lightingConfig: { ...base.lightingConfig, output: 'serial-/dev/ttyUSB0' } }), [dmx], []],
    ['Art-Net without an interface', patched({ lightingConfig: { ...base.lightingConfig, output: 'artnet' } }), [dmx], ['dmxNetwork']],
    ['Art-Net on an interface', patched({ lightingConfig: { ...base.lightingConfig, output: 'artnet', outputNetwork: { interface: 'eth0' } } }), [dmx], []],
    ['an OSC host of blanks', patched({ oscConfig: { ...base.oscConfig, host: '  ' } }), [osc], ['osc']],
  ] as const)('%s', (_name, d, cues, gaps) => {
    expect(outputGaps(d, cues)).toEqual(gaps);
  });
});
