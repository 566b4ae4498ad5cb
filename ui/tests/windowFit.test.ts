import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fitWindowOnce, windowHeightFor } from "../src/windowFit";
import { FakeBridge, settle } from "./fakeBridge";

describe("window fit", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [500, 680],
    [660, 680],
    [700, 720],
    [880, 900],
    [1000, 900],
    [700.4, 721],
  ])("content %d high gives a window %d high", (content, height) => {
    expect(windowHeightFor(content)).toBe(height);
  });

  it("measures after 100 ms and sets 760 by the fitted height once", () => {
    const bridge = new FakeBridge({ "plugin:window|set_size": () => null });
    const measure = vi.fn(() => 500);
    fitWindowOnce(bridge, measure);
    vi.advanceTimersByTime(99);
    expect(measure).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(bridge.callsOf("plugin:window|set_size")).toEqual([{ width: 760, height: 680 }]);
    vi.advanceTimersByTime(10_000);
    expect(measure).toHaveBeenCalledOnce();
  });

  it("ignores a refused resize and can be cancelled before it fires", async () => {
    const bridge = new FakeBridge();
    vi.spyOn(console, "error").mockImplementation(() => {});
    fitWindowOnce(bridge, () => 1000);
    vi.advanceTimersByTime(100);
    await settle();
    expect(bridge.calls).toHaveLength(1);

    const cancelled = new FakeBridge();
    fitWindowOnce(cancelled, () => 1000)();
    vi.advanceTimersByTime(100);
    expect(cancelled.calls).toEqual([]);
  });
});
