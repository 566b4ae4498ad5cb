import { useActions, useAppState } from "./context";
import { FormatDetails } from "./FormatDetails";
import { HelpLabel } from "./HelpLabel";

export function OptionsPanel() {
  const resample = useAppState((s) => s.resample);
  // A format-only run resizes nothing, so the method has nothing to act on.
  const formatOnly = useAppState((s) => s.formatOnly);
  const { setResample } = useActions();
  return (
    <div class="options-panel">
      <fieldset class={formatOnly ? "option resample dimmed" : "option resample"} disabled={formatOnly}>
        <legend class="option-legend">
          <HelpLabel label="リサイズ方式" help="🔍 高品質は綺麗ですが少し遅め。高速は速いですが少し粗くなります。" />
        </legend>
        <div class="choices">
          <label class="radio">
            <input type="radio" name="resample" checked={resample === "lanczos3"} onChange={() => setResample("lanczos3")} />
            <span>高品質（推奨）</span>
          </label>
          <label class="radio">
            <input type="radio" name="resample" checked={resample === "bilinear"} onChange={() => setResample("bilinear")} />
            <span>高速</span>
          </label>
        </div>
      </fieldset>
      <FormatDetails />
    </div>
  );
}
