import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { events } from "../src/bridge";
import { App } from "../src/components/App";
import { helpDelayMs, tooltipShift } from "../src/components/HelpLabel";
import { createAppStore, presetSizes, type AppState } from "../src/store";
import { FakeBridge, FakeSettingsFile, settle } from "./fakeBridge";

let container: HTMLElement;

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
});

afterEach(() => {
  render(null, container);
  container.remove();
  document.documentElement.className = "";
});

async function mount(settings: Record<string, unknown> | null = null, fields: Partial<AppState> = {}) {
  const bridge = new FakeBridge({
    expand_paths: ({ paths }) => ({ files: paths, heic_count: 0 }),
    resize_images: () => new Promise(() => {}),
    open_folder: () => null,
    make_thumbnails: () => ({ made: 0, failed: 0, superseded: false }),
    "plugin:window|set_size": () => null,
  });
  const file = new FakeSettingsFile(settings);
  file.install(bridge);
  const store = createAppStore();
  store.setState(fields);
  // Effects run when the first act ends; the second lets the settings read finish.
  act(() => render(<App store={store} bridge={bridge} />, container));
  await update(() => {});
  return { store, bridge, file };
}

const text = () => container.textContent ?? "";
const q = <T extends Element = HTMLElement>(selector: string) => container.querySelector<T>(selector);
const all = (selector: string) => Array.from(container.querySelectorAll<HTMLElement>(selector));
const buttonNamed = (name: string) => all("button").find((b) => b.textContent === name)!;

async function update(change: () => void) {
  await act(async () => {
    change();
    await settle();
  });
}

