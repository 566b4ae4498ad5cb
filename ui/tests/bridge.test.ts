import { afterEach, describe, expect, it } from "vitest";
import { subscribe, windowBridge, type Bridge } from "../src/bridge";
import { deferred, FakeBridge, settle } from "./fakeBridge";

describe("bridge", () => {
  afterEach(() => {
    delete window.__PIXMOOR__;
  });

  it("rejects every call when the page runs without the shell", async () => {
    await expect(windowBridge.invoke("get_settings_path")).rejects.toBeTypeOf("string");
    await expect(windowBridge.listen("resize://progress", () => {})).rejects.toBeTypeOf("string");
  });

  it("passes calls to the injected bridge, looked up at call time", async () => {
    const fake = new FakeBridge({ get_settings_path: () => "/opt/pixmoor/settings.json" });
    window.__PIXMOOR__ = fake;
    await expect(windowBridge.invoke("get_settings_path")).resolves.toBe("/opt/pixmoor/settings.json");
    expect(fake.calls).toEqual([{ cmd: "get_settings_path", args: {} }]);
  });

  it("an unsubscribe made before the listener is registered still takes effect", async () => {
    const unlistened: string[] = [];
    const registered = deferred<() => void>();
    const slow: Bridge = {
      invoke: () => Promise.reject("unused"),
      listen: () => registered.promise,
    };
    const stop = subscribe(slow, "resize://complete", () => {});
    stop();
    registered.resolve(() => unlistened.push("complete"));
    await settle();
    expect(unlistened).toEqual(["complete"]);
  });
});
