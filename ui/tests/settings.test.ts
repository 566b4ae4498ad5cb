import { describe, expect, it, vi } from "vitest";
import { startSettings } from "../src/settings";
import { createAppStore } from "../src/store";
import defaultsInFile from "./defaultSettings.json";
import { deferred, FakeBridge, FakeSettingsFile, settle } from "./fakeBridge";

// Every choice away from its default, as a user who changed them all left the file.
const everyChoiceChanged = {
  autoConvert: false,
  autoOpenFolder: false,
  theme: "dark",
  selectedSizes: [800, 1500],
  customSizes: [1500],
  formatOnly: true,
  outputFormat: "webp",
  qualityMode: "filesize",
  quality: 60,
  targetKb: 250,
  resample: "bilinear",
  keepMetadata: "strip_gps",
  jpegOpts: { progressive: false, chroma_subsampling: "4:4:4" },
  pngOpts: { compression: 9 },
  webpOpts: { lossless: true },
  avifOpts: { speed: 3 },
  outputDir: "/home/me/out",
  includeSubfolders: true,
  nameTemplate: "{name}_{width}x{height}",
  ifExists: "number",
  keepDates: true,
  resizeMode: "fill",
  selectedBoxes: [[1080, 1350], [640, 480]],
  customBoxes: [[640, 480]],
  selectedPercents: [25, 33],
  customPercents: [33],
  jxlOpts: { effort: 3, lossless: true, recompress_jpeg: false },
};

async function started(file: FakeSettingsFile, bridge = new FakeBridge()) {
  file.install(bridge);
  const store = createAppStore();
  const stop = startSettings(store, bridge);
  await settle();
  return { store, bridge, file, stop };
}

const sets = (bridge: FakeBridge) => bridge.callsOf("plugin:store|set").map((a) => a.key);

