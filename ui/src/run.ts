import {
  events,
  openFolder,
  resizeImages,
  subscribe,
  type Bridge,
  type CompletePayload,
  type ProgressPayload,
  type ResizeRequest,
} from "./bridge";
import { formatLabel } from "./formats";
import { parseCustomSize, type AppState, type AppStore } from "./store";

// The folder the batch writes into for the first file, predicted here so it
// can be offered (and opened) once the batch has finished.
export function offeredOutputFolder(firstFile: string, format: string, formatOnly: boolean, sizes: number[]): string {
  const separator = firstFile.includes("\\") ? "\\" : "/";
  const folder = firstFile.substring(0, firstFile.lastIndexOf(separator));
  const name = formatOnly ? `${formatLabel(format)}_fmt` : `${formatLabel(format)}_${Math.max(...sizes)}px`;
  return `${folder}${separator}${name}`;
}

export function buildRequest(state: AppState, files: string[], sizes: number[]): ResizeRequest {
  return {
    files,
    sizes,
    output_format: state.outputFormat,
    quality_mode: state.qualityMode,
    quality: state.quality,
    target_kb: state.targetKb,
    jpeg_opts: { ...state.jpegOpts },
    png_opts: { ...state.pngOpts },
    webp_opts: { ...state.webpOpts },
    avif_opts: { ...state.avifOpts },
    resample: state.resample,
    keep_metadata: state.keepMetadata,
    heic_skipped: state.heicSkipped,
    format_only: state.formatOnly,
  };
}

export async function startRun(files: string[], store: AppStore, bridge: Bridge): Promise<void> {
  const asked = store.getState();
  const { formatOnly } = asked;

  // A size still typed in the field counts: it becomes a custom size first.
  const typed = formatOnly ? null : parseCustomSize(asked.customInput);
  if (typed !== null) {
    asked.addCustomSize(typed);
    asked.setCustomInput("");
  }

  let sizes: number[];
  if (formatOnly) sizes = [0];
  else {
    sizes = [...asked.selectedSizes];
    if (typed !== null && !sizes.includes(typed)) sizes.push(typed);
    sizes.sort((a, b) => a - b);
  }

  if (files.length === 0 || sizes.length === 0) return;

  const state = store.getState();
  state.resetProcessing();
  state.setProcessing({
    isRunning: true,
    total: files.length * sizes.length,
    lastOutputDir: offeredOutputFolder(files[0]!, state.outputFormat, formatOnly, sizes),
  });

  try {
    await resizeImages(bridge, buildRequest(state, files, sizes));
  } catch (err) {
    console.error("resize_images failed:", err);
    store.getState().setProcessing({ isRunning: false });
  }
}

export function takeProgress(store: AppStore, payload: ProgressPayload): void {
  store.getState().setProcessing({ done: payload.done, total: payload.total, currentFile: payload.current_file });
}

export function takeCompletion(store: AppStore, bridge: Bridge, payload: CompletePayload): void {
  const { autoOpenFolder, processing, setProcessing } = store.getState();
  setProcessing({
    done: payload.done,
    skipped: payload.skipped,
    errors: payload.errors,
    elapsedMs: payload.elapsed_ms,
    adobeRgbCount: payload.adobe_rgb_count,
    isRunning: false,
    currentFile: "",
  });
  if (autoOpenFolder && processing.lastOutputDir !== "") {
    openFolder(bridge, processing.lastOutputDir).catch((err) => console.error("open_folder failed:", err));
  }
}

export function listenForBatch(bridge: Bridge, store: AppStore): () => void {
  const stops = [
    subscribe<ProgressPayload>(bridge, events.progress, (p) => takeProgress(store, p)),
    subscribe<CompletePayload>(bridge, events.complete, (p) => takeCompletion(store, bridge, p)),
  ];
  return () => stops.forEach((stop) => stop());
}

// In automatic mode every new waiting list starts a run, unless one is under way.
export function startAutomaticRuns(store: AppStore, bridge: Bridge): () => void {
  return store.subscribe((state, previous) => {
    if (state.droppedFiles === previous.droppedFiles) return;
    if (state.autoConvert && state.droppedFiles.length > 0 && !state.processing.isRunning) {
      void startRun(state.droppedFiles, store, bridge);
    }
  });
}
