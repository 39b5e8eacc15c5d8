import { describe, expect, it } from 'vitest';
import { clampZoom, contentWidth, cueTop, drawnWindow, gridStep, HEADER_WIDTH, pixelsPerSecond, rulerLabels, TIMELINE_STEP, trackHeight, trackRows, visibleWindow, ZOOM_BUTTON_STEP } from './geometry';
import { cue } from '../../test/model';

const texts = (zoom: number, from: number, to: number) => rulerLabels(zoom, from, to).map((l) => l.text);

describe('grid and ruler', () => {
  it.each([
    [1, 1],
    [1.99, 1],
    [2, 0.5],
    [3.49, 0.5],
    [3.5, 0.1],
    [10, 0.1],
    [0.1, 1],
  ])('zoom %s has a grid step of %s s', (zoom, step) => {
    expect(gridStep(zoom)).toBe(step);
  });

  it('labels every second at zoom 1', () => {
    expect(texts(1, 0, 4)).toEqual(['00:00', '00:01', '00:02', '00:03', '00:04']);
  });

  it('labels only multiples of 5 s below zoom 0.5, 10 s below 0.2, while the grid stays at 1 s', () => {
    expect(gridStep(0.4)).toBe(1);
    expect(texts(0.4, 0, 16)).toEqual(['00:00', '00:05', '00:10', '00:15']);
    expect(texts(0.19, 0, 31)).toEqual(['00:00', '00:10', '00:20', '00:30']);
    expect(texts(0.5, 0, 2)).toEqual(['00:00', '00:01', '00:02']);
  });

  it('gives tenths labels between whole seconds when zoomed in', () => {
    expect(texts(3.5, 0, 1)).toEqual(['00:00', '.1', '.2', '.3', '.4', '.5', '.6', '.7', '.8', '.9', '00:01']);
    expect(texts(2, 59, 61)).toEqual(['00:59', '.5', '01:00', '.5', '01:01']);
    expect(rulerLabels(3.5, 0.25, 0.35).map((l) => [l.t, l.minor])).toEqual([[0.3, true]]);
  });

  it('starts at 0 and labels long scenes with minutes past 59', () => {
    expect(texts(1, -5, 0)).toEqual(['00:00']);
    expect(texts(0.1, 3600, 3630)).toEqual(['60:00', '60:10', '60:20', '60:30']);
  });
});

describe('zoom limits', () => {
  it('keeps the zoom between 0.1 and 10 and lands on the grid thresholds exactly', () => {
    let zoom = 1;
    for (let i = 0; i < 5; i++) zoom = clampZoom(zoom + ZOOM_BUTTON_STEP);
    expect(zoom).toBe(2);
    expect(gridStep(zoom)).toBe(0.5);
    expect(clampZoom(0.05)).toBe(0.1);
    expect(clampZoom(12)).toBe(10);
    expect(clampZoom(Number.NaN)).toBe(1);
  });
});

describe('sizes', () => {
  it('makes the content at least 1000 px, else the scene plus 500 px', () => {
    expect(contentWidth(3, 100)).toBe(1000);
    expect(contentWidth(30, 100)).toBe(3500);
  });

  it('sizes tracks by their highest layer', () => {
    const cues = [cue({ type: 'audio', trackLayer: 0 }), cue({ type: 'audio', trackLayer: 2 }), cue({ type: 'dmx', trackLayer: 5 })];
    expect(trackRows(cues, 'audio')).toBe(3);
    expect(trackRows(cues, 'osc')).toBe(1);
    expect(trackHeight(trackRows(cues, 'audio'))).toBe(40 + 70 * 3);
    expect(cueTop(2)).toBe(160);
  });

  it('draws corrupt layers on a sane row', () => {
    const bad = [cue({ type: 'audio', trackLayer: Number.NaN }), cue({ type: 'audio', trackLayer: 1e12 })];
    expect(trackRows(bad, 'audio')).toBe(1000);
    expect(cueTop(-3)).toBe(20);
    expect(cueTop(Number.NaN)).toBe(20);
  });
});

describe('the drawn part of the timeline', () => {
  it.each([
    [1, 1184],
    [0.1, 1184],
    [10, 600],
  ])('at zoom %s and %s px wide it covers the lanes in view for every scroll position of its step', (zoom, client) => {
    const pps = pixelsPerSecond(zoom);
    for (const left of [0, TIMELINE_STEP, 7 * TIMELINE_STEP]) {
      const drawn = drawnWindow(left, client, pps);
      for (const scroll of [left, left + TIMELINE_STEP / 2, left + TIMELINE_STEP - 1]) {
        // The lanes start behind the header column, which covers the first pixels of the view.
        expect(drawn.from).toBeLessThanOrEqual(scroll / pps);
        expect(drawn.to).toBeGreaterThanOrEqual((scroll + client - HEADER_WIDTH) / pps);
        const seen = visibleWindow(scroll, client, pps);
        expect(seen.from).toBeGreaterThanOrEqual(drawn.from);
        expect(seen.to).toBeLessThanOrEqual(drawn.to);
      }
    }
  });

  it('takes a width for a timeline not laid out yet', () => {
    expect(drawnWindow(0, 0, 100).to).toBeGreaterThan(5);
    expect(visibleWindow(0, 0, 100).to).toBeGreaterThan(5);
  });
});
