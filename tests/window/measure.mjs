// Start-up time to the page shown, and resting memory, of the real window:
//   PIXMOOR_WINDOW_BINARY=build/pixmoor xvfb-run -a -s "-screen 0 1600x1000x24" node tests/window/measure.mjs
// Start-up counts from the session request (WebKitWebDriver starts the program) to the first
// frame drawn after the page's load event. Memory is the resident size of the program and of
// the WebKit processes it started, after it has rested for three seconds.
import { sleep, startWindow, waitForPage } from "./harness.mjs";
import { processes } from "./processes.mjs";

const requested = Date.now();
const app = await startWindow();
try {
  await waitForPage(app.driver);
  const shownAt = await app.driver.executeAsyncScript(`
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.timeOrigin + performance.now())));`);
  await sleep(3000);
  const all = processes();
  const program = all.find((p) => p.exe === app.binary);
  const children = all.filter((p) => p.ppid === program?.pid);
  console.log(`start-up to page shown: ${Math.round(shownAt - requested)} ms (WebDriver start included)`);
  console.log(`resting memory: pixmoor ${Math.round(program.rssKb / 1024)} MiB`);
  for (const child of children) console.log(`  ${child.exe.split("/").pop()} ${Math.round(child.rssKb / 1024)} MiB`);
  const total = [program, ...children].reduce((sum, p) => sum + p.rssKb, 0);
  console.log(`  total ${Math.round(total / 1024)} MiB`);
} finally {
  await app.stop();
}
