import { useEffect, useMemo, useRef } from "preact/hooks";
import {
  createThumbnailStore,
  followDroppedFiles,
  rgbaPixels,
  stripFiles,
  type ThumbnailPayload,
} from "../thumbnails";
import { useStoreValue } from "../useStore";
import { useAppState, useServices } from "./context";

const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

// The waiting files in a row of small pictures with their names, so the user sees what a run
// will take; before a run the user starts, each can be taken out of it.
export function FileStrip() {
  const { store, bridge } = useServices();
  const thumbnails = useMemo(createThumbnailStore, []);
  useEffect(() => followDroppedFiles(store, thumbnails, bridge), [store, thumbnails, bridge]);
  const files = useAppState((s) => s.droppedFiles);
  const pictures = useStoreValue(thumbnails, (t) => t);
  // A list that runs as soon as it changes (automatic mode, nothing stopping it) is not edited.
  const removable = useAppState(
    (s) => !s.processing.isRunning && (!s.autoConvert || s.dropWaiting) && s.droppedFiles.length > 1,
  );
  if (files.length === 0) return null;
  const shown = stripFiles(files);
  return (
    <ul class="file-strip" aria-label="選択したファイル" tabIndex={0}>
      {shown.map((file) => (
        <li class="strip-item" key={file} title={file}>
          <Picture payload={pictures[file]} />
          <span class="strip-name">{fileName(file)}</span>
          {removable && (
            <button
              type="button"
              class="strip-remove"
              aria-label={`${fileName(file)} を外す`}
              onClick={() => store.getState().removeDroppedFile(file)}
            >
              ×
            </button>
          )}
        </li>
      ))}
      {files.length > shown.length && <li class="strip-more">ほか {files.length - shown.length} 件</li>}
    </ul>
  );
}

function Picture({ payload }: { payload: ThumbnailPayload | undefined }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!payload || payload.error !== null || !canvas.current) return;
    const pixels = rgbaPixels(payload.rgb, payload.width, payload.height);
    const context = canvas.current.getContext("2d");
    if (pixels && context) context.putImageData(new ImageData(pixels, payload.width, payload.height), 0, 0);
  }, [payload]);
  if (!payload) return <span class="strip-picture pending" aria-hidden="true" />;
  if (payload.error !== null) {
    return (
      <span class="strip-picture failed" title={payload.error} aria-hidden="true">
        !
      </span>
    );
  }
  // Fitted into the box by its longer edge, as the picture was made.
  const landscape = payload.width >= payload.height;
  return (
    <span class="strip-picture" aria-hidden="true">
      <canvas
        ref={canvas}
        width={payload.width}
        height={payload.height}
        class={landscape ? "landscape" : "portrait"}
      />
    </span>
  );
}
