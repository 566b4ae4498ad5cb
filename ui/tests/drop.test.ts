import { describe, expect, it, vi } from "vitest";
import { events, type ResizeRequest } from "../src/bridge";
import { clearDrop, createDropFlags, listenForDrops, takeDrop } from "../src/drop";
import { startAutomaticRuns } from "../src/run";
import { createAppStore } from "../src/store";
import { deferred, FakeBridge, settle } from "./fakeBridge";

const dropped = ["/photos/trip", "/photos/cover.jpg"];

function setup(expand: (args: Record<string, unknown>) => unknown) {
  const bridge = new FakeBridge({ expand_paths: expand });
  const app = createAppStore();
  app.getState().setSettingsLoaded(true);
  const flags = createDropFlags();
  const stop = listenForDrops(bridge, app, flags);
  return { bridge, app, flags, stop };
}

describe("drop handling", () => {
  it("a drop before the settings are read waits for them and runs with the stored choices", async () => {
    const bridge = new FakeBridge({ expand_paths: () => ({ files: ["/photos/a.jpg"], heic_count: 0 }) });
    bridge.handle("resize_images", () => null);
    const app = createAppStore();
    startAutomaticRuns(app, bridge);
    listenForDrops(bridge, app, createDropFlags());
    await settle();
    bridge.emit(events.dragDrop, { paths: ["/photos/a.jpg"], position: { x: 0, y: 0 } });
    await settle();
    expect(bridge.callsOf("expand_paths")).toEqual([]);
    app.getState().setAutoConvert(false);
    app.getState().setSettingsLoaded(true);
    await settle();
    expect(app.getState().droppedFiles).toEqual(["/photos/a.jpg"]);
    expect(bridge.callsOf("resize_images")).toEqual([]);
  });

  it("expands the dropped paths in order and takes the files and the HEIC count", async () => {
    const { bridge, app, flags } = setup(() => ({ files: ["/photos/trip/a.jpg", "/photos/trip/b.png", "/photos/cover.jpg"], heic_count: 2 }));
    await settle();
    bridge.emit(events.dragDrop, { paths: dropped, position: { x: 10, y: 20 } });
    await settle();
    expect(bridge.callsOf("expand_paths")).toEqual([{ paths: dropped }]);
    expect(app.getState().droppedFiles).toEqual(["/photos/trip/a.jpg", "/photos/trip/b.png", "/photos/cover.jpg"]);
    expect(app.getState().heicSkipped).toBe(2);
    expect(flags.getState()).toEqual({ dragging: false, loading: false, heicNotice: true, noImages: false, failure: "" });
  });

  it("an automatic run started by the drop sends the drop's HEIC count", async () => {
    const { bridge, app } = setup(() => ({ files: ["/photos/trip/a.jpg"], heic_count: 2 }));
    bridge.handle("resize_images", () => null);
    startAutomaticRuns(app, bridge);
    await takeDrop(dropped, app, createDropFlags(), bridge);
    await settle();
    expect(bridge.callsOf("resize_images").map((args) => (args.req as ResizeRequest).heic_skipped)).toEqual([2]);
  });

  // The window once answered `{}` for minutes on end: the page took the dropped folder as a file
  // and, in automatic mode, ran it.
  it.each([
    { name: "a rejection", answer: () => Promise.reject("expand failed"), reason: "expand failed" },
    { name: "an empty object", answer: () => ({}), reason: "expand_paths answered something other than a file list" },
    { name: "null", answer: () => null, reason: "expand_paths answered something other than a file list" },
    {
      name: "a list holding a number",
      answer: () => ({ files: ["/b/1.jpg", 7], heic_count: 0 }),
      reason: "expand_paths answered something other than a file list",
    },
    {
      name: "no HEIC count",
      answer: () => ({ files: ["/b/1.jpg"] }),
      reason: "expand_paths answered something other than a file list",
    },
  ])("a failed expansion ($name) is shown and never taken as files", async ({ answer, reason }) => {
    const { bridge, app, flags } = setup(answer);
    app.setState({ droppedFiles: ["/old/1.jpg"], heicSkipped: 5 });
    bridge.handle("resize_images", () => null);
    startAutomaticRuns(app, bridge);
    vi.spyOn(console, "error").mockImplementation(() => {});
    flags.setState({ heicNotice: true });
    await settle();
    bridge.emit(events.dragDrop, { paths: dropped, position: { x: 0, y: 0 } });
    await settle();
    expect(app.getState().droppedFiles).toEqual(["/old/1.jpg"]);
    expect(app.getState().heicSkipped).toBe(5);
    expect(bridge.callsOf("resize_images")).toEqual([]);
    expect(flags.getState()).toEqual({
      dragging: false,
      loading: false,
      heicNotice: false,
      noImages: false,
      failure: `ドロップしたファイルを読み込めませんでした: ${reason}`,
    });
  });

  it("the next drop that is read, or clearing, takes the failure away", async () => {
    const answers: unknown[] = [{}, { files: ["/b/1.jpg"], heic_count: 0 }, {}];
    const { app, flags, bridge } = setup(() => answers.shift());
    vi.spyOn(console, "error").mockImplementation(() => {});
    await takeDrop(["/b"], app, flags, bridge);
    expect(flags.getState().failure).not.toBe("");
    await takeDrop(["/b"], app, flags, bridge);
    expect(flags.getState().failure).toBe("");
    expect(app.getState().droppedFiles).toEqual(["/b/1.jpg"]);
    await takeDrop(["/b"], app, flags, bridge);
    clearDrop(app, flags);
    expect(flags.getState().failure).toBe("");
  });

  it("shows loading while the expansion runs and keeps the old list until it ends", async () => {
    const answer = deferred<unknown>();
    const { app, flags, bridge } = setup(() => answer.promise);
    app.getState().setDroppedFiles(["/old/1.jpg"]);
    const taking = takeDrop(["/new"], app, flags, bridge);
    expect(flags.getState().loading).toBe(true);
    expect(app.getState().droppedFiles).toEqual(["/old/1.jpg"]);
    answer.resolve({ files: ["/new/1.jpg", "/new/2.jpg"], heic_count: 0 });
    await taking;
    expect(flags.getState().loading).toBe(false);
    expect(app.getState().droppedFiles).toEqual(["/new/1.jpg", "/new/2.jpg"]);
  });

  it("a second drop replaces the list and hides the HEIC notice of the first", async () => {
    const answers = [
      { files: ["/a/1.jpg", "/a/2.jpg", "/a/3.jpg"], heic_count: 2 },
      { files: ["/b/1.jpg"], heic_count: 0 },
    ];
    const { app, flags, bridge } = setup(() => answers.shift());
    await takeDrop(["/a"], app, flags, bridge);
    expect(flags.getState().heicNotice).toBe(true);
    await takeDrop(["/b"], app, flags, bridge);
    expect(app.getState().droppedFiles).toEqual(["/b/1.jpg"]);
    expect(app.getState().heicSkipped).toBe(0);
    expect(flags.getState().heicNotice).toBe(false);
  });

  it("dropping only HEIC files leaves the list empty with the notice shown", async () => {
    const { app, flags, bridge } = setup(() => ({ files: [], heic_count: 3 }));
    await takeDrop(["/heic"], app, flags, bridge);
    expect(app.getState().droppedFiles).toEqual([]);
    expect(flags.getState().heicNotice).toBe(true);
  });

  it.each([
    { sequence: [events.dragEnter, events.dragOver], dragging: true },
    { sequence: [events.dragEnter, events.dragOver, events.dragLeave], dragging: false },
    { sequence: [events.dragOver, events.dragEnter], dragging: false },
  ])("drag notifications $sequence leave dragging $dragging and the list unchanged", async ({ sequence, dragging }) => {
    const { bridge, app, flags } = setup(() => ({ files: [], heic_count: 0 }));
    await settle();
    for (const name of sequence) bridge.emit(name, name === events.dragLeave ? {} : { paths: dropped, position: { x: 1, y: 1 } });
    expect(flags.getState().dragging).toBe(dragging);
    expect(app.getState().droppedFiles).toEqual([]);
    expect(bridge.callsOf("expand_paths")).toEqual([]);
  });

  it.each([
    { name: "no file at all says so", files: [], heic: 0, noImages: true },
    { name: "only HEIC files leaves it to the HEIC notice", files: [], heic: 2, noImages: false },
    { name: "an image clears an earlier message", files: ["/b/1.jpg"], heic: 0, noImages: false },
  ])("a drop with $name", async ({ files, heic, noImages }) => {
    const { app, flags, bridge } = setup(() => ({ files, heic_count: heic }));
    flags.setState({ noImages: true });
    await takeDrop(["/b"], app, flags, bridge);
    expect(flags.getState().noImages).toBe(noImages);
  });

  it("a drop clears the failure of the last run, but not while a run is under way", async () => {
    const { app, flags, bridge } = setup(() => ({ files: ["/b/1.jpg"], heic_count: 0 }));
    app.getState().setProcessing({ isRunning: true, failure: "中止できませんでした: x" });
    await takeDrop(["/b"], app, flags, bridge);
    expect(app.getState().processing.failure).toBe("中止できませんでした: x");
    app.getState().setProcessing({ isRunning: false, failure: "設定が正しくありません: x" });
    await takeDrop(["/b"], app, flags, bridge);
    expect(app.getState().processing.failure).toBe("");
  });

  it("clear empties the list, resets the HEIC count and hides the notice", () => {
    const app = createAppStore();
    const flags = createDropFlags();
    app.setState({ droppedFiles: ["/a.jpg"], heicSkipped: 2 });
    app.getState().setProcessing({ isRunning: true });
    flags.setState({ heicNotice: true, noImages: true });
    app.getState().setDropWaiting(true);
    clearDrop(app, flags);
    expect(app.getState().droppedFiles).toEqual([]);
    expect(app.getState().heicSkipped).toBe(0);
    expect(app.getState().dropWaiting).toBe(false);
    expect(flags.getState()).toMatchObject({ heicNotice: false, noImages: false });
    expect(app.getState().processing.isRunning).toBe(true);
  });

  it("unsubscribes from all four drop events", async () => {
    const { bridge, stop } = setup(() => ({ files: [], heic_count: 0 }));
    await settle();
    const names = [events.dragEnter, events.dragOver, events.dragDrop, events.dragLeave];
    expect(names.map((n) => bridge.listenerCount(n))).toEqual([1, 1, 1, 1]);
    stop();
    expect(names.map((n) => bridge.listenerCount(n))).toEqual([0, 0, 0, 0]);
  });
});
