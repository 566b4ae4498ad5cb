import { useEffect, useState } from "preact/hooks";
import { wholeKbFieldText } from "../failures";
import { isWholeKb, normaliseNumberText } from "../store";
import { useActions, useAppState } from "./context";

// The field's text read as a number; an empty field is 0 (no limit).
const readKb = (text: string) => (text === "" ? 0 : Number(text));

export function SizeLimitField() {
  const targetKb = useAppState((s) => s.targetKb);
  const { setTargetKb } = useActions();
  // The field keeps what is typed (an emptied field shows empty, stores 0).
  const [text, setText] = useState(String(targetKb));
  useEffect(() => {
    if (!Object.is(readKb(text), targetKb)) setText(String(targetKb));
  }, [targetKb]);
  const valid = isWholeKb(targetKb);
  return (
    <div class="indented">
      <div class="field-row">
        {/* A text field, not a number one: a number field empties itself on full-width digits. */}
        <input
          type="text"
          inputMode="numeric"
          class="text-field number-field"
          aria-label="サイズ上限（KB）"
          aria-invalid={!valid}
          value={text}
          onInput={(e) => {
            const typed = normaliseNumberText(e.currentTarget.value);
            e.currentTarget.value = typed;
            setText(typed);
            setTargetKb(readKb(typed));
          }}
        />
        <span>KB</span>
      </div>
      {!valid && (
        <p class="field-error" role="alert">
          {wholeKbFieldText}
        </p>
      )}
    </div>
  );
}
