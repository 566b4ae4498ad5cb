import { useEffect, useRef, useState } from "preact/hooks";
import { useAppState } from "./context";

export const helpDelayMs = 300;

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
      {helpMode && <HelpMarker help={help} />}
    </span>
  );
}

function HelpMarker({ help }: { help: string }) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancel = () => {
    clearTimeout(timer.current);
    timer.current = undefined;
  };
  useEffect(() => cancel, []);

  const show = () => {
    cancel();
    setOpen(true);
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
      aria-label={help}
      aria-expanded={open}
      // Inside a checkbox label a click on the marker must not toggle the box.
      onClick={(e) => e.preventDefault()}
      onMouseEnter={() => {
        cancel();
        timer.current = setTimeout(() => setOpen(true), helpDelayMs);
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
        <span class="tooltip" role="tooltip">
          {help}
        </span>
      )}
    </span>
  );
}
