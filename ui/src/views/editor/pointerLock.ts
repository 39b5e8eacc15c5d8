// Drag controls (the zoom field, the value scrubber) capture the pointer with
// pointer lock where the browser grants it, and otherwise measure the
// pointer's own travel between events.

export function lockPointer(el: Element): void {
  try {
    const pending = (el as Element & { requestPointerLock?: () => unknown }).requestPointerLock?.();
    // Newer browsers answer with a promise that rejects when the lock is refused.
    if (pending && typeof (pending as Promise<void>).catch === 'function') (pending as Promise<void>).catch(() => {});
  } catch {
    // No lock: the travel between events is used instead.
  }
}

export function unlockPointer(): void {
  try {
    if (document.pointerLockElement) document.exitPointerLock();
  } catch {
    // nothing to undo
  }
}

/** Measures movement per event: the pointer's own movement under the lock, else the change of position. */
export class PointerTravel {
  private x: number;
  private y: number;

  constructor(start: { clientX: number; clientY: number }) {
    this.x = start.clientX;
    this.y = start.clientY;
  }

  next(e: PointerEvent | MouseEvent): { dx: number; dy: number } {
    const locked = typeof document !== 'undefined' && !!document.pointerLockElement;
    const d = locked ? { dx: e.movementX ?? 0, dy: e.movementY ?? 0 } : { dx: e.clientX - this.x, dy: e.clientY - this.y };
    this.x = e.clientX;
    this.y = e.clientY;
    return d;
  }
}
