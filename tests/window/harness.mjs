// Starts the real window for a test: a temporary copy of the program (so its settings file
// lands in a temporary folder), WebKitWebDriver on a free port, and a WebDriver session.
import { spawn } from "node:child_process";
import { chmod, copyFile, mkdtemp, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder } from "selenium-webdriver";

export const pageOrigin = "pixmoor://app";

export function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url, deadline) {
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(50);
  }
  throw new Error("WebKitWebDriver did not start");
}

// Resolves once the page's script has run and the bridge is in place.
export async function waitForPage(driver, timeoutMs = 15000) {
  await driver.wait(
    () => driver.executeScript("return document.readyState === 'complete' && !!window.__PIXMOOR__"),
    timeoutMs,
  );
}

export async function startWindow() {
  const folder = await mkdtemp(join(tmpdir(), "pixmoor-window-"));
  const binary = join(folder, "pixmoor");
  await copyFile(requiredEnv("PIXMOOR_WINDOW_BINARY"), binary);
  await chmod(binary, 0o755);

  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
  const startedAt = Date.now();
  await waitForDriver(url, Date.now() + 10000);

  const capabilities = {
    browserName: "Pixmoor",
    "webkitgtk:browserOptions": { binary, args: ["--automation"] },
  };
  let driver;
  try {
    driver = await new Builder().usingServer(url).withCapabilities(capabilities).build();
  } catch (error) {
    driverProcess.kill();
    await rm(folder, { recursive: true, force: true });
    throw error;
  }
  return {
    driver,
    folder,
    binary,
    startedAt,
    async stop() {
      try {
        await driver.quit();
      } finally {
        driverProcess.kill();
        await rm(folder, { recursive: true, force: true });
      }
    },
  };
}

// Calls a command through the page's bridge; answers {ok, value} or {ok: false, error}.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__PIXMOOR__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error, type: typeof error }));`,
    cmd,
    args,
  );
}
