import { useEffect, useMemo } from "preact/hooks";
import { chooseAndTake, clearDrop, createDropFlags, listenForDrops } from "../drop";
import { noImagesText } from "../failures";
import { useStoreValue } from "../useStore";
import { useAppState, useServices } from "./context";
import { FileStrip } from "./FileStrip";

export function DropZone() {
  const { store, bridge } = useServices();
  const flags = useMemo(createDropFlags, []);
  useEffect(() => listenForDrops(bridge, store, flags), [bridge, store, flags]);

  const dragging = useStoreValue(flags, (f) => f.dragging);
  const loading = useStoreValue(flags, (f) => f.loading);
  const heicNotice = useStoreValue(flags, (f) => f.heicNotice);
  const noImages = useStoreValue(flags, (f) => f.noImages);
  const failure = useStoreValue(flags, (f) => f.failure);
  const fileCount = useAppState((s) => s.droppedFiles.length);
  const isRunning = useAppState((s) => s.processing.isRunning);

  const status = loading ? "読み込み中..." : dragging ? "ここに離してください" : "ここに画像・フォルダをドロップ";
  // Files waiting or a run under way: one compact row, so that the run card below it and the
  // settings above stay in view at the window's smallest size.
  const filled = fileCount > 0 || isRunning;
  const chooseFiles = () => void chooseAndTake("files", store, flags, bridge);
  const chooseFolders = () => void chooseAndTake("folders", store, flags, bridge);
  // Files come in by a drop anywhere on the window, or through the system's dialog: a click (or
  // Enter, Space) on the zone chooses files, the buttons below it files or folders.
  const choosers = (
    <>
      <button type="button" class="small-button" onClick={chooseFiles}>
        ファイルを選択
      </button>
      <button type="button" class="small-button" onClick={chooseFolders}>
        フォルダーを選択
      </button>
    </>
  );
  return (
    <>
      <section
        class={`drop-zone${dragging ? " dragging" : ""}${filled ? " filled" : ""}`}
        aria-label="ファイルの追加"
        aria-busy={loading}
      >
        {!filled ? (
          <>
            <button type="button" class="drop-target" onClick={chooseFiles}>
              <span class="drop-status">
                <span class="drop-icon" aria-hidden="true">
                  📁
                </span>
                {status}
              </span>
              <span class="drop-formats">JPEG / PNG / TIFF / WebP / AVIF / HEIC / JXL / GIF / BMP 対応</span>
              <span class="drop-hint">
                変換後は元フォルダ内に「JPEG_1920px」などの
                <br />
                フォルダが自動生成されて書き出されます
              </span>
            </button>
            <div class="drop-actions">{choosers}</div>
          </>
        ) : (
          <div class="drop-face">
            <div class="drop-count">{fileCount} 件のファイルが選択されています</div>
            <div class="drop-actions">
              <button type="button" class="small-button clear-button" onClick={() => clearDrop(store, flags)}>
                クリア
              </button>
              {choosers}
            </div>
          </div>
        )}
      </section>
      <FileStrip />
      {/* Present from the start, so that a screen reader announces each new count. */}
      <div class="visually-hidden" role="status">
        {fileCount > 0 ? `${fileCount} 件のファイルが選択されています` : ""}
      </div>
      {failure !== "" && (
        <div class="alert drop-failure" role="alert">
          {failure}
        </div>
      )}
      {noImages && (
        <div class="alert" role="alert">
          {noImagesText}
        </div>
      )}
      {heicNotice && (
        <div class="warning" role="status">
          HEIC形式は現在未対応です（.jpg / .png 等に変換してからお使いください）
        </div>
      )}
    </>
  );
}
