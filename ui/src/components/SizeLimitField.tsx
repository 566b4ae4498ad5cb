import { useEffect, useState } from "preact/hooks";
import { useActions, useAppState } from "./context";

export function SizeLimitField() {
  const targetKb = useAppState((s) => s.targetKb);
  const { setTargetKb } = useActions();
  // The field keeps what is typed (an emptied field shows empty, stores 0).
  const [text, setText] = useState(String(targetKb));
  useEffect(() => {
    if (Number(text) !== targetKb) setText(String(targetKb));
  }, [targetKb]);
  return (
    <div class="indented field-row">
      <input
        type="number"
        class="text-field number-field"
        value={text}
        onInput={(e) => {
          setText(e.currentTarget.value);
          setTargetKb(Number(e.currentTarget.value));
        }}
      />
      <span>KB</span>
    </div>
  );
}
