import { describe, expect, it, vi } from "vitest";
import { startSettings } from "../src/settings";
import { createAppStore } from "../src/store";
import { deferred, FakeBridge, FakeSettingsFile, settle } from "./fakeBridge";

const defaultsInFile = {
  autoConvert: true,
  autoOpenFolder: true,
  theme: "auto",
  selectedSizes: [1920],
  customSizes: [],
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
  it("with no file keeps every default and then writes all five of them", async () => {
    const { store, file } = await started(new FakeSettingsFile(null));
    expect(store.getState().settingsLoaded).toBe(true);
    expect(store.getState().selectedSizes).toEqual([1920]);
    expect(file.file).toEqual(defaultsInFile);
    expect(file.saves).toHaveLength(5);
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
    expect(sets(bridge).sort()).toEqual(["autoConvert", "autoOpenFolder", "customSizes", "selectedSizes", "theme"]);
    expect(file.file).toEqual({
      autoConvert: true,
      autoOpenFolder: false,
      theme: "dark",
      selectedSizes: [800, 1920],
      customSizes: [],
    });
  });

  it.each([
    { name: "ticking a size", change: (s: ReturnType<typeof createAppStore>) => s.getState().toggleSize(400), key: "selectedSizes", value: [400, 1920] },
    { name: "replacing the custom sizes", change: (s: ReturnType<typeof createAppStore>) => s.getState().setCustomSizes([2500]), key: "customSizes", value: [2500] },
    { name: "choosing a theme", change: (s: ReturnType<typeof createAppStore>) => s.getState().setTheme("light"), key: "theme", value: "light" },
    { name: "manual mode", change: (s: ReturnType<typeof createAppStore>) => s.getState().setAutoConvert(false), key: "autoConvert", value: false },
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
    store.getState().setQuality(70);
    store.getState().setHelpMode(true);
    store.getState().setOutputFormat("png");
    store.getState().setAutoConvert(true);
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
