import { createStore, type StoreApi } from "zustand/vanilla";
import type { ErrorEntry } from "./bridge";
import type { OutputFormat } from "./formats";

export const presetSizes: readonly number[] = [400, 600, 800, 1080, 1200, 1600, 1920, 3840];

// How the outputs are sized, as the request's resize_mode names it: the long-edge sizes also serve
// as widths and heights; boxes serve fit and fill; percentages their own mode.
export type ResizeMode = "long_edge" | "width" | "height" | "fit" | "fill" | "percent";
export const resizeModes: readonly { value: ResizeMode; label: string }[] = [
  { value: "long_edge", label: "長辺" },
  { value: "width", label: "幅" },
  { value: "height", label: "高さ" },
  { value: "fit", label: "枠に収める" },
  { value: "fill", label: "枠を埋める（切り抜き）" },
  { value: "percent", label: "割合" },
];
// [width, height] in pixels
export type Box = [number, number];
export const boxPresets: readonly Box[] = [
  [1080, 1080],
  [1080, 1350],
  [1920, 1080],
  [1280, 720],
  [1200, 630],
];
export const percentPresets: readonly number[] = [25, 50, 75];
export const usesBoxes = (mode: ResizeMode) => mode === "fit" || mode === "fill";

export type QualityMode = "quality" | "filesize";
export type Resample = "lanczos3" | "bilinear";
export type KeepMetadata = "all" | "strip_gps" | "none";
export type ChromaSubsampling = "4:2:2" | "4:2:0" | "4:4:4";
export type IfExists = "overwrite" | "skip" | "number";
// A hand-edited settings file may hold any string here; it is kept as stored.
export type Theme = "auto" | "light" | "dark" | (string & {});

// Option records use the request's member names so a run passes them on unchanged.
export interface JpegOpts {
  progressive: boolean;
  chroma_subsampling: ChromaSubsampling;
}
export interface PngOpts {
  compression: number;
}
export interface WebpOpts {
  lossless: boolean;
}
export interface AvifOpts {
  speed: number;
}
export interface JxlOpts {
  effort: number;
  lossless: boolean;
  // A JPEG converted at its own size is carried over losslessly from its coefficients.
  recompress_jpeg: boolean;
}

export interface Processing {
  done: number;
  total: number;
  currentFile: string;
  skipped: number;
  errors: ErrorEntry[];
  // Outputs written, but not as asked: larger than the size limit even at the lowest quality.
  warnings: ErrorEntry[];
  isRunning: boolean;
  lastOutputDir: string;
  // Every folder the run writes into, in the order of its files and then of its sizes (largest
  // first); after the run only those it wrote a file into. Kept until the next run starts.
  outputDirs: string[];
  // The inputs of each of outputDirs, in the same order, to tell after the run which folders it
  // wrote into.
  outputInputs: string[][];
  elapsedMs: number;
  adobeRgbCount: number;
  // The user asked the running batch to stop; its completion has not come yet.
  cancelling: boolean;
  // The completion said the batch was stopped before every job ran.
  cancelled: boolean;
  // Why the last run did not start or could not be stopped, shown in the run card; empty when none.
  failure: string;
}

export interface AppFields {
  droppedFiles: string[];
  heicSkipped: number;
  selectedSizes: number[];
  customInput: string;
  customSizes: number[];
  formatOnly: boolean;
  outputFormat: OutputFormat;
  qualityMode: QualityMode;
  quality: number;
  targetKb: number;
  resample: Resample;
  keepMetadata: KeepMetadata;
  jpegOpts: JpegOpts;
  pngOpts: PngOpts;
  webpOpts: WebpOpts;
  avifOpts: AvifOpts;
  jxlOpts: JxlOpts;
  helpMode: boolean;
  autoConvert: boolean;
  autoOpenFolder: boolean;
  theme: Theme;
  // Where outputs go: "" beside each input, or an absolute folder.
  outputDir: string;
  // Dropped folders are listed at every depth.
  includeSubfolders: boolean;
  // The output's name before its extension; see nameTemplateFault.
  nameTemplate: string;
  ifExists: IfExists;
  // Outputs take the input's modification time.
  keepDates: boolean;
  // The paths dropped with droppedFiles: below a chosen folder, files of a dropped folder keep
  // their path from it on.
  droppedRoots: string[];
  resizeMode: ResizeMode;
  selectedBoxes: Box[];
  customBoxes: Box[];
  selectedPercents: number[];
  customPercents: number[];
  processing: Processing;
  settingsLoaded: boolean;
  // `droppedFiles` came from a drop that no run has taken yet.
  dropWaiting: boolean;
}

