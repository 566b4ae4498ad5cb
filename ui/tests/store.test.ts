import { describe, expect, it } from "vitest";
import { createAppStore, isWholeKb, normaliseNumberText, parseCustomSize, presetSizes, type AppState } from "../src/store";

function storeWith(fields: Partial<AppState>) {
  const store = createAppStore();
  store.setState(fields);
  return store;
}

describe("app store", () => {
  it("starts from the documented defaults", () => {
    const s = createAppStore().getState();
    expect({
      droppedFiles: s.droppedFiles,
      heicSkipped: s.heicSkipped,
      selectedSizes: s.selectedSizes,
      customInput: s.customInput,
      customSizes: s.customSizes,
      formatOnly: s.formatOnly,
      outputFormat: s.outputFormat,
      qualityMode: s.qualityMode,
      quality: s.quality,
      targetKb: s.targetKb,
      resample: s.resample,
      keepMetadata: s.keepMetadata,
      jpegOpts: s.jpegOpts,
      pngOpts: s.pngOpts,
      webpOpts: s.webpOpts,
      avifOpts: s.avifOpts,
      helpMode: s.helpMode,
      autoConvert: s.autoConvert,
      autoOpenFolder: s.autoOpenFolder,
      theme: s.theme,
      processing: s.processing,
      settingsLoaded: s.settingsLoaded,
      dropWaiting: s.dropWaiting,
    }).toEqual({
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
      helpMode: false,
      autoConvert: true,
      autoOpenFolder: true,
      theme: "auto",
      processing: {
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
      },
      settingsLoaded: false,
      dropWaiting: false,
    });
    expect(presetSizes).toEqual([400, 600, 800, 1080, 1200, 1600, 1920, 3840]);
  });

  it("keeps separate stores apart", () => {
    const a = createAppStore();
    const b = createAppStore();
    a.getState().toggleSize(400);
    a.getState().setProcessing({ done: 3 });
    expect(b.getState().selectedSizes).toEqual([1920]);
    expect(b.getState().processing.done).toBe(0);
  });

  it.each([
    ["setJpegOpts", { chroma_subsampling: "4:4:4" }, "jpegOpts", { progressive: true, chroma_subsampling: "4:4:4" }],
    ["setJpegOpts", { progressive: false }, "jpegOpts", { progressive: false, chroma_subsampling: "4:2:2" }],
    ["setPngOpts", { compression: 9 }, "pngOpts", { compression: 9 }],
    ["setWebpOpts", { lossless: true }, "webpOpts", { lossless: true }],
    ["setAvifOpts", { speed: 3 }, "avifOpts", { speed: 3 }],
    ["setJxlOpts", { effort: 3 }, "jxlOpts", { effort: 3, lossless: false, recompress_jpeg: true }],
  ] as const)("%s merges %o", (setter, update, field, expected) => {
    const store = createAppStore();
    (store.getState()[setter] as (u: object) => void)(update);
    expect(store.getState()[field]).toEqual(expected);
  });

  it("setProcessing merges and resetProcessing restores the idle record", () => {
    const store = createAppStore();
    store.getState().setProcessing({ isRunning: true, total: 8, lastOutputDir: "/p/JPEG_1920px" });
    store.getState().setProcessing({ done: 3, currentFile: "a.jpg" });
    expect(store.getState().processing).toMatchObject({
      isRunning: true,
      total: 8,
      done: 3,
      currentFile: "a.jpg",
      lastOutputDir: "/p/JPEG_1920px",
    });
    store.getState().resetProcessing();
    expect(store.getState().processing).toEqual(createAppStore().getState().processing);
  });

  it("plain setters replace the value", () => {
    const store = storeWith({ selectedSizes: [400, 1920] });
    store.getState().setSelectedSizes([800]);
    store.getState().setTheme("sepia");
    expect(store.getState().selectedSizes).toEqual([800]);
    expect(store.getState().theme).toBe("sepia");
  });

  it.each([
    { start: [400, 1920], size: 800, end: [400, 800, 1920] },
    { start: [400, 800, 1920], size: 400, end: [800, 1920] },
    { start: [1920], size: 1920, end: [] },
    { start: [], size: 3840, end: [3840] },
  ])("toggleSize($size) on $start gives $end", ({ start, size, end }) => {
    const store = storeWith({ selectedSizes: start });
    store.getState().toggleSize(size);
    expect(store.getState().selectedSizes).toEqual(end);
  });

  it.each([
    {
      name: "a new size is added and ticked",
      before: { selectedSizes: [400, 1920], customSizes: [] },
      size: 1500,
      after: { selectedSizes: [400, 1500, 1920], customSizes: [1500] },
    },
    {
      name: "a preset changes nothing",
      before: { selectedSizes: [400, 1920], customSizes: [] },
      size: 1920,
      after: { selectedSizes: [400, 1920], customSizes: [] },
    },
    {
      name: "an unticked preset stays unticked",
      before: { selectedSizes: [1920], customSizes: [] },
      size: 800,
      after: { selectedSizes: [1920], customSizes: [] },
    },
    {
      name: "a known custom size stays unticked",
      before: { selectedSizes: [1920], customSizes: [1500] },
      size: 1500,
      after: { selectedSizes: [1920], customSizes: [1500] },
    },
    {
      name: "custom sizes stay sorted",
      before: { selectedSizes: [1920], customSizes: [1500, 5000] },
      size: 2500,
      after: { selectedSizes: [1920, 2500], customSizes: [1500, 2500, 5000] },
    },
  ])("addCustomSize: $name", ({ before, size, after }) => {
    const store = storeWith(before);
    store.getState().addCustomSize(size);
    const { selectedSizes, customSizes } = store.getState();
    expect({ selectedSizes, customSizes }).toEqual(after);
  });

  it.each([
    { ticked: true, selectedSizes: [400, 1500, 1920] },
    { ticked: false, selectedSizes: [400, 1920] },
  ])("removeCustomSize removes the size from both lists (ticked: $ticked)", ({ selectedSizes }) => {
    const store = storeWith({ selectedSizes, customSizes: [1500, 2500] });
    store.getState().removeCustomSize(1500);
    expect(store.getState().customSizes).toEqual([2500]);
    expect(store.getState().selectedSizes).toEqual([400, 1920]);
  });

  it("keeps both size lists ascending, unique and consistent under any sequence of page operations", () => {
    const store = createAppStore();
    const typed = [...presetSizes, 1, 250, 1500, 2500, 9999, 10000];
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    const pick = (list: readonly number[]) => list[next() % list.length]!;
    for (let step = 0; step < 500; step++) {
      const { customSizes: shownCustom } = store.getState();
      const op = next() % 3;
      // The page ticks only sizes it shows, and removes only custom ones.
      if (op === 0) store.getState().toggleSize(pick([...presetSizes, ...shownCustom]));
      else if (op === 1) store.getState().addCustomSize(pick(typed));
      else if (shownCustom.length > 0) store.getState().removeCustomSize(pick(shownCustom));

      const { selectedSizes, customSizes } = store.getState();
      for (const list of [selectedSizes, customSizes]) {
        expect(list).toEqual([...new Set(list)].sort((a, b) => a - b));
      }
      expect(customSizes.filter((s) => presetSizes.includes(s))).toEqual([]);
      expect(selectedSizes.filter((s) => !presetSizes.includes(s) && !customSizes.includes(s))).toEqual([]);
    }
  });
});

