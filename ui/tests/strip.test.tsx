import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { events, type ResizeRequest } from "../src/bridge";
import { App } from "../src/components/App";
import { createAppStore, type AppState } from "../src/store";
import { rgbaPixels, thumbnailEvent } from "../src/thumbnails";
import { FakeBridge, FakeSettingsFile, settle } from "./fakeBridge";

let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
});

async function update(change: () => void) {
  await act(async () => {
    change();
    await settle();
  });
}

async function mount(settings: Record<string, unknown>, fields: Partial<AppState> = {}) {
  const bridge = new FakeBridge({
    expand_paths: ({ paths }) => ({ files: paths, heic_count: 0 }),
    resize_images: () => null,
    make_thumbnails: () => ({ made: 0, failed: 0, superseded: false }),
    open_folder: () => null,
    "plugin:window|set_size": () => null,
  });
  new FakeSettingsFile(settings).install(bridge);
  const store = createAppStore();
  store.setState(fields);
  act(() => render(<App store={store} bridge={bridge} />, container));
  await update(() => {});
  return { store, bridge };
}

const drop = (bridge: FakeBridge, paths: string[]) =>
  update(() => bridge.emit(events.dragDrop, { paths, position: { x: 1, y: 1 } }));
const all = (selector: string) => Array.from(container.querySelectorAll<HTMLElement>(selector));
const names = () => all(".strip-name").map((n) => n.textContent);
// One pixel of pure red, as the native side sends it.
const redPixel = { width: 1, height: 1, rgb: btoa("\xff\x00\x00"), error: null };

describe("the strip of dropped files", () => {
  it("names the first 50 files, counts the rest, and asks for their pictures at 72 pixels", async () => {
    const { bridge } = await mount({ autoConvert: false });
    const files = Array.from({ length: 52 }, (_, i) => `/p/img${i}.jpg`);
    await drop(bridge, files);
    expect(names()).toEqual(files.slice(0, 50).map((f) => f.slice(3)));
    expect(container.querySelector(".strip-more")!.textContent).toBe("ほか 2 件");
    expect(bridge.callsOf("make_thumbnails")).toEqual([{ files: files.slice(0, 50), size: 72 }]);
    expect(container.querySelector(".file-strip")!.getAttribute("aria-label")).toBe("選択したファイル");
  });

  it("draws each picture as it arrives, marks a file that cannot be read, ignores a file not shown", async () => {
    const { bridge } = await mount({ autoConvert: false });
    await drop(bridge, ["/p/a.jpg", "/p/b.jpg", "/p/c.jpg"]);
    expect(all(".strip-picture.pending")).toHaveLength(3);
    await update(() => {
      bridge.emit(thumbnailEvent, { file: "/p/b.jpg", ...redPixel, width: 1, height: 1 });
      bridge.emit(thumbnailEvent, { file: "/p/c.jpg", width: 0, height: 0, rgb: "", error: "The image format could not be determined" });
      bridge.emit(thumbnailEvent, { file: "/old/x.jpg", ...redPixel });
    });
    const [a, b, c] = all(".strip-item");
    expect(a!.querySelector(".pending")).not.toBeNull();
    expect(b!.querySelector("canvas")!.getAttribute("width")).toBe("1");
    expect(c!.querySelector(".failed")!.getAttribute("title")).toBe("The image format could not be determined");
    expect(all("canvas")).toHaveLength(1);
  });

  it("a new drop asks only for its own files; clearing ends what is being made", async () => {
    const { bridge } = await mount({ autoConvert: false });
    await drop(bridge, ["/p/a.jpg", "/p/b.jpg"]);
    await update(() => bridge.emit(thumbnailEvent, { file: "/p/a.jpg", ...redPixel }));
    await drop(bridge, ["/q/c.jpg"]);
    await update(() => all("button").find((b) => b.textContent === "クリア")!.click());
    expect(bridge.callsOf("make_thumbnails")).toEqual([
      { files: ["/p/a.jpg", "/p/b.jpg"], size: 72 },
      { files: ["/q/c.jpg"], size: 72 },
      { files: [], size: 72 },
    ]);
    expect(container.querySelector(".file-strip")).toBeNull();
  });

  it("before a manual run a file can be taken out; the run leaves it out", async () => {
    const { bridge } = await mount({ autoConvert: false, selectedSizes: [800] });
    await drop(bridge, ["/p/a.jpg", "/p/b.jpg", "/p/c.jpg"]);
    await update(() => bridge.emit(thumbnailEvent, { file: "/p/a.jpg", ...redPixel }));
    const remove = all("button").find((b) => b.getAttribute("aria-label") === "b.jpg を外す")!;
    await update(() => remove.click());
    expect(names()).toEqual(["a.jpg", "c.jpg"]);
    // The picture already made stays; nothing is asked again for files that have one.
    expect(all("canvas")).toHaveLength(1);
    expect(bridge.callsOf("make_thumbnails").at(-1)).toEqual({ files: ["/p/c.jpg"], size: 72 });
    const run = container.querySelector<HTMLButtonElement>(".run-button")!;
    expect(run.textContent).toBe("2 件を書き出す");
    await update(() => run.click());
    expect(bridge.callsOf("resize_images").map((a) => (a.req as ResizeRequest).files)).toEqual([["/p/a.jpg", "/p/c.jpg"]]);
  });

  it("in automatic mode a list that has run is not edited", async () => {
    const { bridge } = await mount({ autoConvert: true, selectedSizes: [800] });
    await drop(bridge, ["/p/a.jpg", "/p/b.jpg"]);
    await update(() =>
      bridge.emit(events.complete, { done: 2, skipped: 0, errors: [], elapsed_ms: 5, adobe_rgb_count: 0 }),
    );
    expect(names()).toEqual(["a.jpg", "b.jpg"]);
    expect(all(".strip-remove")).toHaveLength(0);
  });
});

describe("a picture's pixels", () => {
  it("become opaque RGBA; a length that does not fit the size is refused", () => {
    expect([...rgbaPixels(btoa("\x01\x02\x03\x04\x05\x06"), 2, 1)!]).toEqual([1, 2, 3, 255, 4, 5, 6, 255]);
    expect(rgbaPixels(btoa("\x01\x02"), 1, 1)).toBeNull();
  });
});