async function type(input: HTMLInputElement, value: string) {
  await update(() => {
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("page frame", () => {
  it("shows the sections in order with the product name and the licence link", async () => {
    await mount();
    const order = ["Pixmoor", "長辺サイズ", "変換タイミング:", "画質", "ここに画像・フォルダをドロップ", "ライセンス情報"];
    const positions = order.map((t) => text().indexOf(t));
    expect(positions.every((p) => p >= 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
  });

  it.each([
    { theme: "auto", chosen: ["自動"] },
    { theme: "dark", chosen: ["ダーク"] },
    { theme: "sepia", chosen: [] },
  ])("theme '$theme' highlights $chosen", async ({ theme, chosen }) => {
    await mount({ theme });
    expect(all(".segment.chosen").map((b) => b.textContent)).toEqual(chosen);
  });

  it("keeps the dark marker the window set until the settings are read, then applies the saved theme", async () => {
    document.documentElement.classList.add("dark");
    const bridge = new FakeBridge({ "plugin:window|set_size": () => null });
    const file = new FakeSettingsFile({ theme: "light" });
    file.install(bridge);
    let answerPath: (path: string) => void = () => {};
    bridge.handle("get_settings_path", () => new Promise<string>((resolve) => (answerPath = resolve)));
    act(() => render(<App store={createAppStore()} bridge={bridge} />, container));
    await update(() => {});
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    await update(() => answerPath("/opt/pixmoor/settings.json"));
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("switches the root marker when a theme button is clicked and keeps it in the settings", async () => {
    const { file } = await mount();
    await update(() => buttonNamed("ダーク").click());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(file.file?.theme).toBe("dark");
    await update(() => buttonNamed("ライト").click());
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });

  it("opens the licence dialog, stays open on a panel click, closes on the dimmed area and on ✕", async () => {
    await mount();
    await update(() => buttonNamed("ライセンス情報").click());
    expect(text()).toContain("Pixmoor は以下のオープンソースライブラリを使用しています。");
    expect(all(".licence-table th").map((th) => th.textContent)).toEqual(["ライブラリ", "ライセンス", "URL"]);
    expect(all(".licence-table tbody tr").map((tr) => tr.firstElementChild?.textContent)).toEqual(
      expect.arrayContaining(["libjpeg-turbo", "libwebp", "libavif", "WebKitGTK", "Preact", "zustand"]),
    );
    expect(q(".licence-table a")).toBeNull();

    await update(() => q(".dialog-body")!.click());
    expect(q(".dialog")).not.toBeNull();
    await update(() => q(".overlay")!.click());
    expect(q(".dialog")).toBeNull();

    await update(() => buttonNamed("ライセンス情報").click());
    await update(() => buttonNamed("✕").click());
    expect(q(".dialog")).toBeNull();
  });

  it("fits the window once after 100 ms", async () => {
    vi.useFakeTimers();
    try {
      const { bridge } = await mount();
      vi.advanceTimersByTime(100);
      const sizes = bridge.callsOf("plugin:window|set_size");
      expect(sizes).toHaveLength(1);
      expect(sizes[0]).toMatchObject({ width: 760 });
      vi.advanceTimersByTime(5000);
      expect(bridge.callsOf("plugin:window|set_size")).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("help mode", () => {
  afterEach(() => vi.useRealTimers());

  it("shows markers only in help mode, one per explained label", async () => {
    const { store } = await mount();
    expect(all(".help-marker")).toHaveLength(0);
    await update(() => q<HTMLButtonElement>(".help-toggle")!.click());
    expect(store.getState().helpMode).toBe(true);
    // Sizes, format, quality, size limit, resampling, EXIF, progressive, subsampling.
    expect(all(".help-marker")).toHaveLength(8);
    await update(() => store.getState().setOutputFormat("png"));
    // Sizes, format, resampling, compression.
    expect(all(".help-marker")).toHaveLength(4);
  });

  it("opens a tooltip only after the pointer rests 300 ms on the marker", async () => {
    vi.useFakeTimers();
    await mount(null, { helpMode: true });
    const marker = all(".help-marker")[0]!;
    await update(() => marker.dispatchEvent(new MouseEvent("mouseenter")));
    await update(() => vi.advanceTimersByTime(helpDelayMs - 1));
    expect(q(".tooltip")).toBeNull();
    await update(() => vi.advanceTimersByTime(1));
    expect(q(".tooltip")?.textContent).toBe("📐 書き出す画像の長辺のピクセル数を選びます。複数選択できます。");
    await update(() => marker.dispatchEvent(new MouseEvent("mouseleave")));
    expect(q(".tooltip")).toBeNull();
  });

  it("leaving early cancels the pending tooltip, and the label text itself does nothing", async () => {
    vi.useFakeTimers();
    await mount(null, { helpMode: true });
    const marker = all(".help-marker")[0]!;
    await update(() => marker.dispatchEvent(new MouseEvent("mouseenter")));
    await update(() => vi.advanceTimersByTime(200));
    await update(() => marker.dispatchEvent(new MouseEvent("mouseleave")));
    await update(() => vi.advanceTimersByTime(1000));
    expect(q(".tooltip")).toBeNull();

    const label = q(".help-label > span")!;
    await update(() => label.dispatchEvent(new MouseEvent("mouseenter")));
    await update(() => vi.advanceTimersByTime(1000));
    expect(q(".tooltip")).toBeNull();
  });
});

describe("tooltips stay inside the window", () => {
  it.each([
    { name: "a marker at the left stays in place", left: 40, width: 680, shift: 0 },
    { name: "a marker near the right edge at 680 px moves left to end 8 px inside", left: 600, width: 680, shift: -144 },
    { name: "at 760 px", left: 700, width: 760, shift: -164 },
    { name: "never before the left edge in a window narrower than the tooltip", left: 100, width: 200, shift: -84 },
  ])("$name", ({ left, width, shift }) => {
    expect(tooltipShift(left, width)).toBe(shift);
    const start = left - 8 + shift;
    expect(start).toBeGreaterThanOrEqual(8);
    if (width >= 240) expect(start + 224).toBeLessThanOrEqual(width - 8);
  });

  it("a marker is named after its label and described by its open explanation", async () => {
    await mount(null, { helpMode: true });
    const marker = all(".help-marker")[0]!;
    expect(marker.getAttribute("aria-label")).toBe("長辺サイズの解説");
    await update(() => marker.focus());
    const tooltip = q(".tooltip")!;
    expect(marker.getAttribute("aria-describedby")).toBe(tooltip.id);
  });
});

describe("size selection", () => {
  it("switches the entries with the mode: boxes for fit and fill, percentages, long-edge sizes for width", async () => {
    const { store } = await mount();
    const select = q<HTMLSelectElement>('select[aria-label="サイズの決め方"]')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["長辺", "幅", "高さ", "枠に収める", "枠を埋める（切り抜き）", "割合"]);
    const labels = () => all(".size-check span").map((s) => s.textContent);
    const choose = (mode: string) =>
      update(() => {
        select.value = mode;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });

    await choose("fill");
    expect(store.getState().resizeMode).toBe("fill");
    expect(labels()).toEqual(["1080×1080", "1080×1350", "1920×1080", "1280×720", "1200×630"]);
    expect(text()).toContain("サイズ");
    const boxField = q<HTMLInputElement>('input[aria-label="カスタムの枠（幅×高さ px）"]')!;
    await type(boxField, "640 x 480");
    await update(() => buttonNamed("追加").click());
    expect(store.getState().customBoxes).toEqual([[640, 480]]);
    expect(store.getState().selectedBoxes).toEqual([[1080, 1080], [640, 480]]);
    await type(boxField, "0x480");
    await update(() => buttonNamed("追加").click());
    expect(text()).toContain("幅×高さを 1〜10000 の整数で入力してください（例: 1080×1350）");
    expect(boxField.value).toBe("0x480");
    await update(() => all("button").find((b) => b.getAttribute("aria-label") === "640×480 を削除")!.click());
    expect(store.getState().selectedBoxes).toEqual([[1080, 1080]]);

    await choose("percent");
    expect(labels()).toEqual(["25%", "50%", "75%"]);
    const percentField = q<HTMLInputElement>('input[aria-label="カスタムの割合（%）"]')!;
    await type(percentField, "３３");
    await update(() => buttonNamed("追加").click());
    expect(store.getState().selectedPercents).toEqual([33, 50]);
    expect(labels()).toEqual(["25%", "50%", "75%", "33%"]);

    await choose("width");
    expect(labels()).toEqual(presetSizes.map((size) => `${size}px`));
    expect(q<HTMLInputElement>(".custom-entry input")!.placeholder).toBe("幅 px");
  });

  it("keeps only digits in the field and adds the size on Enter", async () => {
    const { store } = await mount();
    const field = q<HTMLInputElement>(".custom-entry input")!;
    await type(field, "12ab3");
    expect(field.value).toBe("123");
    expect(store.getState().customInput).toBe("123");
    await update(() => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(store.getState().customSizes).toEqual([123]);
    expect(store.getState().selectedSizes).toEqual([123, 1920]);
    expect(field.value).toBe("");
    expect(text()).toContain("カスタム");
  });

  it.each([
    { typed: "10000", custom: [10000], left: "", refused: false },
    { typed: "10001", custom: [], left: "10001", refused: true },
    { typed: "0", custom: [], left: "0", refused: true },
    { typed: "0800", custom: [], left: "", refused: false },
    { typed: "", custom: [], left: "", refused: false },
  ])("submitting '$typed' with 追加 adds $custom and leaves '$left'", async ({ typed, custom, left, refused }) => {
    const { store } = await mount();
    const field = q<HTMLInputElement>(".custom-entry input")!;
    await type(field, typed);
    await update(() => buttonNamed("追加").click());
    expect(store.getState().customSizes).toEqual(custom);
    expect(store.getState().customInput).toBe(left);
    expect(store.getState().selectedSizes.includes(800)).toBe(false);
    // A refused number is told beside the field, and the notice goes with the next edit.
    expect(text().includes("1〜10000 の整数で入力してください")).toBe(refused);
    expect(field.getAttribute("aria-invalid")).toBe(String(refused));
    await type(field, "12");
    expect(text()).not.toContain("1〜10000 の整数で入力してください");
  });

  it("disables the resampling method in format-only mode, where nothing is resized", async () => {
    const { store } = await mount();
    const radios = () => all('input[name="resample"]') as HTMLInputElement[];
    expect(radios().every((r) => !r.closest("fieldset")!.disabled)).toBe(true);
    await update(() => store.getState().setFormatOnly(true));
    expect(radios().every((r) => r.closest("fieldset")!.disabled)).toBe(true);
  });

  it("removes a custom size with its × button and hides the custom list with the last one", async () => {
    const { store } = await mount(null, { customSizes: [1500], selectedSizes: [1500, 1920] });
    const remove = container.querySelector<HTMLButtonElement>('[aria-label="1500px を削除"]')!;
    await update(() => remove.click());
    expect(store.getState().selectedSizes).toEqual([1920]);
    expect(text()).not.toContain("カスタム");
  });

  it("ticks presets through their checkboxes and dims them in format-only mode", async () => {
    const { store } = await mount();
    const labels = all(".size-grid .check").map((l) => l.textContent);
    expect(labels).toEqual(["400px", "600px", "800px", "1080px", "1200px", "1600px", "1920px", "3840px"]);
    await update(() => all(".size-grid input")[2]!.click());
    expect(store.getState().selectedSizes).toEqual([800, 1920]);
    await update(() => store.getState().setFormatOnly(true));
    expect(q(".size-controls")!.classList.contains("dimmed")).toBe(true);
  });
});

describe("format and options", () => {
  it("PNG replaces the quality controls and shows compression 6 as recommended", async () => {
    const { store } = await mount();
    const select = q<HTMLSelectElement>(".format select")!;
    await update(() => {
      select.value = "png";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(store.getState().outputFormat).toBe("png");
    expect(text()).toContain("劣化なし（圧縮レベルは詳細設定で変更できます）");
    expect(text()).not.toContain("サイズ上限");
    expect(text()).not.toContain("JPEG詳細");
    expect(text()).toContain("圧縮レベル6（推奨）");
  });

  it("shows （推奨） for quality 85 only", async () => {
    const { store } = await mount();
    const slider = q<HTMLInputElement>(".quality-modes input[type=range]")!;
    expect(text()).toContain("85（推奨）");
    await type(slider, "84");
    expect(store.getState().quality).toBe(84);
    expect(text()).not.toContain("（推奨）サイズ上限");
    expect(q(".quality-modes .recommended")!.textContent).toBe("");
  });

  it.each([
    { typed: "", stored: 0 },
    { typed: "250.5", stored: 250.5 },
    { typed: "800", stored: 800 },
  ])("the KB field stores '$typed' as $stored", async ({ typed, stored }) => {
    const { store } = await mount(null, { qualityMode: "filesize" });
    await type(q<HTMLInputElement>(".number-field")!, typed);
    expect(store.getState().targetKb).toBe(stored);
  });

  it("switching to WebP and back keeps the JPEG options and the EXIF choice", async () => {
    const { store } = await mount(null, { keepMetadata: "none", jpegOpts: { progressive: false, chroma_subsampling: "4:4:4" } });
    await update(() => store.getState().setOutputFormat("webp"));
    expect(text()).toContain("ロスレス圧縮");
    expect(text()).not.toContain("撮影情報");
    await update(() => store.getState().setOutputFormat("jpeg"));
    expect(q<HTMLInputElement>(".options-panel input[type=checkbox]")!.checked).toBe(false);
    expect(q<HTMLSelectElement>(".options-panel select")!.value).toBe("4:4:4");
    const exif = all(".options-panel .choices.wrap input") as HTMLInputElement[];
    expect(exif.map((i) => i.checked)).toEqual([false, false, true]);
  });

  it("JXL shows the EXIF choice, lossless and effort, and the recompression box only in format-only mode", async () => {
    const { store } = await mount();
    const select = q<HTMLSelectElement>(".format select")!;
    await update(() => {
      select.value = "jxl";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(store.getState().outputFormat).toBe("jxl");
    expect(text()).toContain("撮影情報");
    expect(text()).toContain("圧縮の手間7（推奨）");
    expect(text()).not.toContain("JPEG をそのまま再圧縮（劣化なし）");
    await update(() => (all('input[name="jxl-lossless"]')[1] as HTMLInputElement).click());
    await type(q<HTMLInputElement>(".options-panel input[type=range]")!, "3");
    expect(store.getState().jxlOpts).toEqual({ effort: 3, lossless: true, recompress_jpeg: true });

    await update(() => store.getState().setFormatOnly(true));
    const recompress = q<HTMLInputElement>('[aria-label="JPEG をそのまま再圧縮（劣化なし）"]')!;
    expect(recompress.checked).toBe(true);
    await update(() => recompress.click());
    expect(store.getState().jxlOpts.recompress_jpeg).toBe(false);
    await update(() => store.getState().setOutputFormat("avif"));
    expect(text()).not.toContain("JPEG をそのまま再圧縮（劣化なし）");
  });
});

describe("drop zone, run control and progress", () => {
  const fourFiles = ["/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"];

  it("shows the drag state, then the count of dropped files, and starts a run in automatic mode", async () => {
    const { bridge, store } = await mount(null, { selectedSizes: [800, 1920] });
    await update(() => bridge.emit(events.dragOver, { position: { x: 1, y: 1 } }));
    expect(text()).toContain("ここに離してください");
    expect(q(".drop-zone")!.classList.contains("dragging")).toBe(true);
    await update(() => bridge.emit(events.dragDrop, { paths: fourFiles, position: { x: 1, y: 1 } }));
    expect(text()).toContain("4 件のファイルが選択されています");
    expect(store.getState().processing).toMatchObject({ isRunning: true, total: 8 });
    expect(q(".run-button.busy")?.textContent).toBe("処理中...");
  });

  it("in manual mode shows the button and starts the run from it", async () => {
    const { bridge } = await mount({ autoConvert: false });
    const button = () => q<HTMLButtonElement>("button.run-button")!;
    expect(button().textContent).toBe("ファイルをドロップしてください");
    expect(button().disabled).toBe(true);
    await update(() => bridge.emit(events.dragDrop, { paths: fourFiles, position: { x: 1, y: 1 } }));
    expect(bridge.callsOf("resize_images")).toEqual([]);
    expect(button().textContent).toBe("4 件を書き出す");
    await update(() => button().click());
    expect(bridge.callsOf("resize_images")).toHaveLength(1);
    expect(button().textContent).toBe("処理中...");
    expect(button().disabled).toBe(true);
    // The finished list is offered again only as a repeat.
    await update(() =>
      bridge.emit(events.complete, { done: 4, skipped: 0, errors: [], elapsed_ms: 10, adobe_rgb_count: 0 }),
    );
    expect(button().textContent).toBe("もう一度 4 件を書き出す");
  });

  it("shows no button in automatic mode while idle", async () => {
    await mount();
    expect(q(".run-button")).toBeNull();
  });

  it("shows the HEIC notice below the zone after an expansion that left HEIC files out", async () => {
    const { bridge } = await mount(null, { autoConvert: false });
    bridge.handle("expand_paths", () => ({ files: ["/p/a.jpg", "/p/b.jpg", "/p/c.jpg"], heic_count: 2 }));
    await update(() => bridge.emit(events.dragDrop, { paths: ["/p"], position: { x: 1, y: 1 } }));
    expect(text()).toContain("3 件のファイルが選択されています");
    expect(text()).toContain("HEIC形式は現在未対応です（.jpg / .png 等に変換してからお使いください）");
    await update(() => buttonNamed("クリア").click());
    expect(text()).not.toContain("HEIC形式");
    expect(text()).toContain("ここに画像・フォルダをドロップ");
  });

  it("follows a batch in the progress card and shows the result", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800, 1920] });
    expect(q(".progress-card")).toBeNull();
    await update(() => bridge.emit(events.dragDrop, { paths: fourFiles, position: { x: 1, y: 1 } }));
    await update(() => bridge.emit(events.progress, { done: 3, total: 8, current_file: "b.jpg" }));
    const card = () => q(".progress-card")!.textContent;
    expect(card()).toContain("完了 3 枚 / スキップ 0 枚 / 残り 5 枚");
    expect(card()).toContain("38%");
    expect(card()).toContain("処理中: b.jpg");
    expect(q<HTMLElement>(".progress-fill")!.style.width).toBe("38%");

    await update(() =>
      bridge.emit(events.complete, {
        done: 8,
        skipped: 3,
        errors: [{ file: "/p/b.jpg", reason: "x" }],
        elapsed_ms: 1500,
        adobe_rgb_count: 2,
        warnings: [{ file: "/p/c.jpg", reason: "サイズ上限に収まりませんでした: 111 KB" }],
      }),
    );
    expect(text()).toContain("c.jpg: サイズ上限に収まりませんでした: 111 KB");
    // "完了" counts the written outputs: 8 finished, 1 of them failed.
    expect(card()).toContain("完了 7 枚 / スキップ 3 枚");
    expect(card()).not.toContain("残り");
    expect(card()).toContain("処理時間: 1.5秒");
    expect(card()).toContain("エラー 1");
    expect(card()).toContain("100%");
    expect(card()).toContain("出力先: /p/JPEG_1920px");
    expect(text()).toContain("AdobeRGB などの広色域画像 2 枚を sRGB に変換しました。");
    expect(bridge.callsOf("open_folder")).toEqual([{ path: "/p/JPEG_1920px" }]);

    await update(() => buttonNamed("📂 開く").click());
    expect(bridge.callsOf("open_folder")).toHaveLength(2);
  });
});

describe("every output folder at hand", () => {
  const finish = (bridge: FakeBridge, done: number) =>
    update(() => bridge.emit(events.complete, { done, skipped: 0, errors: [], elapsed_ms: 5, adobe_rgb_count: 0 }));

  it("two dropped folders: both output folders listed, each opened by its own button", async () => {
    const { bridge } = await mount({ autoOpenFolder: false }, { selectedSizes: [800] });
    await update(() => bridge.emit(events.dragDrop, { paths: ["/p/trip/a.jpg", "/p/home/b.jpg"], position: { x: 1, y: 1 } }));
    await finish(bridge, 2);
    const rows = all(".output-folders li");
    expect(rows.map((li) => li.querySelector(".ellipsis")!.textContent)).toEqual([
      "出力先: /p/trip/JPEG_800px",
      "出力先: /p/home/JPEG_800px",
    ]);
    await update(() => rows[1]!.querySelector("button")!.click());
    expect(bridge.callsOf("open_folder")).toEqual([{ path: "/p/home/JPEG_800px" }]);
    expect(rows[1]!.querySelector("button")!.getAttribute("aria-label")).toBe("JPEG_800pxを開く");
  });

  it("many folders: the first two, then their number and the parent that holds them, openable", async () => {
    const { bridge } = await mount({ autoOpenFolder: false }, { selectedSizes: [800] });
    const paths = ["a", "b", "c", "d", "e", "f"].map((d) => `/p/${d}/x.jpg`);
    await update(() => bridge.emit(events.dragDrop, { paths, position: { x: 1, y: 1 } }));
    await finish(bridge, 6);
    const rows = all(".output-folders li");
    expect(rows).toHaveLength(3);
    expect(rows[2]!.textContent).toContain("ほか 4 個（全 6 個のフォルダーの親: /p）");
    await update(() => rows[2]!.querySelector("button")!.click());
    expect(bridge.callsOf("open_folder")).toEqual([{ path: "/p" }]);
  });
});

describe("choosing files without dragging", () => {
  it.each([
    { what: "a click on the zone", press: () => q<HTMLButtonElement>(".drop-target")!.click(), directory: false },
    { what: "ファイルを選択", press: () => buttonNamed("ファイルを選択").click(), directory: false },
    { what: "フォルダーを選択", press: () => buttonNamed("フォルダーを選択").click(), directory: true },
  ])("$what opens the system's dialog and takes the chosen paths as a drop", async ({ press, directory }) => {
    const { bridge } = await mount(null, { selectedSizes: [800] });
    bridge.handle("plugin:dialog|open", () => ["/p/trip", "/p/a.jpg"]);
    bridge.handle("expand_paths", () => ({ files: ["/p/trip/x.jpg", "/p/a.jpg"], heic_count: 0 }));
    await update(press);
    expect(bridge.callsOf("plugin:dialog|open")).toEqual([{ directory, multiple: true }]);
    expect(bridge.callsOf("expand_paths")).toEqual([{ paths: ["/p/trip", "/p/a.jpg"] }]);
    expect(bridge.callsOf("resize_images")).toHaveLength(1);
    expect(text()).toContain("2 件のファイルが選択されています");
  });

  it("the zone is a real button, so Enter and Space reach it from the keyboard", async () => {
    await mount();
    const target = q(".drop-target")!;
    expect(target.tagName).toBe("BUTTON");
    expect(target.textContent).toContain("ここに画像・フォルダをドロップ");
  });

  it("a cancelled or failed dialog changes nothing", async () => {
    const { bridge, store } = await mount();
    bridge.handle("plugin:dialog|open", () => []);
    await update(() => buttonNamed("ファイルを選択").click());
    bridge.handle("plugin:dialog|open", () => {
      throw "the window has no file dialog";
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await update(() => buttonNamed("フォルダーを選択").click());
    expect(errors).toHaveBeenCalled();
    expect(bridge.callsOf("expand_paths")).toEqual([]);
    expect(store.getState().droppedFiles).toEqual([]);
  });

  it("with files waiting, more can be chosen beside the clear button", async () => {
    const { bridge } = await mount(null, { autoConvert: false });
    await update(() => bridge.emit(events.dragDrop, { paths: ["/p/a.jpg"], position: { x: 1, y: 1 } }));
    expect(all(".drop-face .small-button").map((b) => b.textContent)).toEqual(["クリア", "ファイルを選択", "フォルダーを選択"]);
  });
});

describe("where outputs go", () => {
  const folderField = () => q<HTMLInputElement>('input[aria-label="出力先のフォルダー"]')!;
  const templateField = () => q<HTMLInputElement>('input[aria-label="ファイル名のテンプレート"]')!;

  it("starts beside the inputs; a folder chosen in the dialog is shown, kept and sent with the dropped roots", async () => {
    const { bridge, store, file } = await mount(null, { selectedSizes: [800] });
    expect(all('input[name="output-place"]').map((r) => (r as HTMLInputElement).checked)).toEqual([true, false]);
    expect(text()).toContain("元画像と同じ場所");

    bridge.handle("plugin:dialog|open", () => ["/home/u/out"]);
    await update(() => buttonNamed("選択").click());
    expect(bridge.callsOf("plugin:dialog|open")).toEqual([{ directory: true, multiple: false, title: "出力先のフォルダー" }]);
    expect(folderField().value).toBe("/home/u/out");
    expect(file.file?.outputDir).toBe("/home/u/out");

    await update(() => q<HTMLInputElement>(".outputs .check input")!.click());
    expect(file.file?.includeSubfolders).toBe(true);
    bridge.handle("expand_paths", () => ({ files: ["/p/trip/day1/a.jpg"], heic_count: 0 }));
    await update(() => bridge.emit(events.dragDrop, { paths: ["/p/trip"], position: { x: 1, y: 1 } }));
    expect(bridge.callsOf("expand_paths")).toEqual([{ paths: ["/p/trip"], recursive: true }]);
    const request = bridge.callsOf("resize_images")[0]!.req as Record<string, unknown>;
    expect([request.output_dir, request.source_roots]).toEqual(["/home/u/out", ["/p/trip"]]);

    await update(() => (all('input[name="output-place"]')[0] as HTMLInputElement).click());
    expect(store.getState().outputDir).toBe("");
  });

  it("refuses as typed what cannot name a file or folder, and keeps the last good value", async () => {
    const { store, file } = await mount();
    for (const [typed, shown] of [
      ["{name}/x", "ファイル名に使えない文字（/）が含まれています"],
      ["{stem}", "使える項目は {name} {size} {width} {height} {format} です"],
      ["{name", "{ と } は項目を囲むときだけ使えます"],
      ["", "名前が空になります"],
    ]) {
      await type(templateField(), typed!);
      expect(text()).toContain(shown);
      expect(store.getState().nameTemplate).toBe("{name}");
    }
    await type(templateField(), "{name}_{width}");
    expect(all(".field-error")).toEqual([]);
    expect(file.file?.nameTemplate).toBe("{name}_{width}");

    await type(folderField(), "out");
    expect(text()).toContain("フォルダーは / から始まるパスで指定してください");
    expect(store.getState().outputDir).toBe("");
  });

  it("the choice for files already there and the dates are kept", async () => {
    const { file } = await mount({ ifExists: "skip", keepDates: true });
    const select = q<HTMLSelectElement>(".outputs select")!;
    expect(select.value).toBe("skip");
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["上書き", "スキップ", "番号を付ける"]);
    await update(() => {
      select.value = "number";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(file.file?.ifExists).toBe("number");
    expect(text()).toContain("更新日時を元画像と同じにする");
  });
});

describe("nothing goes wrong in silence", () => {
  const twoFiles = ["/p/a.jpg", "/p/b.jpg"];
  const drop = (bridge: FakeBridge, paths: string[]) =>
    update(() => bridge.emit(events.dragDrop, { paths, position: { x: 1, y: 1 } }));
  const press = (key: string, target: EventTarget = document.body) =>
    update(() => target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

  it("a run shows 中止; a click asks to stop, and the card then says what was done and what was not", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800, 1920] });
    bridge.handle("cancel_resize", () => null);
    await drop(bridge, twoFiles);
    await update(() => bridge.emit(events.progress, { done: 1, total: 4, current_file: "a.jpg" }));
    await update(() => buttonNamed("中止").click());
    expect(bridge.callsOf("cancel_resize")).toEqual([{}]);
    expect((buttonNamed("中止しています...") as HTMLButtonElement).disabled).toBe(true);
    await update(() =>
      bridge.emit(events.complete, { done: 1, skipped: 0, errors: [], elapsed_ms: 800, adobe_rgb_count: 0, cancelled: true }),
    );
    expect(q(".progress-card")!.textContent).toContain("中止しました: 完了 1 枚 / 未処理 3 枚");
    expect(all("button").some((b) => b.textContent?.startsWith("中止"))).toBe(false);
  });

  it("Esc asks a running batch to stop, but only closes the licence dialog when it is open", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800] });
    bridge.handle("cancel_resize", () => null);
    await press("Escape");
    expect(bridge.callsOf("cancel_resize")).toEqual([]);
    await drop(bridge, twoFiles);
    await update(() => buttonNamed("ライセンス情報").click());
    await press("Escape");
    expect(q(".dialog")).toBeNull();
    expect(bridge.callsOf("cancel_resize")).toEqual([]);
    await press("Escape");
    expect(bridge.callsOf("cancel_resize")).toEqual([{}]);
  });

  it("a drop during a run waits behind it with 待機中, and runs when it completes", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800] });
    await drop(bridge, twoFiles);
    await drop(bridge, ["/q/c.jpg", "/q/d.jpg", "/q/e.jpg"]);
    expect(q(".queued")?.textContent).toBe("待機中 3 件");
    await update(() => bridge.emit(events.complete, { done: 2, skipped: 0, errors: [], elapsed_ms: 5, adobe_rgb_count: 0 }));
    expect(bridge.callsOf("resize_images").map((a) => (a.req as { files: string[] }).files)).toEqual([
      twoFiles,
      ["/q/c.jpg", "/q/d.jpg", "/q/e.jpg"],
    ]);
  });

  it("the red error count opens the list of files and reasons", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800] });
    await drop(bridge, ["/p/good.jpg", "/p/truncated.jpg", "/p/notes.jpg", "/p/empty.jpg"]);
    const errors = [
      { file: "/p/truncated.jpg", reason: "JPEG decode: Premature end of JPEG file" },
      { file: "/p/notes.jpg", reason: "The image format could not be determined", kind: null },
      { file: "/p/empty.jpg", reason: "The image format could not be determined", kind: "empty_file" },
    ];
    await update(() => bridge.emit(events.complete, { done: 4, skipped: 0, errors, elapsed_ms: 5, adobe_rgb_count: 0 }));
    expect(q(".progress-counts")!.textContent).toContain("完了 1 枚 / スキップ 0 枚");
    expect(q(".error-list")).toBeNull();
    const count = buttonNamed("エラー 3");
    await update(() => count.click());
    expect(count.getAttribute("aria-expanded")).toBe("true");
    // The page's own words for each kind come first; the native text follows unchanged.
    expect(all(".error-list li").map((li) => [...li.children].map((c) => c.textContent))).toEqual([
      ["truncated.jpg", "壊れているか途中で切れたファイル: JPEG decode: Premature end of JPEG file"],
      ["notes.jpg", "対応していない形式（画像として読めないファイル）: The image format could not be determined"],
      ["empty.jpg", "空のファイル: The image format could not be determined"],
    ]);
    expect(q(".error-file")!.getAttribute("title")).toBe("/p/truncated.jpg");
  });

  it("a refused request shows the native text in the run card", async () => {
    const { bridge } = await mount(null, { selectedSizes: [800] });
    bridge.handle("resize_images", () => {
      throw "invalid args `req` for command `resize_images`: invalid value: integer `5000000000`, expected u32";
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await drop(bridge, twoFiles);
    expect(q(".run-failure")?.textContent).toBe(
      "設定が正しくありません: invalid args `req` for command `resize_images`: invalid value: integer `5000000000`, expected u32",
    );
    expect(q<HTMLButtonElement>("button.run-button")?.textContent).toBe("2 件を書き出す");
  });

  it("a drop with no image says so below the zone", async () => {
    const { bridge } = await mount();
    bridge.handle("expand_paths", () => ({ files: [], heic_count: 0 }));
    await drop(bridge, ["/p/notes.txt"]);
    expect(q(".alert")?.textContent).toBe("画像ファイルが見つかりませんでした");
  });

  it("a drop that cannot be read says why below the zone, busy while it is read", async () => {
    const { bridge } = await mount();
    vi.spyOn(console, "error").mockImplementation(() => {});
    let answer!: (value: unknown) => void;
    bridge.handle("expand_paths", () => new Promise((resolve) => (answer = resolve)));
    await drop(bridge, ["/p/trip"]);
    expect(q(".drop-zone")?.getAttribute("aria-busy")).toBe("true");
    await update(() => answer({}));
    expect(q(".drop-zone")?.getAttribute("aria-busy")).toBe("false");
    expect(q(".drop-failure")?.textContent).toBe(
      "ドロップしたファイルを読み込めませんでした: expand_paths answered something other than a file list",
    );
    expect(text()).not.toContain("件のファイルが選択されています");
  });

  it("automatic mode without a size asks for one beside the sizes, and a tick runs the drop", async () => {
    const { bridge } = await mount(null, { selectedSizes: [] });
    await drop(bridge, twoFiles);
    expect(q(".sizes .field-error")?.textContent).toBe("サイズを選択してください");
    expect(bridge.callsOf("resize_images")).toEqual([]);
    await update(() => all(".size-grid input")[2]!.click());
    expect(bridge.callsOf("resize_images")).toHaveLength(1);
    expect(q(".sizes .field-error")).toBeNull();
  });

  it.each([
    { typed: "２５０", stored: 250, message: false },
    { typed: " 300 ", stored: 300, message: false },
    { typed: "250.5", stored: 250.5, message: true },
    { typed: "-5", stored: -5, message: true },
  ])("the KB field reads '$typed' as $stored, message shown: $message", async ({ typed, stored, message }) => {
    const { store } = await mount(null, { qualityMode: "filesize" });
    const field = q<HTMLInputElement>(".number-field")!;
    await type(field, typed);
    expect(store.getState().targetKb).toBe(stored);
    expect(field.getAttribute("aria-invalid")).toBe(String(message));
    expect(q(".format .field-error")?.textContent ?? null).toBe(message ? "0 以上の整数で入力してください" : null);
  });

  it("the custom size field takes full-width digits and stray spaces", async () => {
    const { store } = await mount();
    const field = q<HTMLInputElement>(".custom-entry input")!;
    await type(field, "１２００ ");
    expect(field.value).toBe("1200");
    expect(store.getState().customInput).toBe("1200");
  });
});

describe("keyboard and screen readers", () => {
  // Its label, or the text of a button; a field's own content (a select's options) is no name.
  const accessibleName = (el: HTMLElement) =>
    (el.getAttribute("aria-label") ?? el.closest("label")?.textContent ?? (el.tagName === "BUTTON" ? el.textContent : ""))?.trim();

  it.each(["jpeg", "png", "webp", "avif", "jxl"])("every control of the %s settings has a name", async (format) => {
    await mount(null, { outputFormat: format as AppState["outputFormat"], qualityMode: "filesize", customSizes: [1500], helpMode: true });
    const controls = all("input, select, button, [tabindex='0']");
    expect(controls.length).toBeGreaterThan(10);
    expect(controls.filter((el) => accessibleName(el) === "").map((el) => el.outerHTML)).toEqual([]);
  });

  it("a help marker is reached by keyboard: focus opens its explanation, Esc or leaving closes it", async () => {
    await mount(null, { helpMode: true });
    const marker = all(".help-marker")[0]!;
    expect(marker.tabIndex).toBe(0);
    await update(() => marker.focus());
    expect(q(".tooltip")?.textContent).toBe("📐 書き出す画像の長辺のピクセル数を選びます。複数選択できます。");
    await update(() => marker.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(q(".tooltip")).toBeNull();
    await update(() => marker.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
    expect(q(".tooltip")).not.toBeNull();
    await update(() => marker.blur());
    expect(q(".tooltip")).toBeNull();
  });

  it("the licence dialog takes the focus, keeps it on Tab, and gives it back when Esc closes it", async () => {
    await mount();
    const opener = buttonNamed("ライセンス情報");
    opener.focus();
    await update(() => opener.click());
    const close = q<HTMLButtonElement>(".close-button")!;
    expect(document.activeElement).toBe(close);
    await update(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(close);
    await update(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(q(".dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
