// Development-only stand-in for the shell's bridge, for looking at the page in
// a plain browser. Never part of the built page. Query flags:
//   theme=dark|light      stored theme        manual=1   stored autoConvert false
//   scenario=files|running|done|heic|help|licence|png
(() => {
  const query = new URLSearchParams(location.search);
  const scenario = query.get("scenario") ?? "";
  const listeners = new Map();
  // The batch the "running" scenario leaves under way, until it is cancelled.
  let running = null;
  const emit = (name, payload) => (listeners.get(name) ?? []).forEach((h) => h(payload));
  const settings = {
    theme: query.get("theme") ?? "auto",
    autoConvert: query.get("manual") !== "1",
    customSizes: scenario === "" ? [] : [1500],
    selectedSizes: [800, 1500, 1920],
  };
  const files = ["/home/aoi/写真/2024-旅行/IMG_0001.jpg", "/home/aoi/写真/2024-旅行/IMG_0002.jpg",
    "/home/aoi/写真/2024-旅行/IMG_0003.jpg", "/home/aoi/写真/2024-旅行/IMG_0004_とても長いファイル名の写真.jpg"];

  window.__PIXMOOR__ = {
    invoke(cmd, args) {
      switch (cmd) {
        case "get_settings_path": return Promise.resolve("/opt/pixmoor/settings.json");
        case "plugin:store|load": return Promise.resolve(1);
        case "plugin:store|get": return Promise.resolve(args.key in settings ? [settings[args.key], true] : [null, false]);
        case "plugin:store|set": settings[args.key] = args.value; return Promise.resolve(null);
        case "plugin:store|save": case "plugin:window|set_size": case "open_folder": return Promise.resolve(null);
        case "expand_paths": return Promise.resolve({ files, heic_count: scenario === "heic" ? 2 : 0 });
        case "cancel_resize": {
          if (running) emit("resize://complete", { ...running, cancelled: true });
          running = null;
          return Promise.resolve(null);
        }
        case "resize_images": {
          const total = args.req.files.length * args.req.sizes.length;
          const upTo = scenario === "running" ? Math.floor(total / 3) : total;
          for (let done = 1; done <= upTo; done++) {
            emit("resize://progress", { done, total, current_file: files[(done - 1) % files.length].split("/").pop() });
          }
          if (scenario === "running") {
            running = { done: upTo, skipped: 0, errors: [], elapsed_ms: 2100, adobe_rgb_count: 0 };
            return new Promise(() => {});
          }
          emit("resize://complete", { done: total, skipped: 1, errors: [{ file: files[1], reason: "decode failed" }],
            elapsed_ms: 4321, adobe_rgb_count: 1 });
          return Promise.resolve(null);
        }
        default: return Promise.reject(`Command ${cmd} not found`);
      }
    },
    listen(name, handler) {
      listeners.set(name, [...(listeners.get(name) ?? []), handler]);
      return Promise.resolve(() => listeners.set(name, listeners.get(name).filter((h) => h !== handler)));
    },
  };

  const click = (selector) => document.querySelector(selector)?.click();
  window.addEventListener("load", () => setTimeout(() => {
    if (["files", "running", "done", "heic"].includes(scenario)) emit("pixmoor://drag-drop", { paths: ["/home/aoi/写真/2024-旅行"], position: { x: 1, y: 1 } });
    if (scenario === "png") {
      const select = document.querySelector(".format select");
      select.value = "png";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }
    if (scenario === "help") {
      click(".help-toggle");
      setTimeout(() => document.querySelector(".options-panel .help-marker")?.dispatchEvent(new MouseEvent("mouseenter")), 50);
    }
    if (scenario === "licence") click(".link-button");
  }, 150));
})();
