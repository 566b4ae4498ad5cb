// The page checked with axe-core in each of its states: no serious or critical violation.
// (Colour contrast needs real layout and is checked in the real window, see tests/e2e.)
import axe from "axe-core";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { events } from "../src/bridge";
import { App } from "../src/components/App";
import { createAppStore, type AppState } from "../src/store";
import { FakeBridge, FakeSettingsFile, settle } from "./fakeBridge";

// As index.html has them (tests/build.test.ts checks it).
beforeEach(() => {
  document.documentElement.lang = "ja";
  document.title = "Quorvel - 画像リサイズ";
});

afterEach(() => {
  render(null, document.body);
  document.body.innerHTML = "";
});

async function update(change: () => void) {
  await act(async () => {
    change();
    await settle();
  });
}

async function mount(fields: Partial<AppState> = {}, settings: Record<string, unknown> = {}) {
  const bridge = new FakeBridge({
    expand_paths: ({ paths }) => ({ files: paths, heic_count: 0 }),
    resize_images: () => new Promise(() => {}),
    open_folder: () => null,
    make_thumbnails: () => ({ made: 0, failed: 0, superseded: false }),
    "plugin:window|set_size": () => null,
  });
  new FakeSettingsFile(settings).install(bridge);
  const store = createAppStore();
  store.setState(fields);
  await update(() => render(<App store={store} bridge={bridge} />, document.body));
  return { store, bridge };
}

async function seriousViolations(): Promise<string[]> {
  const results = await axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
    rules: { "color-contrast": { enabled: false } },
  });
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

describe("accessibility (axe-core)", () => {
  const drop = (bridge: FakeBridge, paths: string[]) =>
    update(() => bridge.emit(events.dragDrop, { paths, position: { x: 1, y: 1 } }));

  it.each([
    { state: "idle", fields: {} },
    { state: "help mode, every format's options", fields: { helpMode: true, customSizes: [1500] } },
    { state: "PNG, size limit, format-only", fields: { outputFormat: "png" as const, formatOnly: true } },
    { state: "WebP with a size limit", fields: { outputFormat: "webp" as const, qualityMode: "filesize" as const } },
  ])("$state", async ({ fields }) => {
    await mount(fields);
    expect(await seriousViolations()).toEqual([]);
  });

  it("files waiting in manual mode, then running, then finished with errors and folders", async () => {
    const { bridge } = await mount({}, { autoConvert: false, autoOpenFolder: false });
    await drop(bridge, ["/p/a/x.jpg", "/p/b/y.jpg"]);
    // The strip with a picture, a file that cannot be read and the buttons that take files out.
    await update(() => {
      bridge.emit("thumbnail://ready", { file: "/p/a/x.jpg", width: 1, height: 1, rgb: btoa("\x00\x00\x00"), error: null });
      bridge.emit("thumbnail://ready", { file: "/p/b/y.jpg", width: 0, height: 0, rgb: "", error: "The image format could not be determined" });
    });
    expect(document.querySelectorAll(".strip-remove")).toHaveLength(2);
    expect(await seriousViolations()).toEqual([]);
    await update(() => (document.querySelector("button.run-button") as HTMLButtonElement).click());
    expect(await seriousViolations()).toEqual([]);
    await update(() =>
      bridge.emit(events.complete, {
        done: 2,
        skipped: 0,
        errors: [{ file: "/p/b/y.jpg", reason: "JPEG decode: Premature end of JPEG file" }],
        elapsed_ms: 10,
        adobe_rgb_count: 1,
      }),
    );
    await update(() => (document.querySelector("button.error-count") as HTMLButtonElement).click());
    expect(await seriousViolations()).toEqual([]);
  });

  it("no size chosen, a refused size, and the licence dialog", async () => {
    const { bridge } = await mount({ selectedSizes: [] });
    await drop(bridge, ["/p/a.jpg"]);
    const field = document.querySelector(".custom-entry input") as HTMLInputElement;
    await update(() => {
      field.value = "0";
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await update(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "追加")!.click());
    expect(await seriousViolations()).toEqual([]);
    await update(() => [...document.querySelectorAll("button")].find((b) => b.textContent === "ライセンス情報")!.click());
    expect(await seriousViolations()).toEqual([]);
  });
});
