import { outputFormats, type OutputFormat } from "../formats";
import { useActions, useAppState } from "./context";
import { HelpLabel } from "./HelpLabel";
import { SizeLimitField } from "./SizeLimitField";
import { Slider } from "./Slider";

export function FormatQuality() {
  const outputFormat = useAppState((s) => s.outputFormat);
  const qualityMode = useAppState((s) => s.qualityMode);
  const { setOutputFormat, setQualityMode } = useActions();
  return (
    <div class="section format">
      <div class="field-row">
        <HelpLabel label="形式" help="🖼️ 保存するファイルの種類を選びます。JPEGは写真向け、PNGは劣化なしで図やスクリーンショット向けです。透明な部分は白で塗りつぶして保存されます。" />
        <select
          class="select"
          aria-label="形式"
          value={outputFormat}
          onChange={(e) => setOutputFormat(e.currentTarget.value as OutputFormat)}
        >
          {outputFormats.map((f) => (
            <option value={f.value}>{f.label}</option>
          ))}
        </select>
      </div>
      {outputFormat === "png" ? (
        <p class="note">劣化なし（圧縮レベルは詳細設定で変更できます）</p>
      ) : (
        <div class="quality-modes">
          <label class="radio">
            <input
              type="radio"
              name="quality-mode"
              checked={qualityMode === "quality"}
              aria-label="画質"
              onChange={() => setQualityMode("quality")}
            />
            <HelpLabel label="画質" help="🎨 数値が高いほど綺麗ですがファイルサイズが大きくなります。85が推奨です。" />
          </label>
          {qualityMode === "quality" && <QualitySlider />}
          <label class="radio">
            <input
              type="radio"
              name="quality-mode"
              checked={qualityMode === "filesize"}
              aria-label="サイズ上限"
              onChange={() => setQualityMode("filesize")}
            />
            <HelpLabel label="サイズ上限" help="📦 ファイルサイズの上限を指定します。自動で画質を調整します。" />
          </label>
          {qualityMode === "filesize" && <SizeLimitField />}
        </div>
      )}
    </div>
  );
}

function QualitySlider() {
  const quality = useAppState((s) => s.quality);
  const { setQuality } = useActions();
  return (
    <div class="indented">
      <Slider name="画質" min={1} max={100} value={quality} recommended={85} onValue={setQuality} />
    </div>
  );
}
