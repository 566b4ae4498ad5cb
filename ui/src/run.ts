import {
  cancelResize,
  events,
  openFolder,
  resizeImages,
  subscribe,
  type Bridge,
  type CompletePayload,
  type ErrorEntry,
  type ProgressPayload,
  type ResizeRequest,
} from "./bridge";
import { cancelFailedText, failureText, runRefusedText } from "./failures";
import { formatLabel } from "./formats";
import { sizeLimitStopsRun, writtenCount } from "./runDisplay";
import {
  chosenSizeCount,
  chosenSizes,
  isWholeKb,
  parseCustomSize,
  runFolderLabels,
  sizeLimitInUse,
  type AppState,
  type AppStore,
  type Box,
  type RunSizes,
} from "./store";

// The folder the batch writes into for the first file, predicted here so it
// can be offered (and opened) once the batch has finished.
// `sizes`: long edges, or the run's sizes in any mode (its largest first is offered).
export function offeredOutputFolder(firstFile: string, format: string, formatOnly: boolean, sizes: number[] | RunSizes, outputDir = ""): string {
  const separator = firstFile.includes("\\") ? "\\" : "/";
  const folder = outputDir !== "" ? outputDir.replace(/\/+$/, "") : firstFile.substring(0, firstFile.lastIndexOf(separator));
  const name = formatOnly ? `${formatLabel(format)}_fmt` : `${formatLabel(format)}_${folderLabels(sizes)[0]}`;
  return `${folder}${separator}${name}`;
}

const folderLabels = (sizes: number[] | RunSizes) =>
  runFolderLabels(Array.isArray(sizes) ? { mode: "long_edge", sizes, boxes: [] } : sizes);

const separatorOf = (path: string) => (path.includes("\\") ? "\\" : "/");
const folderOf = (path: string) => path.substring(0, path.lastIndexOf(separatorOf(path)));

// The output folders of a run, each with the files whose outputs go there: one per folder of
// the inputs and size, in the order of the files and then from the largest size down, so that
// the first is the folder the run offers to open (offeredOutputFolder).
export function outputFolders(files: string[], format: string, formatOnly: boolean, sizes: number[] | RunSizes, outputDir = ""): Map<string, string[]> {
  const folders = new Map<string, string[]>();
  for (const file of files) {
    const separator = separatorOf(file);
    const names = formatOnly
      ? [`${formatLabel(format)}_fmt`]
      : folderLabels(sizes).map((label) => `${formatLabel(format)}_${label}`);
    for (const name of names) {
      // With a chosen destination its format folders are offered, whatever lies below them.
      const folder = outputDir !== "" ? `${outputDir.replace(/\/+$/, "")}/${name}` : `${folderOf(file)}${separator}${name}`;
      const inputs = folders.get(folder) ?? [];
      inputs.push(file);
      folders.set(folder, inputs);
    }
  }
  return folders;
}

// The folders a finished run wrote into: those with an input that did not fail. (An input that
// fails at one size fails at every size: the decode is shared.)
export function writtenFolders(folders: string[], inputs: string[][], errors: ErrorEntry[]): string[] {
  const failed = new Set(errors.map((entry) => entry.file));
  return folders.filter((_, i) => (inputs[i] ?? []).some((file) => !failed.has(file)));
}

// The longest folder that holds every one of the folders, or "" when they share none.
export function commonParent(folders: string[]): string {
  if (folders.length === 0) return "";
  const separator = separatorOf(folders[0]!);
  const split = folders.map((f) => f.split(separator).slice(0, -1));
  const shared: string[] = [];
  for (let i = 0; i < split[0]!.length && split.every((parts) => parts[i] === split[0]![i]); i++) shared.push(split[0]![i]!);
  const parent = shared.join(separator);
  return parent === "" && shared.length > 0 ? separator : parent;
}

export function buildRequest(state: AppState, files: string[], sizes: number[], boxes: Box[] = []): ResizeRequest {
  return {
    files,
    sizes,
    output_format: state.outputFormat,
    quality_mode: state.qualityMode,
    quality: state.quality,
    // The native side reads only whole numbers; a limit not in use that is not one goes as 0
    // (no limit) rather than have the whole request refused for a setting nothing applies.
    target_kb: isWholeKb(state.targetKb) || sizeLimitInUse(state) ? state.targetKb : 0,
    jpeg_opts: { ...state.jpegOpts },
    png_opts: { ...state.pngOpts },
    webp_opts: { ...state.webpOpts },
    avif_opts: { ...state.avifOpts },
    resample: state.resample,
    keep_metadata: state.keepMetadata,
    heic_skipped: state.heicSkipped,
    format_only: state.formatOnly,
    output_dir: state.outputDir === "" ? null : state.outputDir,
    source_roots: state.outputDir === "" ? [] : state.droppedRoots.filter((root) => root.startsWith("/")),
    name_template: state.nameTemplate,
    if_exists: state.ifExists,
    keep_dates: state.keepDates,
    // Only a mode other than the long edge is named: the request reads the same without it.
    ...(state.formatOnly || state.resizeMode === "long_edge" ? {} : { resize_mode: state.resizeMode }),
    ...(boxes.length > 0 ? { boxes } : {}),
    jxl_opts: { ...state.jxlOpts },
  };
}

