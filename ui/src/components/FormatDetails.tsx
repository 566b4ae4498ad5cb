import type { ChromaSubsampling, KeepMetadata } from "../store";
import { useActions, useAppState } from "./context";
import { HelpLabel } from "./HelpLabel";
import { Slider } from "./Slider";

// The options that belong to the chosen output format alone.
export function FormatDetails() {
  const outputFormat = useAppState((s) => s.outputFormat);
  switch (outputFormat) {
    case "jpeg":
      return <JpegOptions />;
    case "png":
      return <PngOptions />;
    case "webp":
      return <WebpOptions />;
    case "avif":
      return <AvifOptions />;
    case "jxl":
      return <JxlOptions />;
  }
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

// JPEG and JXL outputs carry the input's EXIF.
function MetadataChoice() {
  const keepMetadata = useAppState((s) => s.keepMetadata);
  const { setKeepMetadata } = useActions();
  return (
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
  );
}

function JpegOptions() {
  const jpegOpts = useAppState((s) => s.jpegOpts);
  const { setJpegOpts } = useActions();
  return (
    <>
      <MetadataChoice />
      <div class="option">
        <div class="option-heading">JPEG詳細</div>
        <label class="check">
          <input
            type="checkbox"
            checked={jpegOpts.progressive}
            // Named by its label alone; in help mode the label also holds the help marker.
            aria-label="プログレッシブJPEG"
            onChange={(e) => setJpegOpts({ progressive: e.currentTarget.checked })}
          />
          <HelpLabel label="プログレッシブJPEG" help="🌐 Webページで画像が徐々に表示されるようになります。Web掲載に推奨。" />
        </label>
        <div class="field-row">
          <HelpLabel label="サブサンプリング" help="🎨 4:2:2は推奨。4:2:0はサイズ最小。4:4:4は最高品質。" />
          <select
            class="select"
            aria-label="サブサンプリング"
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
      <Slider name="圧縮レベル" min={0} max={9} value={compression} recommended={6} onValue={(v) => setPngOpts({ compression: v })} />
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
      <Slider name="エンコード速度" min={1} max={10} value={speed} recommended={10} onValue={(v) => setAvifOpts({ speed: v })} />
    </div>
  );
}

function JxlOptions() {
  const jxlOpts = useAppState((s) => s.jxlOpts);
  // Only a format-only run keeps a JPEG at its own size, which recompression needs.
  const formatOnly = useAppState((s) => s.formatOnly);
  const { setJxlOpts } = useActions();
  return (
    <>
      <MetadataChoice />
      <div class="option">
        <HelpLabel label="JXL品質" help="💾 ロスレス圧縮は元の画素をそのまま保ちます。ファイルは大きくなります。" />
        <div class="choices">
          <label class="radio">
            <input type="radio" name="jxl-lossless" checked={!jxlOpts.lossless} onChange={() => setJxlOpts({ lossless: false })} />
            <span>圧縮（推奨）</span>
          </label>
          <label class="radio">
            <input type="radio" name="jxl-lossless" checked={jxlOpts.lossless} onChange={() => setJxlOpts({ lossless: true })} />
            <span>ロスレス圧縮</span>
          </label>
        </div>
      </div>
      <div class="option">
        <HelpLabel label="圧縮の手間" help="⏱️ 数値が大きいほどファイルが小さくなりますが、書き出しに時間がかかります。" />
        <Slider name="圧縮の手間" min={1} max={9} value={jxlOpts.effort} recommended={7} onValue={(v) => setJxlOpts({ effort: v })} />
      </div>
      {formatOnly && (
        <label class="check">
          <input
            type="checkbox"
            checked={jxlOpts.recompress_jpeg}
            aria-label="JPEG をそのまま再圧縮（劣化なし）"
            onChange={(e) => setJxlOpts({ recompress_jpeg: e.currentTarget.checked })}
          />
          <HelpLabel
            label="JPEG をそのまま再圧縮（劣化なし）"
            help="♻️ JPEGの画素を作り直さずに小さくします。元のJPEGに戻すこともできます。"
          />
        </label>
      )}
    </>
  );
}
