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

  return (
    <span
      class="help-marker"
      aria-label={help}
      // Inside a checkbox label a click on the marker must not toggle the box.
      onClick={(e) => e.preventDefault()}
      onMouseEnter={() => {
        cancel();
        timer.current = setTimeout(() => setOpen(true), helpDelayMs);
      }}
      onMouseLeave={() => {
        cancel();
        setOpen(false);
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
