// The inspector's shared controls: the collapsible section, the value
// scrubber (drag left/right, click to type) and the slider.
import { ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useEditor } from './editorEnv';
import { toggleSection } from './editorStore';
import { followPointer } from './interactions';
import { lockPointer, PointerTravel, unlockPointer } from './pointerLock';
import { clamp, editedValue, roundToStep, scrubbedValue, sliderFraction, sliderValue } from './stepValue';

export const SCRUBBER_TOOLTIP = 'Drag left/right to adjust, click to manually edit';

/** A title bar with an arrow and optional buttons; pressing the bar (not a button) opens or closes the section. */
export function CollapsibleSection({ id, title, buttons, children }: { id: string; title: string; buttons?: ReactNode; children?: ReactNode }) {
  const { store } = useEditor();
  const open = useStore(store, (s) => s.sections[id] === true);
  return (
    <section className="orb-ed-isection" data-testid={`section-${id}`}>
      <div
        className="orb-ed-isection__bar"
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={() => toggleSection(store, id)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') toggleSection(store, id);
        }}
      >
        <ChevronRight size={14} className={`orb-ed-chevron${open ? ' is-open' : ''}`} />
        <span className="orb-ed-isection__title">{title}</span>
        {buttons && (
          <span className="orb-ed-isection__buttons" onClick={(e) => e.stopPropagation()}>
            {buttons}
          </span>
        )}
      </div>
      {open && children && <div className="orb-ed-isection__body">{children}</div>}
    </section>
  );
}

export interface ScrubberProps {
  value: number;
  lower: number;
  upper: number;
  step?: number;
  suffix?: string;
  label?: string;
  onChange: (value: number) => void;
}

/** A drag of the scrubber or the slider is one undo step. */
export function ValueScrubber({ value, lower, upper, step = 1, suffix = '', label, onChange }: ScrubberProps) {
  const { documents } = useEditor();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState('');
  const field = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  const range = { lower, upper, step };

  useEffect(() => {
    if (editing) {
      field.current?.focus();
      field.current?.select();
    }
  }, [editing]);

  const onPointerDown = (e: ReactPointerEvent<HTMLSpanElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    lockPointer(e.currentTarget);
    const endGesture = documents.getState().beginGesture();
    const travel = new PointerTravel(e);
    let running = value;
    let moved = false;
    followPointer(
      (ev) => {
        const { dx } = travel.next(ev);
        if (dx === 0) return;
        moved = true;
        const next = scrubbedValue(running, dx, range);
        if (next !== running) {
          running = next;
          onChange(next);
        }
      },
      () => {
        unlockPointer();
        endGesture();
        if (!moved) {
          cancelled.current = false;
          setText(String(value));
          setEditing(true);
        }
      },
      () => {
        unlockPointer();
        endGesture();
      },
    );
  };

  const finish = () => {
    if (!cancelled.current) {
      const next = editedValue(text, value, range);
      if (next !== value) onChange(next);
    }
    setEditing(false);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') e.currentTarget.blur();
    else if (e.key === 'Escape') {
      cancelled.current = true;
      e.currentTarget.blur();
    }
  };

  if (editing) {
    return (
      <input
        ref={field}
        className="orb-ed-scrubber__field"
        data-testid="scrubber-field"
        aria-label={label}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={finish}
        onKeyDown={onKeyDown}
      />
    );
  }
  return (
    <span className="orb-ed-scrubber" title={SCRUBBER_TOOLTIP} aria-label={label} data-testid="scrubber" onPointerDown={onPointerDown}>
      {value}
      {suffix}
    </span>
  );
}

export interface SliderProps {
  value: number;
  lower: number;
  upper: number;
  /** Values land on multiples of this (1 unless given). */
  step?: number;
  label?: string;
  onChange: (value: number) => void;
}

/** A bar filled to the value with a round knob; pressing sets the value under the pointer and follows it. */
export function Slider({ value, lower, upper, step = 1, label, onChange }: SliderProps) {
  const { documents } = useEditor();
  const bar = useRef<HTMLDivElement>(null);
  const last = useRef(value);
  last.current = value;
  const fraction = sliderFraction(value, lower, upper);

  const at = (clientX: number) => {
    const r = bar.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    const next = clamp(roundToStep(sliderValue((clientX - r.left) / r.width, lower, upper), step), lower, upper);
    if (next !== last.current) {
      last.current = next;
      onChange(next);
    }
  };
  const onPointerDown = (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const endGesture = documents.getState().beginGesture();
    at(e.clientX);
    followPointer((ev) => at(ev.clientX), endGesture, endGesture);
  };
  return (
    <div
      ref={bar}
      className="orb-ed-slider"
      role="slider"
      aria-label={label}
      aria-valuemin={lower}
      aria-valuemax={upper}
      aria-valuenow={value}
      data-testid="slider"
      onPointerDown={onPointerDown}
    >
      <div className="orb-ed-slider__fill" style={{ width: `${fraction * 100}%` }} />
      <div className="orb-ed-slider__knob" style={{ left: `${fraction * 100}%` }} />
    </div>
  );
}
