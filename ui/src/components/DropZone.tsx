import { useEffect, useMemo } from "preact/hooks";
import { clearDrop, createDropFlags, listenForDrops } from "../drop";
import { noImagesText } from "../failures";
import { useStoreValue } from "../useStore";
import { useAppState, useServices } from "./context";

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
  return (
    <>
      <section class={dragging ? "drop-zone dragging" : "drop-zone"} aria-busy={loading}>
        {fileCount === 0 && !isRunning ? (
          <div class="drop-face">
            <div class="drop-icon">📁</div>
            <div class="drop-status">{status}</div>
            <div class="drop-formats">JPEG / PNG / TIFF / WebP / AVIF / HEIC 対応</div>
            <div class="drop-hint">
              変換後は元フォルダ内に「JPEG_1920px」などの
              <br />
              フォルダが自動生成されて書き出されます
            </div>
          </div>
        ) : (
          <div class="drop-face">
            <div class="drop-count">{fileCount} 件のファイルが選択されています</div>
            <button type="button" class="small-button clear-button" onClick={() => clearDrop(store, flags)}>
              クリア
            </button>
          </div>
        )}
      </section>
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