export interface AppActions {
  setDroppedFiles(files: string[]): void;
  setHeicSkipped(count: number): void;
  setSelectedSizes(sizes: number[]): void;
  setCustomInput(text: string): void;
  setCustomSizes(sizes: number[]): void;
  setFormatOnly(on: boolean): void;
  setOutputFormat(format: OutputFormat): void;
  setQualityMode(mode: QualityMode): void;
  setQuality(quality: number): void;
  setTargetKb(kb: number): void;
  setResample(resample: Resample): void;
  setKeepMetadata(keep: KeepMetadata): void;
  setJpegOpts(opts: Partial<JpegOpts>): void;
  setPngOpts(opts: Partial<PngOpts>): void;
  setWebpOpts(opts: Partial<WebpOpts>): void;
  setAvifOpts(opts: Partial<AvifOpts>): void;
  setJxlOpts(opts: Partial<JxlOpts>): void;
  setHelpMode(on: boolean): void;
  setAutoConvert(on: boolean): void;
  setAutoOpenFolder(on: boolean): void;
  setTheme(theme: Theme): void;
  setOutputDir(folder: string): void;
  setIncludeSubfolders(on: boolean): void;
  setNameTemplate(template: string): void;
  setIfExists(policy: IfExists): void;
  setKeepDates(on: boolean): void;
  setResizeMode(mode: ResizeMode): void;
  setSelectedBoxes(boxes: Box[]): void;
  setCustomBoxes(boxes: Box[]): void;
  setSelectedPercents(percents: number[]): void;
  setCustomPercents(percents: number[]): void;
  toggleBox(box: Box): void;
  addCustomBox(box: Box): void;
  removeCustomBox(box: Box): void;
  togglePercent(percent: number): void;
  addCustomPercent(percent: number): void;
  removeCustomPercent(percent: number): void;
  setProcessing(update: Partial<Processing>): void;
  setSettingsLoaded(loaded: boolean): void;
  setDropWaiting(waiting: boolean): void;
  queueDroppedFiles(files: string[], heicCount: number, roots?: string[]): void;
  // Takes one file out of the waiting list.
  removeDroppedFile(file: string): void;
  toggleSize(size: number): void;
  addCustomSize(size: number): void;
  removeCustomSize(size: number): void;
  resetProcessing(): void;
}

export type AppState = AppFields & AppActions;
export type AppStore = StoreApi<AppState>;

export const idleProcessing: Readonly<Processing> = Object.freeze({
  done: 0,
  total: 0,
  currentFile: "",
  skipped: 0,
  errors: [],
  warnings: [],
  isRunning: false,
  lastOutputDir: "",
  outputDirs: [],
  outputInputs: [],
  elapsedMs: 0,
  adobeRgbCount: 0,
  cancelling: false,
  cancelled: false,
  failure: "",
});

