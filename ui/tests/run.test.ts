import { describe, expect, it, vi } from "vitest";
import { events, type ResizeRequest } from "../src/bridge";
import {
  cancelRun,
  commonParent,
  listenForBatch,
  offeredOutputFolder,
  outputFolders,
  startAutomaticRuns,
  startRun,
  takeCompletion,
  writtenFolders,
} from "../src/run";
import {
  countsText,
  durationText,
  progressPercent,
  queuedCount,
  runButtonState,
  runWaitReason,
  showsRunButton,
} from "../src/runDisplay";
import { createAppStore, type AppState } from "../src/store";
import { deferred, FakeBridge, settle } from "./fakeBridge";

const files = ["/home/u/photos/a.jpg", "/home/u/photos/b.jpg", "/home/u/photos/c.jpg", "/home/u/photos/d.jpg"];

function storeWith(fields: Partial<AppState>) {
  const store = createAppStore();
  store.setState(fields);
  return store;
}

function bridgeThatRuns() {
  return new FakeBridge({ resize_images: () => null, open_folder: () => null });
}

const sentRequest = (bridge: FakeBridge) => bridge.callsOf("resize_images")[0]?.req as ResizeRequest | undefined;

describe("startRun", () => {
  it.each([
    {
      mode: "width",
      fields: { selectedSizes: [800, 1200] },
      keys: { sizes: [800, 1200], resize_mode: "width" },
      folders: ["JPEG_w1200", "JPEG_w800"],
    },
    { mode: "height", fields: { selectedSizes: [400] }, keys: { sizes: [400], resize_mode: "height" }, folders: ["JPEG_h400"] },
    {
      mode: "percent",
      fields: { selectedPercents: [25, 75], selectedSizes: [1920] },
      keys: { sizes: [25, 75], resize_mode: "percent" },
      folders: ["JPEG_75pct", "JPEG_25pct"],
    },
    {
      mode: "fit",
      fields: { selectedBoxes: [[1280, 720], [1920, 1080]] as [number, number][] },
      keys: { sizes: [], resize_mode: "fit", boxes: [[1280, 720], [1920, 1080]] },
      folders: ["JPEG_1920x1080", "JPEG_1280x720"],
    },
    {
      mode: "fill",
      fields: { selectedBoxes: [[1080, 1080], [1080, 1350]] as [number, number][], customInput: "640" },
      keys: { sizes: [], resize_mode: "fill", boxes: [[1080, 1080], [1080, 1350]] },
      folders: ["JPEG_1080x1350_crop", "JPEG_1080x1080_crop"],
    },
  ])("sends the $mode mode with its sizes and offers its largest folder", async ({ mode, fields, keys, folders }) => {
    const store = storeWith({ ...fields, resizeMode: mode as AppState["resizeMode"] });
    const bridge = bridgeThatRuns();
    await startRun(files.slice(0, 2), store, bridge);
    expect(sentRequest(bridge)).toMatchObject(keys);
    const sent = sentRequest(bridge)!;
    expect("boxes" in sent).toBe("boxes" in keys);
    const processing = store.getState().processing;
    expect(processing.total).toBe(2 * folders.length);
    expect(processing.lastOutputDir).toBe(`/home/u/photos/${folders[0]}`);
    expect(processing.outputDirs).toEqual(folders.map((f) => `/home/u/photos/${f}`));
    // A long edge typed in the field belongs to the long-edge sizes, not to a box.
    expect(store.getState().customSizes).toEqual(mode === "fill" ? [] : store.getState().customSizes);
  });

  it("sends no mode for the long edge and runs nothing with no box ticked", async () => {
    const longEdge = bridgeThatRuns();
    await startRun(files, storeWith({ selectedSizes: [800] }), longEdge);
    expect("resize_mode" in sentRequest(longEdge)!).toBe(false);
    const noBox = bridgeThatRuns();
    const store = storeWith({ resizeMode: "fill", selectedBoxes: [], selectedSizes: [800] });
    await startRun(files, store, noBox);
    expect(noBox.callsOf("resize_images")).toEqual([]);
    store.getState().setDroppedFiles(files);
    store.getState().setDropWaiting(true);
    expect(runButtonState(store.getState()).enabled).toBe(false);
    expect(runWaitReason(store.getState())).toBe("サイズを選択してください");
  });

  it("sends all fourteen keys filled from the state", async () => {
    const store = storeWith({
      selectedSizes: [800, 1920],
      heicSkipped: 2,
      outputFormat: "webp",
      qualityMode: "filesize",
      quality: 70,
      targetKb: 250,
      resample: "bilinear",
      keepMetadata: "strip_gps",
      jpegOpts: { progressive: false, chroma_subsampling: "4:4:4" },
      pngOpts: { compression: 9 },
      webpOpts: { lossless: true },
      avifOpts: { speed: 4 },
      jxlOpts: { effort: 5, lossless: true, recompress_jpeg: false },
    });
    const bridge = bridgeThatRuns();
    await startRun(files, store, bridge);
    expect(sentRequest(bridge)).toEqual({
      files,
      sizes: [800, 1920],
      output_format: "webp",
      quality_mode: "filesize",
      quality: 70,
      target_kb: 250,
      jpeg_opts: { progressive: false, chroma_subsampling: "4:4:4" },
      png_opts: { compression: 9 },
      webp_opts: { lossless: true },
      avif_opts: { speed: 4 },
      resample: "bilinear",
      keep_metadata: "strip_gps",
      heic_skipped: 2,
      format_only: false,
      output_dir: null,
      source_roots: [],
      name_template: "{name}",
      if_exists: "overwrite",
      keep_dates: false,
      jxl_opts: { effort: 5, lossless: true, recompress_jpeg: false },
    });
  });

  it("sends the output choices, the dropped folders as roots only with a destination", async () => {
    const choices = { nameTemplate: "{name}_{size}", ifExists: "skip" as const, keepDates: true };
    const roots = ["/home/u/photos", "/home/u/loose.jpg", "relative"];
    for (const [outputDir, sent, sentRoots] of [
      ["", null, []],
      ["/home/u/out", "/home/u/out", ["/home/u/photos", "/home/u/loose.jpg"]],
    ] as const) {
      const bridge = bridgeThatRuns();
      const store = storeWith({ ...choices, outputDir, droppedRoots: roots });
      await startRun(files, store, bridge);
      const request = sentRequest(bridge)!;
      expect([request.output_dir, request.source_roots]).toEqual([sent, sentRoots]);
      expect([request.name_template, request.if_exists, request.keep_dates]).toEqual(["{name}_{size}", "skip", true]);
      const offered = outputDir === "" ? "/home/u/photos/JPEG_1920px" : "/home/u/out/JPEG_1920px";
      expect(store.getState().processing.lastOutputDir).toBe(offered);
    }
  });

  it("sends progressive JPEG by default", async () => {
    const bridge = bridgeThatRuns();
    await startRun(files, createAppStore(), bridge);
    expect(sentRequest(bridge)?.jpeg_opts).toEqual({ progressive: true, chroma_subsampling: "4:2:2" });
  });

  it.each([
    {
      name: "a custom number in the field is added, ticked and sent",
      state: { customInput: "1500", selectedSizes: [1920] },
      sizes: [1500, 1920],
      after: { customInput: "", customSizes: [1500], selectedSizes: [1500, 1920] },
    },
    {
      name: "a preset typed in the field is sent but not ticked",
      state: { customInput: "800", selectedSizes: [1920] },
      sizes: [800, 1920],
      after: { customInput: "", customSizes: [], selectedSizes: [1920] },
    },
    {
      name: "a number already ticked is sent once",
      state: { customInput: "1920", selectedSizes: [400, 1920] },
      sizes: [400, 1920],
      after: { customInput: "", customSizes: [], selectedSizes: [400, 1920] },
    },
    {
      name: "an out-of-range number stays in the field and is not sent",
      state: { customInput: "10001", selectedSizes: [1920] },
      sizes: [1920],
      after: { customInput: "10001", customSizes: [], selectedSizes: [1920] },
    },
    {
      name: "format-only sends [0] and leaves the field alone",
      state: { customInput: "1500", selectedSizes: [], formatOnly: true },
      sizes: [0],
      after: { customInput: "1500", customSizes: [], selectedSizes: [] },
    },
  ])("$name", async ({ state, sizes, after }) => {
    const store = storeWith(state);
    const bridge = bridgeThatRuns();
    await startRun(files, store, bridge);
    expect(sentRequest(bridge)?.sizes).toEqual(sizes);
    expect(store.getState().processing.total).toBe(files.length * sizes.length);
    const { customInput, customSizes, selectedSizes } = store.getState();
    expect({ customInput, customSizes, selectedSizes }).toEqual(after);
  });

  it.each([
    { name: "no size ticked and nothing typed", files, state: { selectedSizes: [] } },
    { name: "no files", files: [], state: {} },
  ])("sends nothing with $name", async ({ files: given, state }) => {
    const store = storeWith(state);
    const bridge = bridgeThatRuns();
    await startRun(given, store, bridge);
    expect(bridge.calls).toEqual([]);
    expect(store.getState().processing.isRunning).toBe(false);
  });

  it("marks the run, resets the last result and offers the output folder", async () => {
    const store = storeWith({ selectedSizes: [800, 1920] });
    store.getState().setProcessing({
      done: 9,
      errors: [{ file: "x", reason: "y" }],
      warnings: [{ file: "x", reason: "z" }],
      elapsedMs: 5000,
      adobeRgbCount: 1,
    });
    const answer = deferred<null>();
    const bridge = new FakeBridge({ resize_images: () => answer.promise });
    const running = startRun(files, store, bridge);
    expect(store.getState().processing).toEqual({
      done: 0,
      total: 8,
      currentFile: "",
      skipped: 0,
      errors: [],
      warnings: [],
      isRunning: true,
      lastOutputDir: "/home/u/photos/JPEG_1920px",
      outputDirs: ["/home/u/photos/JPEG_1920px", "/home/u/photos/JPEG_800px"],
      outputInputs: [files, files],
      elapsedMs: 0,
      adobeRgbCount: 0,
      cancelling: false,
      cancelled: false,
      failure: "",
    });
    answer.resolve(null);
    await running;
  });

  it.each([
    {
      refusal: "invalid args `req` for command `resize_images`: invalid value: integer `5000000000`, expected u32",
      shown: "設定が正しくありません: invalid args `req` for command `resize_images`: invalid value: integer `5000000000`, expected u32",
    },
    { refusal: "the batch task ended abnormally", shown: "変換を開始できませんでした: the batch task ended abnormally" },
  ])("a refused call returns to idle, says why, and leaves the list waiting: $shown", async ({ refusal, shown }) => {
    const store = storeWith({ droppedFiles: files, dropWaiting: true });
    const bridge = new FakeBridge({
      resize_images: () => {
        throw refusal;
      },
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await startRun(files, store, bridge);
    expect(store.getState().processing).toMatchObject({ isRunning: false, done: 0, failure: shown });
    expect(store.getState().dropWaiting).toBe(true);
    expect(logged).toHaveBeenCalledOnce();
  });

  it.each([250.5, -1, Number.NaN])("sends nothing with a size limit of %d KB; the list waits and the card says why", async (targetKb) => {
    const store = storeWith({ qualityMode: "filesize", targetKb, droppedFiles: files, dropWaiting: true });
    const bridge = bridgeThatRuns();
    await startRun(files, store, bridge);
    expect(bridge.calls).toEqual([]);
    expect(store.getState().processing.isRunning).toBe(false);
    expect(runWaitReason(store.getState())).toBe("サイズ上限は 0 以上の整数（KB）で入力してください");
  });

  it.each([
    { qualityMode: "quality", outputFormat: "jpeg" },
    { qualityMode: "filesize", outputFormat: "png" },
  ] as const)("a limit not in use ($qualityMode, $outputFormat) that is not whole goes as 0 and stops nothing", async (fields) => {
    const store = storeWith({ ...fields, targetKb: 250.5 });
    const bridge = bridgeThatRuns();
    await startRun(files, store, bridge);
    expect(sentRequest(bridge)).toMatchObject({ quality_mode: fields.qualityMode, target_kb: 0 });
    expect(store.getState().targetKb).toBe(250.5);
  });
});

describe("offered output folder", () => {
  it.each([
    { file: "C:\\Users\\u\\Pictures\\a.jpg", format: "jpeg", formatOnly: false, sizes: [800, 1920], folder: "C:\\Users\\u\\Pictures\\JPEG_1920px" },
    { file: "/home/u/pics/a.jpg", format: "jpeg", formatOnly: false, sizes: [800, 1920], folder: "/home/u/pics/JPEG_1920px" },
    { file: "/home/u/pics/a.jpg", format: "webp", formatOnly: false, sizes: [400], folder: "/home/u/pics/WebP_400px" },
    { file: "/home/u/pics/a.jpg", format: "png", formatOnly: true, sizes: [0], folder: "/home/u/pics/PNG_fmt" },
    { file: "D:\\x\\y.tif", format: "avif", formatOnly: true, sizes: [0], folder: "D:\\x\\AVIF_fmt" },
    { file: "/home/u/pics/a.jpg", format: "gif", formatOnly: false, sizes: [1080], folder: "/home/u/pics/AVIF_1080px" },
  ])("$file as $format gives $folder", ({ file, format, formatOnly, sizes, folder }) => {
    expect(offeredOutputFolder(file, format, formatOnly, sizes)).toBe(folder);
  });
});

describe("automatic start", () => {
  function automatic(fields: Partial<AppState>) {
    const store = storeWith(fields);
    const bridge = bridgeThatRuns();
    startAutomaticRuns(store, bridge);
    return { store, bridge };
  }

  it("starts a run for a new list in automatic mode", async () => {
    const { store, bridge } = automatic({ selectedSizes: [800, 1920] });
    store.getState().setDroppedFiles(files);
    await settle();
    expect(sentRequest(bridge)?.files).toEqual(files);
    expect(store.getState().processing.total).toBe(8);
    expect(store.getState().processing.lastOutputDir).toMatch(/JPEG_1920px$/);
  });

  it.each([
    { name: "in manual mode", fields: { autoConvert: false }, list: files },
    { name: "for an empty list", fields: {}, list: [] },
    { name: "while a run is under way", fields: { processing: { ...createAppStore().getState().processing, isRunning: true } }, list: files },
    { name: "with no size ticked", fields: { selectedSizes: [] }, list: files },
  ])("starts nothing $name", async ({ fields, list }) => {
    const { store, bridge } = automatic(fields);
    store.getState().setDroppedFiles(list);
    await settle();
    expect(bridge.callsOf("resize_images")).toEqual([]);
  });

  it.each([
    { name: "ticking a size", choose: (s: AppState) => s.toggleSize(800), sizes: [800] },
    { name: "adding a custom size", choose: (s: AppState) => s.addCustomSize(1500), sizes: [1500] },
    { name: "format-only", choose: (s: AppState) => s.setFormatOnly(true), sizes: [0] },
  ])("a drop that waits for a size runs once one is chosen: $name", async ({ choose, sizes }) => {
    const { store, bridge } = automatic({ selectedSizes: [] });
    store.getState().queueDroppedFiles(files, 0);
    await settle();
    expect(bridge.callsOf("resize_images")).toEqual([]);
    expect(runWaitReason(store.getState())).toBe("サイズを選択してください");
    choose(store.getState());
    await settle();
    expect(sentRequest(bridge)?.sizes).toEqual(sizes);
    expect(store.getState().dropWaiting).toBe(false);
  });

  it("ticking a size does not run a list that no drop left waiting", async () => {
    const { store, bridge } = automatic({ selectedSizes: [], droppedFiles: files, dropWaiting: false });
    store.getState().toggleSize(800);
    await settle();
    expect(bridge.callsOf("resize_images")).toEqual([]);
  });

  it("does not start when automatic mode is switched on with files waiting", async () => {
    const { store, bridge } = automatic({ autoConvert: false, droppedFiles: files });
    store.getState().setAutoConvert(true);
    await settle();
    expect(bridge.callsOf("resize_images")).toEqual([]);
  });
});

describe("batch events", () => {
  function listening(fields: Partial<AppState> = {}) {
    const store = storeWith(fields);
    const bridge = bridgeThatRuns();
    const stop = listenForBatch(bridge, store);
    return { store, bridge, stop };
  }
  const complete = { done: 8, skipped: 3, errors: [{ file: "/p/b.jpg", reason: "broken" }], elapsed_ms: 1234, adobe_rgb_count: 1 };

  it("progress events update the counts and the current file", async () => {
    const { store, bridge } = listening();
    await settle();
    bridge.emit(events.progress, { done: 3, total: 8, current_file: "c.jpg" });
    expect(store.getState().processing).toMatchObject({ done: 3, total: 8, currentFile: "c.jpg" });
  });

  it.each([
    { autoOpenFolder: true, lastOutputDir: "/p/JPEG_1920px", opened: [{ path: "/p/JPEG_1920px" }] },
    { autoOpenFolder: false, lastOutputDir: "/p/JPEG_1920px", opened: [] },
    { autoOpenFolder: true, lastOutputDir: "", opened: [] },
  ])("completion with autoOpenFolder $autoOpenFolder and folder '$lastOutputDir' opens $opened", async ({ autoOpenFolder, lastOutputDir, opened }) => {
    const { store, bridge } = listening({ autoOpenFolder });
    store.getState().setProcessing({ isRunning: true, total: 8, lastOutputDir, currentFile: "h.jpg" });
    await settle();
    bridge.emit(events.complete, complete);
    expect(bridge.callsOf("open_folder")).toEqual(opened);
    expect(store.getState().processing).toEqual({
      done: 8,
      total: 8,
      currentFile: "",
      skipped: 3,
      errors: complete.errors,
      warnings: [],
      isRunning: false,
      lastOutputDir,
      outputDirs: [],
      outputInputs: [],
      elapsedMs: 1234,
      adobeRgbCount: 1,
      cancelling: false,
      cancelled: false,
      failure: "",
    });
  });

  it("reads autoOpenFolder when the completion arrives, not when the run started", async () => {
    const store = storeWith({ selectedSizes: [1920] });
    const bridge = bridgeThatRuns();
    listenForBatch(bridge, store);
    await settle();
    await startRun(files, store, bridge);
    store.getState().setAutoOpenFolder(false);
    bridge.emit(events.complete, complete);
    expect(bridge.callsOf("open_folder")).toEqual([]);
  });

  it.each([
    { name: "every job failed", done: 2, errors: 2, offered: "" },
    { name: "one of two written", done: 2, errors: 1, offered: "/p/JPEG_1920px" },
  ])("the folder is offered and opened only when the batch wrote into it: $name", async ({ done, errors, offered }) => {
    const { store, bridge } = listening({ autoOpenFolder: true });
    store.getState().setProcessing({ isRunning: true, total: 2, lastOutputDir: "/p/JPEG_1920px" });
    const entries = Array.from({ length: errors }, (_, i) => ({ file: `/p/${i}.jpg`, reason: "Permission denied" }));
    takeCompletion(store, bridge, { done, skipped: 0, errors: entries, elapsed_ms: 5, adobe_rgb_count: 0 });
    expect(store.getState().processing.lastOutputDir).toBe(offered);
    expect(bridge.callsOf("open_folder")).toEqual(offered ? [{ path: offered }] : []);
  });

  it("keeps the outputs written over the size limit, and a native side without them gives none", () => {
    const { store, bridge } = listening();
    const warnings = [{ file: "/p/a.jpg", reason: "サイズ上限に収まりませんでした: 111 KB" }];
    takeCompletion(store, bridge, { ...complete, warnings });
    expect(store.getState().processing.warnings).toEqual(warnings);
    takeCompletion(store, bridge, complete);
    expect(store.getState().processing.warnings).toEqual([]);
  });

  it("ignores a failing open_folder", async () => {
    const { store, bridge } = listening();
    bridge.handle("open_folder", () => {
      throw "xdg-open not found";
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    store.getState().setProcessing({ lastOutputDir: "/p/JPEG_1920px" });
    takeCompletion(store, bridge, complete);
    await settle();
    expect(store.getState().processing.isRunning).toBe(false);
  });

  it("stops listening to both events", async () => {
    const { bridge, stop } = listening();
    await settle();
    stop();
    expect([bridge.listenerCount(events.progress), bridge.listenerCount(events.complete)]).toEqual([0, 0]);
  });
});

describe("files dropped during a run", () => {
  const queued = ["/home/u/later/x.jpg", "/home/u/later/y.jpg"];
  const completion = (extra = {}) => ({ done: 8, skipped: 0, errors: [], elapsed_ms: 900, adobe_rgb_count: 0, ...extra });

  async function runWithQueue(fields: Partial<AppState>) {
    const store = storeWith({ selectedSizes: [800, 1920], autoOpenFolder: false, ...fields });
    const bridge = new FakeBridge({ resize_images: () => new Promise(() => {}), cancel_resize: () => null });
    listenForBatch(bridge, store);
    startAutomaticRuns(store, bridge);
    await settle();
    store.getState().queueDroppedFiles(files, 0);
    // Automatic mode has started the run on the drop; manual mode starts it with the button.
    if (!store.getState().processing.isRunning) void startRun(files, store, bridge);
    store.getState().queueDroppedFiles(queued, 0);
    await settle();
    return { store, bridge };
  }

  it.each([
    { name: "automatic mode runs them when the batch completes", fields: {}, extra: {}, runs: [files, queued] },
    { name: "manual mode leaves them for the button", fields: { autoConvert: false }, extra: {}, runs: [files] },
    { name: "a stopped batch leaves them waiting", fields: {}, extra: { cancelled: true }, runs: [files] },
  ])("$name", async ({ fields, extra, runs }) => {
    const { store, bridge } = await runWithQueue(fields);
    expect(queuedCount(store.getState())).toBe(2);
    expect(bridge.callsOf("resize_images")).toHaveLength(1);
    bridge.emit(events.complete, completion(extra));
    await settle();
    expect(bridge.callsOf("resize_images").map((a) => (a.req as ResizeRequest).files)).toEqual(runs);
    const waiting = runs.length === 1;
    expect(store.getState().dropWaiting).toBe(waiting);
    expect(showsRunButton(store.getState())).toBe(waiting);
  });
});

describe("stopping a run", () => {
  async function running() {
    const store = storeWith({ selectedSizes: [800, 1920] });
    const bridge = new FakeBridge({ resize_images: () => new Promise(() => {}), cancel_resize: () => null, open_folder: () => null });
    listenForBatch(bridge, store);
    await settle();
    void startRun(files, store, bridge);
    await settle();
    return { store, bridge };
  }

  it("asks the native side once and shows it stopping until the completion says stopped", async () => {
    const { store, bridge } = await running();
    await cancelRun(store, bridge);
    await cancelRun(store, bridge);
    expect(bridge.callsOf("cancel_resize")).toEqual([{}]);
    expect(store.getState().processing).toMatchObject({ isRunning: true, cancelling: true });
    bridge.emit(events.progress, { done: 3, total: 8, current_file: "c.jpg" });
    bridge.emit(events.complete, {
      done: 3,
      skipped: 0,
      errors: [{ file: "/home/u/photos/c.jpg", reason: "broken" }],
      elapsed_ms: 700,
      adobe_rgb_count: 0,
      cancelled: true,
    });
    expect(store.getState().processing).toMatchObject({ isRunning: false, cancelling: false, cancelled: true });
    expect(countsText(store.getState().processing)).toBe("中止しました: 完了 2 枚 / 未処理 5 枚");
    // The user asked to stop: the file manager stays closed, the folder is still offered.
    expect(bridge.callsOf("open_folder")).toEqual([]);
    expect(store.getState().processing.lastOutputDir).toBe("/home/u/photos/JPEG_1920px");
  });

  it("says so when the stop is refused, and can be asked again", async () => {
    const { store, bridge } = await running();
    bridge.handle("cancel_resize", () => {
      throw "Command cancel_resize not found";
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await cancelRun(store, bridge);
    expect(store.getState().processing).toMatchObject({
      isRunning: true,
      cancelling: false,
      failure: "中止できませんでした: Command cancel_resize not found",
    });
  });

  it("does nothing when no run is under way", async () => {
    const store = createAppStore();
    const bridge = bridgeThatRuns();
    await cancelRun(store, bridge);
    expect(bridge.calls).toEqual([]);
  });
});

describe("run button", () => {
  const idle = createAppStore().getState().processing;
  it.each([
    { name: "no files", fields: { droppedFiles: [] }, label: "ファイルをドロップしてください", enabled: false },
    { name: "files and a ticked size", fields: { droppedFiles: files }, label: "4 件を書き出す", enabled: true },
    { name: "files, no size, format-only", fields: { droppedFiles: files, selectedSizes: [], formatOnly: true }, label: "4 件を書き出す", enabled: true },
    { name: "files, no size ticked, a number typed", fields: { droppedFiles: files, selectedSizes: [], customInput: "12" }, label: "4 件を書き出す", enabled: false },
    { name: "a run under way", fields: { droppedFiles: files, processing: { ...idle, isRunning: true } }, label: "処理中...", enabled: false },
    { name: "the list a run has taken", fields: { droppedFiles: files, processing: { ...idle, done: 4, total: 4 } }, label: "もう一度 4 件を書き出す", enabled: true },
    { name: "a new drop after a run", fields: { droppedFiles: files, dropWaiting: true, processing: { ...idle, done: 4, total: 4 } }, label: "4 件を書き出す", enabled: true },
    { name: "list cleared during a run", fields: { droppedFiles: [], processing: { ...idle, isRunning: true } }, label: "処理中...", enabled: false },
  ])("with $name: '$label', enabled $enabled", ({ fields, label, enabled }) => {
    expect(runButtonState({ ...createAppStore().getState(), ...fields })).toEqual({ label, enabled });
  });
});

describe("run card texts", () => {
  const idle = createAppStore().getState().processing;
  const errors = [{ file: "/p/a.jpg", reason: "x" }];
  it.each([
    { name: "running", p: { isRunning: true, done: 3, total: 8, skipped: 1 }, text: "完了 3 枚 / スキップ 1 枚 / 残り 5 枚" },
    { name: "finished, one failed", p: { done: 8, total: 8, skipped: 1, errors }, text: "完了 7 枚 / スキップ 1 枚" },
    { name: "stopped", p: { done: 3, total: 8, errors, cancelled: true }, text: "中止しました: 完了 2 枚 / 未処理 5 枚" },
    { name: "stopped before any job", p: { done: 0, total: 8, cancelled: true }, text: "中止しました: 完了 0 枚 / 未処理 8 枚" },
  ])("$name: $text", ({ p, text }) => {
    expect(countsText({ ...idle, ...p })).toBe(text);
  });

  it.each([
    { name: "a drop that waits for a size", fields: { selectedSizes: [] }, reason: "サイズを選択してください", button: true, enabled: false },
    { name: "a drop with a fractional limit", fields: { qualityMode: "filesize" as const, targetKb: 2.5 }, reason: "サイズ上限は 0 以上の整数（KB）で入力してください", button: true, enabled: false },
    { name: "a drop that can run", fields: {}, reason: null, button: true, enabled: true },
    { name: "a list a run already took", fields: { dropWaiting: false }, reason: null, button: false, enabled: true },
    { name: "manual mode, no size", fields: { dropWaiting: false, autoConvert: false, selectedSizes: [] }, reason: "サイズを選択してください", button: true, enabled: false },
  ])("automatic mode unless told, files waiting, $name", ({ fields, reason, button, enabled }) => {
    const state = { ...createAppStore().getState(), droppedFiles: files, dropWaiting: true, ...fields };
    expect(runWaitReason(state)).toBe(reason);
    expect(showsRunButton(state)).toBe(button);
    expect(runButtonState(state).enabled).toBe(enabled);
  });
});

describe("progress figures", () => {
  it.each([
    [0, 0, 0],
    [0, 8, 0],
    [1, 8, 13],
    [1, 3, 33],
    [2, 3, 67],
    [1, 200, 1],
    [8, 8, 100],
  ])("%i of %i is %i%%", (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });

  it.each([
    [1234, "1.23秒"],
    [1500, "1.5秒"],
    [2000, "2秒"],
    [9999, "10秒"],
    [12500, "13秒"],
    [10000, "10秒"],
    [1005, "1.01秒"],
    [42, "0.04秒"],
    [61499, "61秒"],
  ])("%i ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});

describe("every output folder", () => {
  const trip = ["/p/trip/a.jpg", "/p/trip/b.jpg"];
  const home = ["/p/home/c.jpg"];

  it("one per folder of the inputs and size, in the order of the files and then the largest size first", () => {
    const folders = outputFolders([...trip, ...home], "webp", false, [800, 1920]);
    expect([...folders.keys()]).toEqual([
      "/p/trip/WebP_1920px",
      "/p/trip/WebP_800px",
      "/p/home/WebP_1920px",
      "/p/home/WebP_800px",
    ]);
    expect(folders.get("/p/home/WebP_800px")).toEqual(home);
    expect([...outputFolders([...trip, ...home], "png", true, [0]).keys()]).toEqual(["/p/trip/PNG_fmt", "/p/home/PNG_fmt"]);
  });

  it("after the run, only those a file was written into", () => {
    const folders = ["/p/trip/JPEG_800px", "/p/home/JPEG_800px"];
    const errors = [{ file: "/p/home/c.jpg", reason: "JPEG decode: Premature end of JPEG file" }];
    expect(writtenFolders(folders, [trip, home], errors)).toEqual(["/p/trip/JPEG_800px"]);
    expect(writtenFolders(folders, [trip, home], [{ file: "/p/trip/a.jpg", reason: "x" }])).toEqual(folders);
  });

  it.each([
    { folders: ["/p/trip/JPEG_800px", "/p/home/JPEG_800px"], parent: "/p" },
    { folders: ["/p/trip/JPEG_800px", "/p/trip/JPEG_1920px"], parent: "/p/trip" },
    { folders: ["/a/JPEG_800px", "/b/JPEG_800px"], parent: "/" },
    { folders: ["C:\\p\\x\\JPEG_800px", "C:\\p\\y\\JPEG_800px"], parent: "C:\\p" },
  ])("the common parent of $folders is $parent", ({ folders, parent }) => {
    expect(commonParent(folders)).toBe(parent);
  });

  it("a finished run keeps the folders it wrote into until the next run starts", async () => {
    const store = storeWith({ selectedSizes: [800] });
    const bridge = new FakeBridge({ resize_images: () => null });
    await startRun([...trip, ...home], store, bridge);
    const errors = [{ file: "/p/home/c.jpg", reason: "x" }];
    takeCompletion(store, bridge, { done: 3, skipped: 0, errors, elapsed_ms: 5, adobe_rgb_count: 0 });
    expect(store.getState().processing.outputDirs).toEqual(["/p/trip/JPEG_800px"]);
    void startRun(home, store, new FakeBridge({ resize_images: () => new Promise(() => {}) }));
    expect(store.getState().processing.outputDirs).toEqual(["/p/home/JPEG_800px"]);
  });
});
