import { describe, expect, it } from 'vitest';
import { OSC_ADDRESS_PROBLEMS as P, oscAddressProblem } from './oscAddress';

describe('OSC address check', () => {
  it.each([
    ['/lx/go', null],
    ['/', null],
    ['/cue/1.5/fire_now', null],
    ['', P.empty],
    [undefined, P.empty],
    ['lx/go', P.slash],
    [' /lx', P.slash],
    ['/lx go', P.characters],
    ['/lx\tgo', P.characters],
    ['/lüx', P.characters],
    ['/lx#1', P.reserved],
    ['/a,b', P.reserved],
    ['/lx/*', P.pattern],
    ['/mixer/{1,2}', P.reserved],
    ['/ch/[1-4]', P.pattern],
  ])('%j → %s', (address, problem) => {
    expect(oscAddressProblem(address)).toBe(problem);
  });
});