export function defaultFields(): AppFields {
  return {
    droppedFiles: [],
    heicSkipped: 0,
    selectedSizes: [1920],
    customInput: "",
    customSizes: [],
    formatOnly: false,
    outputFormat: "jpeg",
    qualityMode: "quality",
    quality: 85,
    targetKb: 500,
    resample: "lanczos3",
    keepMetadata: "all",
    jpegOpts: { progressive: true, chroma_subsampling: "4:2:2" },
    pngOpts: { compression: 6 },
    webpOpts: { lossless: false },
    avifOpts: { speed: 10 },
    jxlOpts: { effort: 7, lossless: false, recompress_jpeg: true },
    helpMode: false,
    autoConvert: true,
    autoOpenFolder: true,
    theme: "auto",
    outputDir: "",
    includeSubfolders: false,
    nameTemplate: "{name}",
    ifExists: "overwrite",
    keepDates: false,
    droppedRoots: [],
    resizeMode: "long_edge",
    selectedBoxes: [[1080, 1080]],
    customBoxes: [],
    selectedPercents: [50],
    customPercents: [],
    processing: { ...idleProcessing, errors: [], warnings: [], outputDirs: [], outputInputs: [] },
    settingsLoaded: false,
    dropWaiting: false,
  };
}

const ascending = (list: number[]) => [...list].sort((a, b) => a - b);
export const sameBox = (a: Box, b: Box) => a[0] === b[0] && a[1] === b[1];
const hasBox = (list: readonly Box[], box: Box) => list.some((b) => sameBox(b, box));
// Largest first by the longer edge, then the shorter: the order the native side makes them in.
const boxesInOrder = (list: Box[]) =>
  [...list].sort((a, b) => Math.max(...b) - Math.max(...a) || Math.min(...b) - Math.min(...a));

