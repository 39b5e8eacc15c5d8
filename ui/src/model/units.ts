// Units that are easy to mix up get their own types. The brands cost nothing at
// run time: a Seconds is a number, it only cannot be passed where Milliseconds
// are wanted without saying so.

declare const unit: unique symbol;
type Unit<N extends string> = number & { readonly [unit]: N };

/** Time on a scene timeline or of a media item, in seconds. */
export type Seconds = Unit<'seconds'>;
/** Clock time and DMX recording frame times, in milliseconds. */
export type Milliseconds = Unit<'milliseconds'>;
/** Dashboard geometry: percent of the canvas width or height. */
export type CanvasPercent = Unit<'canvas-percent'>;

export const seconds = (n: number) => n as Seconds;
export const ms = (n: number) => n as Milliseconds;
export const canvasPercent = (n: number) => n as CanvasPercent;

export const msToSeconds = (t: Milliseconds) => (t / 1000) as Seconds;
export const secondsToMs = (t: Seconds) => (t * 1000) as Milliseconds;
