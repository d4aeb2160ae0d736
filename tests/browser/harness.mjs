// What the browser tests and the page benchmark share: a `vek serve` run, and headless
// Chromium (the system's) driven by playwright-core from the build's node_modules.

import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";

const SERVING = /^vek: serving .* at (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{32})$/;

/** Starts `vek serve ARGS --port PORT` (0: a free one): {url, process, stop() → exit status}. */
export function startServer(vek, args, { port = 0 } = {}) {
  const child = spawn(vek, ["serve", ...args, "--port", String(port)], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (data) => (errors += data));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve(code ?? signal)),
  );
  const stop = async () => {
    child.kill("SIGTERM");
    return exited;
  };
  return new Promise((resolve, reject) => {
    // A bound for a server that hangs, far beyond the milliseconds a start takes.
    const timer = setTimeout(
      () => reject(new Error(`vek serve said nothing in 60 s: ${errors}`)),
      60000,
    );
    exited.then((status) => reject(new Error(`vek serve ended (${status}): ${errors}`)));
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = SERVING.exec(line);
      if (!match) return reject(new Error(`vek serve printed ${JSON.stringify(line)}`));
      resolve({ url: match[1], process: child, stop, errors: () => errors });
    });
  });
}

/** Headless Chromium: the system's, or CHROMIUM's. */
export async function launchBrowser() {
  const require = createRequire(`${process.env.VEK_NODE_MODULES}/`);
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
}

/**
 * Opens the page at `url` in a fresh context of `viewport`'s size: {page, problems}, where
 * problems collects the page's uncaught errors and what the Content-Security-Policy blocked.
 */
export async function openPage(
  browser,
  url,
  viewport,
  { mobile = false, readyWithin = 10000 } = {},
) {
  const context = await browser.newContext({
    viewport,
    isMobile: mobile,
    hasTouch: mobile,
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/.test(message.text())) problems.push(message.text());
  });
  // Closing the browser closes the page too, and then its context is gone already.
  page.on("close", () => context.close().catch(() => {}));
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]", { timeout: readyWithin });
  return { page, problems };
}

/** The client position of the middle of picture pixel (x, y) at the editor's zoom. */
export function pixelPoint(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const scroller = document.getElementById("view-scroller");
      const box = scroller.getBoundingClientRect();
      const zoom = Number(document.getElementById("zoom").value);
      return {
        x: box.left + scroller.clientLeft + (x + 0.5) * zoom - scroller.scrollLeft,
        y: box.top + scroller.clientTop + (y + 0.5) * zoom - scroller.scrollTop,
      };
    },
    [x, y],
  );
}

/** Clicks picture pixel (x, y) in the editor at its zoom. */
export async function clickPixel(page, x, y, modifiers = []) {
  const at = await pixelPoint(page, x, y);
  await page.mouse.click(at.x, at.y, { modifiers });
}