export function createAppStore(): AppStore {
  return createStore<AppState>()((set, get) => ({
    ...defaultFields(),
    setDroppedFiles: (droppedFiles) => set({ droppedFiles }),
    setHeicSkipped: (heicSkipped) => set({ heicSkipped }),
    setSelectedSizes: (selectedSizes) => set({ selectedSizes }),
    setCustomInput: (customInput) => set({ customInput }),
    setCustomSizes: (customSizes) => set({ customSizes }),
    setFormatOnly: (formatOnly) => set({ formatOnly }),
    setOutputFormat: (outputFormat) => set({ outputFormat }),
    setQualityMode: (qualityMode) => set({ qualityMode }),
    setQuality: (quality) => set({ quality }),
    setTargetKb: (targetKb) => set({ targetKb }),
    setResample: (resample) => set({ resample }),
    setKeepMetadata: (keepMetadata) => set({ keepMetadata }),
    setJpegOpts: (opts) => set((s) => ({ jpegOpts: { ...s.jpegOpts, ...opts } })),
    setPngOpts: (opts) => set((s) => ({ pngOpts: { ...s.pngOpts, ...opts } })),
    setWebpOpts: (opts) => set((s) => ({ webpOpts: { ...s.webpOpts, ...opts } })),
    setAvifOpts: (opts) => set((s) => ({ avifOpts: { ...s.avifOpts, ...opts } })),
    setJxlOpts: (opts) => set((s) => ({ jxlOpts: { ...s.jxlOpts, ...opts } })),
    setHelpMode: (helpMode) => set({ helpMode }),
    setAutoConvert: (autoConvert) => set({ autoConvert }),
    setAutoOpenFolder: (autoOpenFolder) => set({ autoOpenFolder }),
    setTheme: (theme) => set({ theme }),
    setOutputDir: (outputDir) => set({ outputDir }),
    setIncludeSubfolders: (includeSubfolders) => set({ includeSubfolders }),
    setNameTemplate: (nameTemplate) => set({ nameTemplate }),
    setIfExists: (ifExists) => set({ ifExists }),
    setKeepDates: (keepDates) => set({ keepDates }),
    setResizeMode: (resizeMode) => set({ resizeMode }),
    setSelectedBoxes: (selectedBoxes) => set({ selectedBoxes }),
    setCustomBoxes: (customBoxes) => set({ customBoxes }),
    setSelectedPercents: (selectedPercents) => set({ selectedPercents }),
    setCustomPercents: (customPercents) => set({ customPercents }),
    toggleBox: (box) =>
      set((s) => ({
        selectedBoxes: hasBox(s.selectedBoxes, box)
          ? s.selectedBoxes.filter((b) => !sameBox(b, box))
          : boxesInOrder([...s.selectedBoxes, box]),
      })),
    addCustomBox: (box) => {
      const { customBoxes, selectedBoxes } = get();
      if (hasBox(boxPresets, box) || hasBox(customBoxes, box)) return;
      set({
        customBoxes: boxesInOrder([...customBoxes, box]),
        selectedBoxes: hasBox(selectedBoxes, box) ? selectedBoxes : boxesInOrder([...selectedBoxes, box]),
      });
    },
    removeCustomBox: (box) =>
      set((s) => ({
        customBoxes: s.customBoxes.filter((b) => !sameBox(b, box)),
        selectedBoxes: s.selectedBoxes.filter((b) => !sameBox(b, box)),
      })),
    togglePercent: (percent) =>
      set((s) => ({
        selectedPercents: s.selectedPercents.includes(percent)
          ? s.selectedPercents.filter((v) => v !== percent)
          : ascending([...s.selectedPercents, percent]),
      })),
    addCustomPercent: (percent) => {
      const { customPercents, selectedPercents } = get();
      if (percentPresets.includes(percent) || customPercents.includes(percent)) return;
      set({
        customPercents: ascending([...customPercents, percent]),
        selectedPercents: selectedPercents.includes(percent) ? selectedPercents : ascending([...selectedPercents, percent]),
      });
    },
    removeCustomPercent: (percent) =>
      set((s) => ({
        customPercents: s.customPercents.filter((v) => v !== percent),
        selectedPercents: s.selectedPercents.filter((v) => v !== percent),
      })),
    setProcessing: (update) => set((s) => ({ processing: { ...s.processing, ...update } })),
    setSettingsLoaded: (settingsLoaded) => set({ settingsLoaded }),
    setDropWaiting: (dropWaiting) => set({ dropWaiting }),

    // Outside a run a drop replaces the waiting list. Drops made during a run add up for the run
    // after it, so none is lost; the first of them replaces the list of the running batch.
    queueDroppedFiles: (files, heicCount, roots = []) =>
      set((s) => {
        const adding = s.processing.isRunning && s.dropWaiting;
        const known = new Set(adding ? s.droppedFiles : []);
        const droppedFiles = adding ? [...s.droppedFiles, ...files.filter((f) => !known.has(f))] : files;
        const heicSkipped = adding ? s.heicSkipped + heicCount : heicCount;
        const droppedRoots = adding ? [...s.droppedRoots, ...roots] : roots;
        return { droppedFiles, heicSkipped, droppedRoots, dropWaiting: droppedFiles.length > 0 };
      }),

    removeDroppedFile: (file) => set((s) => ({ droppedFiles: s.droppedFiles.filter((f) => f !== file) })),

    toggleSize: (size) =>
      set((s) => ({
        selectedSizes: s.selectedSizes.includes(size)
          ? s.selectedSizes.filter((v) => v !== size)
          : ascending([...s.selectedSizes, size]),
      })),

    addCustomSize: (size) => {
      const { customSizes, selectedSizes } = get();
      // A preset or a known custom size changes nothing, not even its tick.
      if (presetSizes.includes(size) || customSizes.includes(size)) return;
      set({
        customSizes: ascending([...customSizes, size]),
        selectedSizes: selectedSizes.includes(size) ? ascending(selectedSizes) : ascending([...selectedSizes, size]),
      });
    },

    removeCustomSize: (size) =>
      set((s) => ({
        customSizes: s.customSizes.filter((v) => v !== size),
        selectedSizes: s.selectedSizes.filter((v) => v !== size),
      })),

    resetProcessing: () => set({ processing: { ...idleProcessing, errors: [], warnings: [], outputDirs: [], outputInputs: [] } }),
  }));
}