describe("reading the settings", () => {
  it("with no file keeps every default and then writes all of them", async () => {
    const { store, file } = await started(new FakeSettingsFile(null));
    expect(store.getState().settingsLoaded).toBe(true);
    expect(store.getState().selectedSizes).toEqual([1920]);
    expect(file.file).toEqual(defaultsInFile);
    expect(file.saves).toHaveLength(Object.keys(defaultsInFile).length);
    expect(new Set(file.loadedPaths)).toEqual(new Set(["/opt/pixmoor/settings.json"]));
  });

  it.each([
    { name: "empty selectedSizes keeps the default", stored: { selectedSizes: [] }, field: "selectedSizes", expected: [1920] },
    { name: "selectedSizes is used as stored", stored: { selectedSizes: [800, 400] }, field: "selectedSizes", expected: [800, 400] },
    { name: "empty customSizes is applied", stored: { customSizes: [] }, field: "customSizes", expected: [] },
    { name: "customSizes that is no list is ignored", stored: { customSizes: "1500" }, field: "customSizes", expected: [1500] },
    { name: "empty theme keeps auto", stored: { theme: "" }, field: "theme", expected: "auto" },
    { name: "dark theme is applied", stored: { theme: "dark" }, field: "theme", expected: "dark" },
    { name: "unknown theme is kept", stored: { theme: "sepia" }, field: "theme", expected: "sepia" },
    { name: "autoConvert false starts in manual mode", stored: { autoConvert: false }, field: "autoConvert", expected: false },
    { name: "null autoConvert keeps the default", stored: { autoConvert: null }, field: "autoConvert", expected: true },
    { name: "autoOpenFolder false is applied", stored: { autoOpenFolder: false }, field: "autoOpenFolder", expected: false },
    { name: "an unknown size mode keeps the long edge", stored: { resizeMode: "crop" }, field: "resizeMode", expected: "long_edge" },
    { name: "a box of three edges keeps the default boxes", stored: { selectedBoxes: [[1080, 1080, 1]] }, field: "selectedBoxes", expected: [[1080, 1080]] },
    { name: "a box with an edge of 0 keeps the default boxes", stored: { customBoxes: [[0, 10]] }, field: "customBoxes", expected: [] },
    { name: "a percentage over 100 keeps the default", stored: { selectedPercents: [50, 150] }, field: "selectedPercents", expected: [50] },
  ])("$name", async ({ stored, field, expected }) => {
    const bridge = new FakeBridge();
    const file = new FakeSettingsFile(stored);
    file.install(bridge);
    const store = createAppStore();
    // Values from the file replace what the page held before the read.
    store.setState({ customSizes: [1500] });
    startSettings(store, bridge);
    await settle();
    expect(store.getState()[field as "theme"]).toEqual(expected);
  });

  it("brings back every choice the page offers (a restart keeps GPS stripped)", async () => {
    const { store, file } = await started(new FakeSettingsFile(everyChoiceChanged));
    const state = store.getState();
    for (const [key, value] of Object.entries(everyChoiceChanged)) {
      expect(state[key as keyof typeof everyChoiceChanged], key).toEqual(value);
    }
    expect(file.file).toEqual(everyChoiceChanged);
  });

  it("keeps the default of a choice the page does not offer, member by member in a record", async () => {
    const { store } = await started(
      new FakeSettingsFile({
        outputFormat: "bmp",
        qualityMode: 2,
        quality: 0,
        targetKb: -5,
        resample: "nearest",
        keepMetadata: "some",
        formatOnly: "yes",
        jpegOpts: { progressive: false, chroma_subsampling: "4:1:1" },
        pngOpts: { compression: 12 },
        webpOpts: "lossless",
        avifOpts: { speed: 2.5 },
        outputDir: "relative/out",
        includeSubfolders: "yes",
        nameTemplate: "{name}/{size}",
        ifExists: "replace",
        keepDates: 1,
      }),
    );
    const state = store.getState();
    expect(state.outputFormat).toBe("jpeg");
    expect(state.qualityMode).toBe("quality");
    expect(state.quality).toBe(85);
    expect(state.targetKb).toBe(500);
    expect(state.resample).toBe("lanczos3");
    expect(state.keepMetadata).toBe("all");
    expect(state.formatOnly).toBe(false);
    expect(state.jpegOpts).toEqual({ progressive: false, chroma_subsampling: "4:2:2" });
    expect(state.pngOpts).toEqual({ compression: 6 });
    expect(state.webpOpts).toEqual({ lossless: false });
    expect(state.avifOpts).toEqual({ speed: 10 });
    expect([state.outputDir, state.includeSubfolders, state.nameTemplate, state.ifExists, state.keepDates]).toEqual([
      "",
      false,
      "{name}",
      "overwrite",
      false,
    ]);
  });

  it("writes an unknown theme back unchanged", async () => {
    const { file } = await started(new FakeSettingsFile({ theme: "sepia" }));
    expect(file.file?.theme).toBe("sepia");
  });

  it("reads the keys in their fixed order", async () => {
    const { bridge } = await started(new FakeSettingsFile({}));
    expect(bridge.callsOf("plugin:store|get").map((a) => a.key)).toEqual([
      "autoConvert",
      "autoOpenFolder",
      "theme",
      "customSizes",
      "selectedSizes",
      "formatOnly",
      "outputFormat",
      "qualityMode",
      "quality",
      "targetKb",
      "resample",
      "keepMetadata",
      "jpegOpts",
      "pngOpts",
      "webpOpts",
      "avifOpts",
      "outputDir",
      "includeSubfolders",
      "nameTemplate",
      "ifExists",
      "keepDates",
      "resizeMode",
      "selectedBoxes",
      "customBoxes",
      "selectedPercents",
      "customPercents",
      "jxlOpts",
    ]);
  });

  it("without a settings path reads nothing and later writes to the bare name", async () => {
    const bridge = new FakeBridge();
    const file = new FakeSettingsFile({ theme: "dark" });
    file.install(bridge).handle("get_settings_path", () => {
      throw "no executable path";
    });
    const store = createAppStore();
    startSettings(store, bridge);
    await settle();
    expect(store.getState().theme).toBe("auto");
    expect(store.getState().settingsLoaded).toBe(true);
    expect(bridge.callsOf("plugin:store|get")).toEqual([]);
    expect(new Set(file.loadedPaths)).toEqual(new Set(["settings.json"]));
  });

  it("stops at a failing read and keeps the remaining defaults", async () => {
    const bridge = new FakeBridge();
    const file = new FakeSettingsFile({ autoConvert: false, theme: "dark", selectedSizes: [400] });
    file.install(bridge);
    bridge.handle("plugin:store|get", ({ key }) => {
      if (key === "theme") throw "read failed";
      return key === "autoConvert" ? [false, true] : [null, false];
    });
    const store = createAppStore();
    startSettings(store, bridge);
    await settle();
    expect(store.getState().autoConvert).toBe(false);
    expect(store.getState().theme).toBe("auto");
    expect(store.getState().selectedSizes).toEqual([1920]);
    expect(store.getState().settingsLoaded).toBe(true);
  });

  it("with a store that cannot be opened keeps defaults and still ends the read", async () => {
    const bridge = new FakeBridge();
    new FakeSettingsFile({ theme: "dark" }).install(bridge).handle("plugin:store|load", () => {
      throw "not a JSON object";
    });
    const store = createAppStore();
    startSettings(store, bridge);
    await settle();
    expect(store.getState().theme).toBe("auto");
    expect(store.getState().settingsLoaded).toBe(true);
  });
});