export async function startRun(files: string[], store: AppStore, bridge: Bridge): Promise<void> {
  const asked = store.getState();
  const { formatOnly } = asked;

  // A size still typed in the field counts: it becomes a custom size first.
  const typesSizes = asked.resizeMode === "long_edge" || asked.resizeMode === "width" || asked.resizeMode === "height";
  const typed = formatOnly || !typesSizes ? null : parseCustomSize(asked.customInput);
  if (typed !== null) {
    asked.addCustomSize(typed);
    asked.setCustomInput("");
  }

  const chosen: RunSizes = formatOnly ? { mode: "long_edge", sizes: [0], boxes: [] } : chosenSizes(asked);
  if (typed !== null && !chosen.sizes.includes(typed)) chosen.sizes.push(typed);
  chosen.sizes.sort((a, b) => a - b);
  const { sizes, boxes } = chosen;
  const count = sizes.length + boxes.length;

  if (files.length === 0 || count === 0) return;

  const state = store.getState();
  // The native side would refuse the whole request. The list stays waiting and the page says
  // why (runWaitReason) until the limit is corrected.
  if (sizeLimitStopsRun(state)) return;
  state.resetProcessing();
  state.setDropWaiting(false);
  const folders = outputFolders(files, state.outputFormat, formatOnly, chosen, state.outputDir);
  state.setProcessing({
    isRunning: true,
    total: files.length * count,
    lastOutputDir: offeredOutputFolder(files[0]!, state.outputFormat, formatOnly, chosen, state.outputDir),
    outputDirs: [...folders.keys()],
    outputInputs: [...folders.values()],
  });

  try {
    await resizeImages(bridge, buildRequest(state, files, sizes, boxes));
  } catch (err) {
    console.error("resize_images failed:", err);
    const now = store.getState();
    now.setProcessing({ isRunning: false, cancelling: false, failure: runRefusedText(failureText(err)) });
    // Nothing ran: the list waits again, for the button or for a corrected setting.
    if (now.droppedFiles === files) now.setDropWaiting(true);
  }
}

// Asks the running batch to stop; the completion event then tells what was done.
export async function cancelRun(store: AppStore, bridge: Bridge): Promise<void> {
  const { processing, setProcessing } = store.getState();
  if (!processing.isRunning || processing.cancelling) return;
  setProcessing({ cancelling: true });
  try {
    await cancelResize(bridge);
  } catch (err) {
    console.error("cancel_resize failed:", err);
    store.getState().setProcessing({ cancelling: false, failure: cancelFailedText(failureText(err)) });
  }
}

export function takeProgress(store: AppStore, payload: ProgressPayload): void {
  store.getState().setProcessing({ done: payload.done, total: payload.total, currentFile: payload.current_file });
}

export function takeCompletion(store: AppStore, bridge: Bridge, payload: CompletePayload): void {
  const { autoOpenFolder, processing, setProcessing } = store.getState();
  const cancelled = payload.cancelled === true;
  // A folder the batch wrote nothing into may not even exist: it is neither offered nor opened.
  const anyWritten = writtenCount(payload.done - (payload.skipped_existing ?? 0), payload.errors.length) > 0;
  const outputDir = anyWritten ? processing.lastOutputDir : "";
  // A stopped run never started some jobs: its folders are those it may have written into.
  const outputDirs = !anyWritten ? [] : cancelled ? processing.outputDirs : writtenFolders(processing.outputDirs, processing.outputInputs, payload.errors);
  setProcessing({
    done: payload.done,
    skipped: payload.skipped,
    errors: payload.errors,
    warnings: payload.warnings ?? [],
    elapsedMs: payload.elapsed_ms,
    adobeRgbCount: payload.adobe_rgb_count,
    isRunning: false,
    currentFile: "",
    lastOutputDir: outputDir,
    outputDirs,
    cancelling: false,
    cancelled,
  });
  // A stopped batch is not followed by the file manager, nor by the drops queued behind it.
  if (cancelled) return;
  if (autoOpenFolder && outputDir !== "") {
    openFolder(bridge, outputDir).catch((err) => console.error("open_folder failed:", err));
  }
  const next = store.getState();
  if (next.autoConvert && next.dropWaiting && next.droppedFiles.length > 0) void startRun(next.droppedFiles, store, bridge);
}

export function listenForBatch(bridge: Bridge, store: AppStore): () => void {
  const stops = [
    subscribe<ProgressPayload>(bridge, events.progress, (p) => takeProgress(store, p)),
    subscribe<CompletePayload>(bridge, events.complete, (p) => takeCompletion(store, bridge, p)),
  ];
  return () => stops.forEach((stop) => stop());
}

const hasSizeChoice = (state: AppState) => state.formatOnly || chosenSizeCount(state) > 0;

// In automatic mode every new waiting list starts a run, unless one is under way (the list
// then waits for its end). A list that waits for a size starts once one is chosen.
export function startAutomaticRuns(store: AppStore, bridge: Bridge): () => void {
  return store.subscribe((state, previous) => {
    if (!state.autoConvert || state.processing.isRunning) return;
    const newList = state.droppedFiles !== previous.droppedFiles && state.droppedFiles.length > 0;
    const sizeChosen = state.dropWaiting && hasSizeChoice(state) && !hasSizeChoice(previous);
    if (newList || sizeChosen) void startRun(state.droppedFiles, store, bridge);
  });
}