// Full-width digits and stray spaces, as a Japanese input method gives them, read as plain digits.
export function normaliseNumberText(text: string): string {
  return text.normalize("NFKC").replace(/\s+/g, "");
}

// The size limit the native side reads: a whole number of KB, 0 for no limit.
export function isWholeKb(kb: number): boolean {
  return Number.isInteger(kb) && kb >= 0;
}

// The limit counts only where the page shows its field: the size-limit mode of a format with a
// quality. Elsewhere the encoders ignore it.
export function sizeLimitInUse(state: Pick<AppFields, "qualityMode" | "outputFormat">): boolean {
  return state.qualityMode === "filesize" && state.outputFormat !== "png";
}

const placeholders = ["name", "size", "width", "height", "format"];

// Why a name template cannot name a file, in the page's words; "" when it can. The native side
// checks the same rules before a batch starts.
export function nameTemplateFault(template: string): string {
  if (template.includes("/") || template.includes("\0")) return "ファイル名に使えない文字（/）が含まれています";
  const filled = template.replace(/\{([^}]*)\}/g, (_, name: string) => (placeholders.includes(name) ? "x" : "\u0000"));
  if (filled.includes("\u0000")) return "使える項目は {name} {size} {width} {height} {format} です";
  if (/[{}]/.test(filled)) return "{ と } は項目を囲むときだけ使えます";
  if (filled === "") return "名前が空になります";
  return "";
}

// A custom size is a whole number of pixels from 1 to 10000; anything else is no size.
export function parseCustomSize(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 && value <= 10000 ? value : null;
}

// A custom percentage is a whole number from 1 to 100.
export function parseCustomPercent(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 && value <= 100 ? value : null;
}

// A box typed as "1080x1350" (or with ×, *, a space or a comma between): both edges 1 to 10000.
export function parseCustomBox(text: string): Box | null {
  const match = /^(\d+)\s*(?:[x×X*,]|\s)\s*(\d+)$/.exec(text.normalize("NFKC").trim());
  if (!match) return null;
  const width = parseCustomSize(match[1]!);
  const height = parseCustomSize(match[2]!);
  return width !== null && height !== null ? [width, height] : null;
}

// The sizes of a run in the chosen mode: numbers from `sizes`, or boxes.
export interface RunSizes {
  mode: ResizeMode;
  sizes: number[];
  boxes: Box[];
}

export function chosenSizes(state: Pick<AppFields, "resizeMode" | "selectedSizes" | "selectedBoxes" | "selectedPercents">): RunSizes {
  const mode = state.resizeMode;
  if (usesBoxes(mode)) return { mode, sizes: [], boxes: [...state.selectedBoxes] };
  return { mode, sizes: [...(mode === "percent" ? state.selectedPercents : state.selectedSizes)], boxes: [] };
}

// How many outputs each file gets in the chosen mode.
export const chosenSizeCount = (state: AppFields) => {
  const chosen = chosenSizes(state);
  return chosen.sizes.length + chosen.boxes.length;
};

// The size as the output folder names it after the format label.
export function sizeFolderLabel(mode: ResizeMode, size: number | Box): string {
  if (Array.isArray(size)) return mode === "fill" ? `${size[0]}x${size[1]}_crop` : `${size[0]}x${size[1]}`;
  switch (mode) {
    case "width":
      return `w${size}`;
    case "height":
      return `h${size}`;
    case "percent":
      return `${size}pct`;
    default:
      return `${size}px`;
  }
}

// The folder labels of a run, largest first.
export function runFolderLabels(run: RunSizes): string[] {
  if (usesBoxes(run.mode)) return boxesInOrder(run.boxes).map((box) => sizeFolderLabel(run.mode, box));
  return [...run.sizes].sort((a, b) => b - a).map((size) => sizeFolderLabel(run.mode, size));
}
