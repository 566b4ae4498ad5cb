import { useEffect, useState } from "preact/hooks";
import { outputFormats, type OutputFormat } from "../formats";
import type { ChromaSubsampling, KeepMetadata } from "../store";
import { useActions, useAppState } from "./context";
import { HelpLabel } from "./HelpLabel";

export function FormatQuality() {
  const outputFormat = useAppState((s) => s.outputFormat);
  const qualityMode = useAppState((s) => s.qualityMode);
  const { setOutputFormat, setQualityMode } = useActions();
  return (
    <div class="section format">
      <div class="field-row">
        <HelpLabel label="形式" help="🖼️ 保存するファイルの種類を選びます。JPEGは写真向け、PNGは透過向けです。" />
        <select
          class="select"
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
      <Slider min={1} max={100} value={quality} recommended={85} onValue={setQuality} />
    </div>
  );
}

function SizeLimitField() {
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

interface SliderProps {
  min: number;
  max: number;
  value: number;
  recommended: number;
  onValue: (value: number) => void;
}

function Slider({ min, max, value, recommended, onValue }: SliderProps) {
  return (
    <div class="slider-row">
      <input
        type="range"
        class="slider"
        min={min}
        max={max}
        step={1}
        value={value}
        onInput={(e) => onValue(Number(e.currentTarget.value))}
      />
      <span class="slider-value">{value}</span>
      <span class="recommended">{value === recommended ? "（推奨）" : ""}</span>
    </div>
  );
}

const metadataChoices: { value: KeepMetadata; label: string }[] = [
  { value: "all", label: "すべて保存" },
  { value: "strip_gps", label: "GPS情報を削除" },
  { value: "none", label: "すべて削除" },
];

const subsamplingChoices: { value: ChromaSubsampling; label: string }[] = [
  { value: "4:2:2", label: "4:2:2（推奨）" },
  { value: "4:2:0", label: "4:2:0" },
  { value: "4:4:4", label: "4:4:4" },
];

export function OptionsPanel() {
  const outputFormat = useAppState((s) => s.outputFormat);
  const resample = useAppState((s) => s.resample);
  const { setResample } = useActions();
  return (
    <div class="options-panel">
      <div class="option">
        <HelpLabel label="リサイズ方式" help="🔍 高品質は綺麗ですが少し遅め。高速は速いですが少し粗くなります。" />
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
      </div>
      {outputFormat === "jpeg" && <JpegOptions />}
      {outputFormat === "png" && <PngOptions />}
      {outputFormat === "webp" && <WebpOptions />}
      {outputFormat === "avif" && <AvifOptions />}
    </div>
  );
}

function JpegOptions() {
  const keepMetadata = useAppState((s) => s.keepMetadata);
  const jpegOpts = useAppState((s) => s.jpegOpts);
  const { setKeepMetadata, setJpegOpts } = useActions();
  return (
    <>
      <div class="option">
        <HelpLabel label="撮影情報（EXIF）の保存" help="📷 撮影情報（カメラ・日時・位置など）をどこまで保存するか選びます。" />
        <div class="choices wrap">
          {metadataChoices.map((choice) => (
            <label class="radio">
              <input
                type="radio"
                name="keep-metadata"
                checked={keepMetadata === choice.value}
                onChange={() => setKeepMetadata(choice.value)}
              />
              <span>{choice.label}</span>
            </label>
          ))}
        </div>
      </div>
      <div class="option">
        <div class="option-heading">JPEG詳細</div>
        <label class="check">
          <input
            type="checkbox"
            checked={jpegOpts.progressive}
            onChange={(e) => setJpegOpts({ progressive: e.currentTarget.checked })}
          />
          <HelpLabel label="プログレッシブJPEG" help="🌐 Webページで画像が徐々に表示されるようになります。Web掲載に推奨。" />
        </label>
        <div class="field-row">
          <HelpLabel label="サブサンプリング" help="🎨 4:2:2は推奨。4:2:0はサイズ最小。4:4:4は最高品質。" />
          <select
            class="select"
            value={jpegOpts.chroma_subsampling}
            onChange={(e) => setJpegOpts({ chroma_subsampling: e.currentTarget.value as ChromaSubsampling })}
          >
            {subsamplingChoices.map((choice) => (
              <option value={choice.value}>{choice.label}</option>
            ))}
          </select>
        </div>
      </div>
    </>
  );
}

function PngOptions() {
  const compression = useAppState((s) => s.pngOpts.compression);
  const { setPngOpts } = useActions();
  return (
    <div class="option">
      <HelpLabel label="圧縮レベル" help="📦 数値が高いほどファイルが小さくなりますが、書き出しに時間がかかります。" />
      <Slider min={0} max={9} value={compression} recommended={6} onValue={(v) => setPngOpts({ compression: v })} />
    </div>
  );
}

function WebpOptions() {
  const lossless = useAppState((s) => s.webpOpts.lossless);
  const { setWebpOpts } = useActions();
  return (
    <div class="option">
      <HelpLabel label="WebP品質" help="💾 ロスレス圧縮はファイルが大きくなります。通常は圧縮で十分です。" />
      <div class="choices">
        <label class="radio">
          <input type="radio" name="webp-lossless" checked={!lossless} onChange={() => setWebpOpts({ lossless: false })} />
          <span>圧縮（推奨）</span>
        </label>
        <label class="radio">
          <input type="radio" name="webp-lossless" checked={lossless} onChange={() => setWebpOpts({ lossless: true })} />
          <span>ロスレス圧縮</span>
        </label>
      </div>
    </div>
  );
}

function AvifOptions() {
  const speed = useAppState((s) => s.avifOpts.speed);
  const { setAvifOpts } = useActions();
  return (
    <div class="option">
      <HelpLabel label="エンコード速度" help="⚡ 数値が大きいほど速く書き出せますが、ファイルサイズが少し大きくなります。" />
      <Slider min={1} max={10} value={speed} recommended={10} onValue={(v) => setAvifOpts({ speed: v })} />
    </div>
  );
}
