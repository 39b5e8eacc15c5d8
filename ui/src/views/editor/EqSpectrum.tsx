// The live spectrum behind the equaliser graph: this cue's "fft_data" bars on
// a canvas, drawn outside React so ~43 events a second re-render nothing.
// Bars glide to new heights over 75 ms and vanish at once when playing stops.
import { useEffect, useRef } from 'react';
import { barHeight, GRAPH_H, SPECTRUM_BANDS, spectrumFor } from '../../model';
import { useEditor } from './editorEnv';

export const FFT_EVENT = 'fft_data';
const GLIDE_MS = 75;
const BAR_COLOR = 'rgba(52, 211, 153, 0.22)';

class SpectrumPainter {
  private from = new Float32Array(SPECTRUM_BANDS);
  private to = new Float32Array(SPECTRUM_BANDS);
  private shown = new Float32Array(SPECTRUM_BANDS);
  private startedAt = 0;
  private frame = 0;
  // The box's size, kept by a resize observer: reading it while painting would force a layout in the frame.
  private width = 0;
  private height = 0;
  private readonly sizes: ResizeObserver | null;

  constructor(private readonly canvas: HTMLCanvasElement) {
    this.sizes =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(([entry]) => {
            this.width = entry.contentRect.width;
            this.height = entry.contentRect.height;
            this.paint();
          });
    this.sizes?.observe(canvas);
  }

  /** New heights (units of the 120-high graph); the bars glide there. */
  target(values: Float32Array): void {
    this.from.set(this.shown);
    let bars = 0;
    for (let i = 0; i < SPECTRUM_BANDS; i++) {
      this.to[i] = barHeight(values[i]);
      if (this.to[i] > 0) bars++;
    }
    // How many bars are heading up, for tests and the curious.
    this.canvas.dataset.bars = String(bars);
    this.startedAt = performance.now();
    if (!this.frame) this.frame = requestAnimationFrame(this.step);
  }

  clear(): void {
    this.stop();
    this.from.fill(0);
    this.to.fill(0);
    this.shown.fill(0);
    this.canvas.dataset.bars = '0';
    this.paint();
  }

  stop(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
  }

  dispose(): void {
    this.stop();
    this.sizes?.disconnect();
  }

  private step = (now: number) => {
    const t = Math.min(1, Math.max(0, (now - this.startedAt) / GLIDE_MS));
    for (let i = 0; i < SPECTRUM_BANDS; i++) this.shown[i] = this.from[i] + (this.to[i] - this.from[i]) * t;
    this.paint();
    this.frame = t < 1 ? requestAnimationFrame(this.step) : 0;
  };

  private paint(): void {
    const c = this.canvas;
    const w = this.width;
    const h = this.height;
    if (w === 0 || h === 0) return; // not laid out (hidden)
    const ratio = window.devicePixelRatio || 1;
    if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
    }
    const g = c.getContext('2d');
    if (!g) return;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, c.width, c.height);
    // The graph's 280 × 120 units, stretched to the box like the curve.
    g.scale((w * ratio) / SPECTRUM_BANDS, (h * ratio) / GRAPH_H);
    g.fillStyle = BAR_COLOR;
    // Each bar one unit of 280 narrower than its slot: 1 - 64/280 of a slot. One path, one fill.
    const width = 1 - SPECTRUM_BANDS / 280;
    g.beginPath();
    for (let i = 0; i < SPECTRUM_BANDS; i++) {
      const bar = this.shown[i];
      if (bar > 0) g.rect(i, GRAPH_H - bar, width, bar);
    }
    g.fill();
  }
}

export function EqSpectrum({ cueId }: { cueId: string }) {
  const env = useEditor();
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const painter = new SpectrumPainter(el);
    const { player } = env;
    const stopListening = env.services.listen<unknown>(FFT_EVENT, (payload) => {
      if (!player.playing) return;
      const bins = spectrumFor(payload, cueId);
      if (bins) painter.target(bins);
    });
    const stopWatching = player.subscribe(() => {
      if (!player.playing) painter.clear();
    });
    return () => {
      stopListening();
      stopWatching();
      painter.dispose();
    };
  }, [env, cueId]);
  return <canvas ref={canvas} className="orb-ed-eq__spectrum" data-testid="eq-spectrum" data-bars="0" aria-hidden />;
}
