import { useEffect, useId, useRef, useState } from "preact/hooks";
import { useAppState } from "./context";

export const helpDelayMs = 300;

// The tooltip's width (style.css) and the least gap it keeps to the window's edges.
const tooltipWidth = 224;
const edgeGap = 8;
const tooltipLeft = -8;

// How far the tooltip must move left so that it ends inside the window (a marker near the right
// edge), never so far that it starts before the left edge.
export function tooltipShift(markerLeft: number, windowWidth: number): number {
  const start = markerLeft + tooltipLeft;
  const overflow = start + tooltipWidth + edgeGap - windowWidth;
  return overflow > 0 ? -Math.min(overflow, Math.max(0, start - edgeGap)) : 0;
}

interface Props {
  label: string;
  help: string;
}

// A label that, in help mode, carries a "?" marker opening an explanation.
export function HelpLabel({ label, help }: Props) {
  const helpMode = useAppState((s) => s.helpMode);
  return (
    <span class="help-label">
      <span>{label}</span>
      {helpMode && <HelpMarker label={label} help={help} />}
    </span>
  );
}

function HelpMarker({ label, help }: { label: string; help: string }) {
  const [open, setOpen] = useState(false);
  const [shift, setShift] = useState(0);
  const marker = useRef<HTMLSpanElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const tooltipId = useId();
  const cancel = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
  };
  useEffect(() => cancel, []);

  const openTooltip = () => {
    const left = marker.current?.getBoundingClientRect().left ?? 0;
    setShift(tooltipShift(left, document.documentElement.clientWidth || window.innerWidth));
    setOpen(true);
  };
  const show = () => {
    cancel();
    openTooltip();
  };
  const hide = () => {
    cancel();
    setOpen(false);
  };

  return (
    <span
      class="help-marker"
      // Reachable by keyboard: focus opens the explanation at once, Esc or leaving closes it.
      tabIndex={0}
      role="button"
      ref={marker}
      // Named by what it explains; the explanation itself is its description once shown.
      aria-label={`${label}の解説`}
      aria-expanded={open}
      aria-describedby={open ? tooltipId : undefined}
      // Inside a checkbox label a click on the marker must not toggle the box.
      onClick={(e) => e.preventDefault()}
      onMouseEnter={() => {
        cancel();
        timer.current = setTimeout(openTooltip, helpDelayMs);
      }}
      onMouseLeave={hide}
      onFocus={show}
      onBlur={hide}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open) {
          // Taken here, so the page does not act on the same key too (Esc stops a run).
          e.preventDefault();
          hide();
        } else if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          if (open) hide();
          else show();
        }
      }}
    >
      ?
      {open && (
        <span class="tooltip" role="tooltip" id={tooltipId} style={{ left: `${tooltipLeft + shift}px` }}>
          {help}
        </span>
      )}
    </span>
  );
}
