import { useEffect, type RefObject } from 'react';

/** Calls `onOutside` for a mouse press anywhere outside `ref` while `active`. */
export function useOutsidePress(ref: RefObject<HTMLElement | null>, active: boolean, onOutside: () => void): void {
  useEffect(() => {
    if (!active) return;
    const press = (ev: PointerEvent) => {
      const el = ref.current;
      if (el && ev.target instanceof Node && el.contains(ev.target)) return;
      onOutside();
    };
    document.addEventListener('pointerdown', press, true);
    return () => document.removeEventListener('pointerdown', press, true);
  }, [ref, active, onOutside]);
}