describe("parseCustomSize", () => {
  it.each([
    ["1500", 1500],
    ["10000", 10000],
    ["1", 1],
    ["0800", 800],
    ["10001", null],
    ["0", null],
    ["", null],
  ])("%j gives %j", (text, expected) => {
    expect(parseCustomSize(text)).toBe(expected);
  });
});

describe("files dropped", () => {
  const running = { ...createAppStore().getState().processing, isRunning: true };

  it.each([
    {
      name: "outside a run a drop replaces the list and its HEIC count",
      before: { droppedFiles: ["/a.jpg"], heicSkipped: 1, dropWaiting: true },
      drop: { files: ["/b.jpg"], heic: 2 },
      after: { droppedFiles: ["/b.jpg"], heicSkipped: 2, dropWaiting: true },
    },
    {
      name: "the first drop of a run replaces the running list",
      before: { droppedFiles: ["/a.jpg"], heicSkipped: 1, dropWaiting: false, processing: running },
      drop: { files: ["/b.jpg"], heic: 2 },
      after: { droppedFiles: ["/b.jpg"], heicSkipped: 2, dropWaiting: true },
    },
    {
      name: "later drops of the run add up, each file once",
      before: { droppedFiles: ["/b.jpg"], heicSkipped: 2, dropWaiting: true, processing: running },
      drop: { files: ["/b.jpg", "/c.jpg"], heic: 1 },
      after: { droppedFiles: ["/b.jpg", "/c.jpg"], heicSkipped: 3, dropWaiting: true },
    },
    {
      name: "a drop with nothing in it during a run keeps what waits",
      before: { droppedFiles: ["/b.jpg"], heicSkipped: 0, dropWaiting: true, processing: running },
      drop: { files: [], heic: 0 },
      after: { droppedFiles: ["/b.jpg"], heicSkipped: 0, dropWaiting: true },
    },
    {
      name: "an empty drop outside a run empties the list",
      before: { droppedFiles: ["/a.jpg"], heicSkipped: 0, dropWaiting: true },
      drop: { files: [], heic: 0 },
      after: { droppedFiles: [], heicSkipped: 0, dropWaiting: false },
    },
  ])("$name", ({ before, drop, after }) => {
    const store = storeWith(before);
    store.getState().queueDroppedFiles(drop.files, drop.heic);
    const { droppedFiles, heicSkipped, dropWaiting } = store.getState();
    expect({ droppedFiles, heicSkipped, dropWaiting }).toEqual(after);
  });
});

describe("numbers typed by hand", () => {
  it.each([
    ["１２００", "1200"],
    [" 1 200 ", "1200"],
    ["２５０．５", "250.5"],
    ["\u3000８００\u3000", "800"],
  ])("%j reads %j", (typed, read) => {
    expect(normaliseNumberText(typed)).toBe(read);
  });

  it.each([
    [0, true],
    [500, true],
    [250.5, false],
    [-1, false],
    [Number.NaN, false],
    [Number.POSITIVE_INFINITY, false],
  ])("a size limit of %d KB is whole: %s", (kb, whole) => {
    expect(isWholeKb(kb)).toBe(whole);
  });
});
