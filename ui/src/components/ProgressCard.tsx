import { openFolder } from "../bridge";
import { durationText, progressPercent } from "../runDisplay";
import { useAppState, useServices } from "./context";

export function ProgressCard() {
  const { bridge } = useServices();
  const p = useAppState((s) => s.processing);
  if (!p.isRunning && p.done === 0) return null;

  const percent = progressPercent(p.done, p.total);
  const finished = !p.isRunning;
  return (
    <>
      <section class="card progress-card" aria-live="polite">
        <div class="progress-line">
          <span class="progress-counts">
            完了 {p.done} 枚 / スキップ {p.skipped} 枚
            {p.isRunning && <> / 残り {p.total - p.done} 枚</>}
            {finished && p.elapsedMs > 0 && <span class="elapsed">処理時間: {durationText(p.elapsedMs)}</span>}
            {finished && p.errors.length > 0 && <span class="error-count">エラー {p.errors.length}</span>}
          </span>
          <span class="percent">{percent}%</span>
        </div>
        <div class="progress-track">
          <div class="progress-fill" style={{ width: `${percent}%` }} />
        </div>
        {p.isRunning ? (
          // The line is kept (empty) until the first file is named, so nothing shifts.
          <div class={p.currentFile ? "detail-line" : "detail-line placeholder"}>
            {p.currentFile && <span class="ellipsis">処理中: {p.currentFile}</span>}
          </div>
        ) : (
          p.lastOutputDir !== "" && (
            <div class="detail-line">
              <span class="ellipsis" title={p.lastOutputDir}>
                出力先: {p.lastOutputDir}
              </span>
              <button
                type="button"
                class="small-button"
                onClick={() => openFolder(bridge, p.lastOutputDir).catch((err) => console.error("open_folder failed:", err))}
              >
                📂 開く
              </button>
            </div>
          )
        )}
      </section>
      {finished && p.adobeRgbCount > 0 && (
        <div class="warning" role="status">
          AdobeRGB画像が含まれています。Web・SNS用途の場合、色味が変わって見える可能性があります。
        </div>
      )}
    </>
  );
}
