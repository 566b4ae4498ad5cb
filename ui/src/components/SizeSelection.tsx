import { useState } from "preact/hooks";
import { chooseSizeText, customSizeRangeText } from "../failures";
import { waitsForSize } from "../runDisplay";
import { normaliseNumberText, parseCustomSize, presetSizes } from "../store";
import { useActions, useAppState } from "./context";
import { HelpLabel } from "./HelpLabel";

export function SizeSelection() {
  const formatOnly = useAppState((s) => s.formatOnly);
  const customSizes = useAppState((s) => s.customSizes);
  const needsSize = useAppState(waitsForSize);
  const { setFormatOnly } = useActions();
  return (
    <div class="section sizes">
      <h2 class="section-title">
        <HelpLabel label="長辺サイズ" help="📐 書き出す画像の長辺のピクセル数を選びます。複数選択できます。" />
      </h2>
      {needsSize && (
        // Said aloud once, by the run card's alert; here it marks where the size is chosen.
        <p class="field-error">
          {chooseSizeText}
        </p>
      )}
      <label class="check">
        <input type="checkbox" checked={formatOnly} onChange={(e) => setFormatOnly(e.currentTarget.checked)} />
        <span>形式変換のみ（リサイズなし）</span>
      </label>
      <div class={formatOnly ? "size-controls dimmed" : "size-controls"}>
        <div class="size-grid">
          {presetSizes.map((size) => (
            <SizeCheck key={size} size={size} />
          ))}
        </div>
        {customSizes.length > 0 && <CustomSizes sizes={customSizes} />}
        <CustomEntry />
      </div>
    </div>
  );
}

function SizeCheck({ size }: { size: number }) {
  const ticked = useAppState((s) => s.selectedSizes.includes(size));
  const { toggleSize } = useActions();
  return (
    <label class="check size-check">
      <input type="checkbox" checked={ticked} onChange={() => toggleSize(size)} />
      <span>{size}px</span>
    </label>
  );
}

function CustomSizes({ sizes }: { sizes: number[] }) {
  const { removeCustomSize } = useActions();
  return (
    <>
      <div class="divider">
        <span>カスタム</span>
      </div>
      <div class="size-grid custom-grid">
        {sizes.map((size) => (
          <span class="custom-size" key={size}>
            <SizeCheck size={size} />
            <button
              type="button"
              class="remove-size"
              aria-label={`${size}px を削除`}
              onClick={() => removeCustomSize(size)}
            >
              ×
            </button>
          </span>
        ))}
      </div>
    </>
  );
}

function CustomEntry() {
  const customInput = useAppState((s) => s.customInput);
  const { setCustomInput, addCustomSize } = useActions();
  // A number out of range is refused with the reason beside the field, until the text changes.
  const [refused, setRefused] = useState(false);
  const submit = () => {
    const size = parseCustomSize(customInput);
    if (size === null) {
      setRefused(customInput !== "");
      return;
    }
    addCustomSize(size);
    setCustomInput("");
  };
  return (
    <>
    <div class="custom-entry">
      <span class="plus">+</span>
      <input
        type="text"
        class="text-field"
        inputMode="numeric"
        placeholder="長辺 px"
        aria-label="カスタムサイズ（長辺 px）"
        aria-invalid={refused}
        aria-describedby={refused ? "custom-size-error" : undefined}
        value={customInput}
        onInput={(e) => {
          const digits = normaliseNumberText(e.currentTarget.value).replace(/[^0-9]/g, "");
          // Keep the field in step even when the stored text did not change.
          e.currentTarget.value = digits;
          setCustomInput(digits);
          setRefused(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") submit();
        }}
      />
      <button type="button" class="small-button" onClick={submit}>
        追加
      </button>
    </div>
    {refused && (
      <p id="custom-size-error" class="field-error" role="alert">
        {customSizeRangeText}
      </p>
    )}
    </>
  );
}
