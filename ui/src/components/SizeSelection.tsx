import { useState } from "preact/hooks";
import { chooseSizeText, customSizeRangeText } from "../failures";
import { waitsForSize } from "../runDisplay";
import {
  boxPresets,
  normaliseNumberText,
  parseCustomBox,
  parseCustomPercent,
  parseCustomSize,
  percentPresets,
  presetSizes,
  resizeModes,
  sameBox,
  usesBoxes,
  type Box,
  type ResizeMode,
} from "../store";
import { useActions, useAppState } from "./context";
import { HelpLabel } from "./HelpLabel";

// What each mode's numbers are called, in the heading, its help and the entry field. The long edge
// keeps its own heading; the others are "サイズ", told apart by the mode chosen beside it.
const sizeWords: Record<ResizeMode, { heading: string; help: string; placeholder: string }> = {
  long_edge: { heading: "長辺サイズ", help: "📐 書き出す画像の長辺のピクセル数を選びます。複数選択できます。", placeholder: "長辺 px" },
  width: { heading: "サイズ", help: "📐 書き出す画像の幅のピクセル数を選びます。高さは縦横比に合わせて決まります。複数選択できます。", placeholder: "幅 px" },
  height: { heading: "サイズ", help: "📐 書き出す画像の高さのピクセル数を選びます。幅は縦横比に合わせて決まります。複数選択できます。", placeholder: "高さ px" },
  fit: { heading: "サイズ", help: "🖼️ 縦横比を保ったまま、選んだ枠の内側に収まる大きさにします。複数選択できます。", placeholder: "" },
  fill: { heading: "サイズ", help: "✂️ 枠いっぱいの大きさにして、はみ出した部分を両側から均等に切り落とします。枠より小さい画像は拡大せず、枠の縦横比に切り抜きます。複数選択できます。", placeholder: "" },
  percent: { heading: "サイズ", help: "➗ 縦横を元の大きさの何％にするかを選びます。複数選択できます。", placeholder: "" },
};