describe("writing the settings", () => {
  it("writes nothing before the read ends, then every kept field with its value at that moment", async () => {
    const bridge = new FakeBridge();
    const file = new FakeSettingsFile({ theme: "dark" });
    file.install(bridge);
    const pathAnswer = deferred<string>();
    bridge.handle("get_settings_path", () => pathAnswer.promise);
    const store = createAppStore();
    startSettings(store, bridge);

    store.getState().toggleSize(800);
    store.getState().setAutoOpenFolder(false);
    await settle();
    expect(sets(bridge)).toEqual([]);
    expect(bridge.callsOf("plugin:store|save")).toEqual([]);

    pathAnswer.resolve("/opt/pixmoor/settings.json");
    await settle();
    expect(sets(bridge).sort()).toEqual(Object.keys(defaultsInFile).sort());
    expect(file.file).toEqual({ ...defaultsInFile, autoOpenFolder: false, theme: "dark", selectedSizes: [800, 1920] });
  });

  it.each([
    { name: "ticking a size", change: (s: ReturnType<typeof createAppStore>) => s.getState().toggleSize(400), key: "selectedSizes", value: [400, 1920] },
    { name: "replacing the custom sizes", change: (s: ReturnType<typeof createAppStore>) => s.getState().setCustomSizes([2500]), key: "customSizes", value: [2500] },
    { name: "choosing a theme", change: (s: ReturnType<typeof createAppStore>) => s.getState().setTheme("light"), key: "theme", value: "light" },
    { name: "manual mode", change: (s: ReturnType<typeof createAppStore>) => s.getState().setAutoConvert(false), key: "autoConvert", value: false },
    { name: "stripping GPS", change: (s: ReturnType<typeof createAppStore>) => s.getState().setKeepMetadata("strip_gps"), key: "keepMetadata", value: "strip_gps" },
    { name: "a quality", change: (s: ReturnType<typeof createAppStore>) => s.getState().setQuality(70), key: "quality", value: 70 },
    { name: "one JPEG option", change: (s: ReturnType<typeof createAppStore>) => s.getState().setJpegOpts({ chroma_subsampling: "4:2:0" }), key: "jpegOpts", value: { progressive: true, chroma_subsampling: "4:2:0" } },
  ])("$name writes that one key and saves once", async ({ change, key, value }) => {
    const { store, bridge, file } = await started(new FakeSettingsFile(null));
    bridge.calls = [];
    const savesBefore = file.saves.length;
    change(store);
    await settle();
    expect(bridge.callsOf("plugin:store|set")).toEqual([{ rid: 7, key, value }]);
    expect(file.saves.length - savesBefore).toBe(1);
    expect(file.file?.[key]).toEqual(value);
  });

  it("adding a custom size writes both size lists, each saved once", async () => {
    const { store, bridge } = await started(new FakeSettingsFile(null));
    bridge.calls = [];
    store.getState().addCustomSize(1500);
    await settle();
    expect(sets(bridge).sort()).toEqual(["customSizes", "selectedSizes"]);
    expect(bridge.callsOf("plugin:store|save")).toHaveLength(2);
  });

  it("does not write for fields that are not kept, nor for a value set again unchanged", async () => {
    const { store, bridge } = await started(new FakeSettingsFile(null));
    bridge.calls = [];
    store.getState().setHelpMode(true);
    store.getState().setCustomInput("12");
    store.getState().setAutoConvert(true);
    store.getState().setQuality(85);
    store.getState().addCustomSize(1920);
    await settle();
    expect(bridge.calls).toEqual([]);
  });

  it("drops a failed write silently and keeps the page value", async () => {
    const { store, bridge } = await started(new FakeSettingsFile(null));
    bridge.handle("plugin:store|save", () => {
      throw "disk full";
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    store.getState().setTheme("dark");
    await settle();
    expect(store.getState().theme).toBe("dark");
    expect(errors).not.toHaveBeenCalled();
  });

  it("stops writing once stopped", async () => {
    const { store, bridge, stop } = await started(new FakeSettingsFile(null));
    stop();
    bridge.calls = [];
    store.getState().setTheme("dark");
    await settle();
    expect(bridge.calls).toEqual([]);
  });
});