export function SizeSelection() {
  const formatOnly = useAppState((s) => s.formatOnly);
  const customSizes = useAppState((s) => s.customSizes);
  const mode = useAppState((s) => s.resizeMode);
  const needsSize = useAppState(waitsForSize);
  const { setFormatOnly, setResizeMode } = useActions();
  const words = sizeWords[mode];
  return (
    <div class="section sizes">
      <div class="size-title">
        <h2 class="section-title">
          <HelpLabel label={words.heading} help={words.help} />
        </h2>
        <select
          class="select"
          aria-label="サイズの決め方"
          value={mode}
          disabled={formatOnly}
          onChange={(e) => setResizeMode(e.currentTarget.value as ResizeMode)}
        >
          {resizeModes.map((m) => (
            <option value={m.value}>{m.label}</option>
          ))}
        </select>
      </div>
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
        {usesBoxes(mode) ? (
          <BoxChoices />
        ) : mode === "percent" ? (
          <PercentChoices />
        ) : (
          <>
            <div class="size-grid">
              {presetSizes.map((size) => (
                <SizeCheck key={size} size={size} />
              ))}
            </div>
            {customSizes.length > 0 && <CustomSizes sizes={customSizes} />}
            <CustomEntry placeholder={words.placeholder} />
          </>
        )}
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

// The long edge's entry keeps its text in the store: a number typed and not yet added still
// counts when a run starts.
function CustomEntry({ placeholder }: { placeholder: string }) {
  const customInput = useAppState((s) => s.customInput);
  const { setCustomInput, addCustomSize } = useActions();
  return (
    <EntryRow
      placeholder={placeholder}
      label={`カスタムサイズ（${placeholder}）`}
      refusedText={customSizeRangeText}
      errorId="custom-size-error"
      parse={parseCustomSize}
      add={addCustomSize}
      text={customInput}
      setText={setCustomInput}
      inputMode="numeric"
      normalise={(text) => normaliseNumberText(text).replace(/[^0-9]/g, "")}
    />
  );
}

const boxText = (box: Box) => `${box[0]}×${box[1]}`;

function BoxCheck({ box }: { box: Box }) {
  const ticked = useAppState((s) => s.selectedBoxes.some((b) => sameBox(b, box)));
  const { toggleBox } = useActions();
  return (
    <label class="check size-check">
      <input type="checkbox" checked={ticked} onChange={() => toggleBox(box)} />
      <span>{boxText(box)}</span>
    </label>
  );
}

function BoxChoices() {
  const customBoxes = useAppState((s) => s.customBoxes);
  const { removeCustomBox, addCustomBox } = useActions();
  return (
    <>
      <div class="size-grid box-grid">
        {boxPresets.map((box) => (
          <BoxCheck key={boxText(box)} box={box} />
        ))}
      </div>
      {customBoxes.length > 0 && (
        <>
          <div class="divider">
            <span>カスタム</span>
          </div>
          <div class="size-grid box-grid">
            {customBoxes.map((box) => (
              <span class="custom-size" key={boxText(box)}>
                <BoxCheck box={box} />
                <button type="button" class="remove-size" aria-label={`${boxText(box)} を削除`} onClick={() => removeCustomBox(box)}>
                  ×
                </button>
              </span>
            ))}
          </div>
        </>
      )}
      <EntryRow
        placeholder="幅×高さ"
        label="カスタムの枠（幅×高さ px）"
        refusedText="幅×高さを 1〜10000 の整数で入力してください（例: 1080×1350）"
        errorId="custom-box-error"
        parse={parseCustomBox}
        add={addCustomBox}
      />
    </>
  );
}

function PercentCheck({ percent }: { percent: number }) {
  const ticked = useAppState((s) => s.selectedPercents.includes(percent));
  const { togglePercent } = useActions();
  return (
    <label class="check size-check">
      <input type="checkbox" checked={ticked} onChange={() => togglePercent(percent)} />
      <span>{percent}%</span>
    </label>
  );
}

function PercentChoices() {
  const customPercents = useAppState((s) => s.customPercents);
  const { removeCustomPercent, addCustomPercent } = useActions();
  return (
    <>
      <div class="size-grid">
        {percentPresets.map((percent) => (
          <PercentCheck key={percent} percent={percent} />
        ))}
        {customPercents.map((percent) => (
          <span class="custom-size" key={percent}>
            <PercentCheck percent={percent} />
            <button type="button" class="remove-size" aria-label={`${percent}% を削除`} onClick={() => removeCustomPercent(percent)}>
              ×
            </button>
          </span>
        ))}
      </div>
      <EntryRow
        placeholder="%"
        label="カスタムの割合（%）"
        refusedText="1〜100 の整数で入力してください"
        errorId="custom-percent-error"
        parse={(text) => parseCustomPercent(normaliseNumberText(text))}
        add={addCustomPercent}
      />
    </>
  );
}

// A field and its 追加 button for an entry of one's own; the text stays in the field, with the
// reason beside it, when it is no entry. The text is the field's own unless `text` and `setText`
// keep it elsewhere.
function EntryRow<T>({
  placeholder,
  label,
  refusedText,
  errorId,
  parse,
  add,
  text: keptText,
  setText: setKeptText,
  inputMode,
  normalise = (text) => text,
}: {
  placeholder: string;
  label: string;
  refusedText: string;
  errorId: string;
  parse: (text: string) => T | null;
  add: (entry: T) => void;
  text?: string;
  setText?: (text: string) => void;
  inputMode?: "numeric";
  normalise?: (text: string) => string;
}) {
  const [ownText, setOwnText] = useState("");
  const text = keptText ?? ownText;
  const setText = setKeptText ?? setOwnText;
  const [refused, setRefused] = useState(false);
  const submit = () => {
    const entry = parse(text);
    if (entry === null) {
      setRefused(text !== "");
      return;
    }
    add(entry);
    setText("");
  };
  return (
    <>
      <div class="custom-entry">
        <span class="plus">+</span>
        <input
          type="text"
          class="text-field"
          inputMode={inputMode}
          placeholder={placeholder}
          aria-label={label}
          aria-invalid={refused}
          aria-describedby={refused ? errorId : undefined}
          value={text}
          onInput={(e) => {
            const value = normalise(e.currentTarget.value);
            // Keep the field in step even when the kept text did not change.
            e.currentTarget.value = value;
            setText(value);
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
        <p id={errorId} class="field-error" role="alert">
          {refusedText}
        </p>
      )}
    </>
  );
}
