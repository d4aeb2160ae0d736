// Times the page of `vek serve` in headless Chromium at 1280 × 720: the first screen of
// thumbnails painted after loading the page, a palette change redrawn, a save of an edited
// entry from the click to its confirmation, a change by another program (vek put) from its end
// to the thumbnail showing it, drawing on a 320 × 200 entry, and an animation of 60 entries of
// 320 × 200 played at 60 frames a second; and counts the bytes of a look at the file's version
// when nothing changed. Each time is the page's own
// performance entry (vek:first-screen, vek:palette, vek:save); the median and the slowest of
// RUNS are printed. Drawing is told as frames a second while a stroke moves a pixel or more
// every frame, and the time the editor takes for one pointer move; the animation as the
// frames it shows a second.
//   VEK=... VEK_NODE_MODULES=... node bench/vek_page.mjs RUNS MANY.vek SMALL.vek PALETTE

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { launchBrowser, openPage, startServer } from "../tests/browser/harness.mjs";

const [runs, many, small, palette] = process.argv.slice(2);
const RUNS = Number(runs);
const VIEWPORT = { width: 1280, height: 720 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (what, values, target) =>
  console.log(
    `${what.padEnd(58)} median ${median(values).toFixed(0).padStart(5)} ms, slowest ` +
      `${Math.max(...values)
        .toFixed(0)
        .padStart(5)} ms (target ${target} ms)`,
  );

/** Loads the page RUNS times, each in a fresh context: when the first screen was painted. */
async function firstScreen(browser, url) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const { page } = await openPage(browser, url, VIEWPORT, { readyWithin: 60000 });
    const handle = await page.waitForFunction(
      () => performance.getEntriesByName("vek:first-screen")[0]?.startTime,
      null,
      { timeout: 30000 },
    );
    times.push(await handle.jsonValue());
    await page.close();
  }
  return times;
}

/** Switches between two palettes RUNS times: how long each redraw of the grid took. */
async function paletteChanges(page) {
  const ids = await page.evaluate(() =>
    [...document.querySelectorAll("#palette option")].map((o) => o.value),
  );
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    await page.selectOption("#palette", ids[(i + 1) % ids.length]);
    const handle = await page.waitForFunction(
      (n) => performance.getEntriesByName("vek:palette")[n]?.duration,
      i,
    );
    times.push(await handle.jsonValue());
  }
  return times;
}

/** Draws a pixel in entry 1 and saves it, RUNS times: click to confirmation. */
async function saves(page) {
  await page.click("#entry-1");
  await page.waitForFunction(
    () => document.getElementById("entry-title").textContent === "entry 1",
  );
  const box = await page.locator("#view-scroller").boundingBox();
  const zoom = Number(await page.inputValue("#zoom"));
  // The middle pixel: make_bench_files leaves at most a quarter of each row blank on a side.
  const x = box.x + 160.5 * zoom;
  const y = box.y + 100.5 * zoom;
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    // Its own stored pixel value back, then another: the encoding keeps its length.
    await page.keyboard.press("i");
    await page.mouse.click(x, y);
    const pen = Number(await page.inputValue("#pen-index"));
    await page.fill("#pen-index", String(pen === 255 ? 254 : pen + 1));
    await page.mouse.click(x, y);
    await page.click("#save");
    const handle = await page.waitForFunction(
      (n) => performance.getEntriesByName("vek:save")[n]?.duration,
      i,
    );
    times.push(await handle.jsonValue());
    const message = await page.locator("#messages .message-text").textContent();
    if (message !== "saved entry 1") throw new Error(`the save was refused: ${message}`);
  }
  return times;
}

/**
 * Draws with the pencil on the open 320 × 200 entry for RUNS × 60 frames: the button pressed
 * for real, then a pointer move each animation frame along a circle, sent in the page so that
 * the driver's round trips do not set the pace. Gives {framesPerSecond, slowestFrame,
 * moveMedian, moveSlowest} in ms.
 */
async function drawing(page) {
  await page.keyboard.press("b");
  const box = await page.locator("#view-scroller").boundingBox();
  const zoom = Number(await page.inputValue("#zoom"));
  const centre = { x: box.x + 160.5 * zoom, y: box.y + 100.5 * zoom };
  await page.mouse.move(centre.x + 80 * zoom, centre.y);
  await page.mouse.down();
  const got = await page.evaluate(
    ({ frames, centre, radius }) =>
      new Promise((resolve) => {
        const scroller = document.getElementById("view-scroller");
        const stamps = [];
        const moves = [];
        const frame = (time) => {
          stamps.push(time);
          if (stamps.length > frames) return resolve({ stamps, moves });
          const angle = (stamps.length / 60) * 2 * Math.PI;
          const start = performance.now();
          scroller.dispatchEvent(
            new PointerEvent("pointermove", {
              bubbles: true,
              pointerId: 1,
              buttons: 1,
              clientX: centre.x + radius * Math.cos(angle),
              clientY: centre.y + radius * Math.sin(angle),
            }),
          );
          moves.push(performance.now() - start);
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
    { frames: RUNS * 60, centre, radius: 80 * zoom },
  );
  await page.mouse.up();
  const title = await page.locator("#entry-title").textContent();
  if (!title.endsWith("(changed)")) throw new Error(`the stroke drew nothing: ${title}`);
  const { stamps, moves } = got;
  const gaps = stamps.slice(1).map((t, i) => t - stamps[i]);
  return {
    framesPerSecond: (1000 * gaps.length) / (stamps.at(-1) - stamps[0]),
    slowestFrame: Math.max(...gaps),
    moveMedian: median(moves),
    moveSlowest: Math.max(...moves),
  };
}

/**
 * Plays entries 0-59 at 60 frames a second, RUNS times 120 frames: the frames shown a second
 * (from the canvas's data-entry changes) and the longest time one frame stayed.
 */
async function animation(page) {
  await page.click("#animation summary");
  await page.fill("#animation-from", "0");
  await page.fill("#animation-to", "59");
  await page.fill("#animation-fps", "60");
  const rates = [];
  const longest = [];
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => {
      const view = document.getElementById("animation-view");
      window.frameTimes = [];
      window.frameWatch?.disconnect();
      window.frameWatch = new MutationObserver(() => window.frameTimes.push(performance.now()));
      window.frameWatch.observe(view, { attributes: true, attributeFilter: ["data-entry"] });
    });
    await page.click("#animation-play");
    const handle = await page.waitForFunction(
      () => window.frameTimes.length >= 121 && window.frameTimes.slice(0, 121),
      null,
      { timeout: 60000 },
    );
    const times = await handle.jsonValue();
    await page.click("#animation-play");
    rates.push((120 * 1000) / (times[120] - times[0]));
    longest.push(Math.max(...times.slice(1).map((t, k) => t - times[k])));
  }
  return { rates, longest };
}

/**
 * Puts a picture of one colour into entry 0 from outside, RUNS times, each of another colour:
 * from the end of `vek put` to the thumbnail's top left pixel showing it.
 */
async function outsideChanges(page, file, width, height) {
  const dir = mkdtempSync(join(tmpdir(), "vek-page-bench-"));
  const raw = join(dir, "picture.raw");
  const times = [];
  try {
    for (let i = 0; i < RUNS; i++) {
      const colour = 10 + (i % 200);
      writeFileSync(raw, Buffer.alloc(width * height, colour));
      const before = await page.evaluate(() =>
        document
          .querySelector("#entry-0 canvas")
          .getContext("2d")
          .getImageData(0, 0, 1, 1)
          .data.join(),
      );
      execFileSync(process.env.VEK, ["put", file, "0", raw, "--format", "raw", "--grow"]);
      const done = performance.now();
      await page.waitForFunction(
        (before) => {
          const canvas = document.querySelector("#entry-0 canvas");
          const pixel = canvas?.getContext("2d").getImageData(0, 0, 1, 1).data;
          return pixel && pixel.join() !== before;
        },
        before,
        { timeout: 10000, polling: "raf" },
      );
      times.push(performance.now() - done);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return times;
}

/** The bytes of a look at the file's version when nothing changed, both ways. */
async function lookBytes(page) {
  // The first looks after a save see it: the one taken is the first 304.
  for (let tries = 0; tries < 50; tries++) {
    const request = await page.waitForRequest((r) => r.url().endsWith("/api/version"));
    const response = await request.response();
    if (response?.status() !== 304) continue;
    // A 304 has no body: waiting for its end (response.finished()) never returns.
    const sizes = await request.sizes();
    console.log(
      `a look at the file's version when nothing changed (304, no body): ` +
        `${sizes.requestHeadersSize + sizes.requestBodySize} bytes asked, ` +
        `${sizes.responseHeadersSize + sizes.responseBodySize} answered (target under 1 KB in all)`,
    );
    return;
  }
  console.log("no look at the file's version was answered 304 in 50");
}

const browser = await launchBrowser();
try {
  const manyServer = await startServer(process.env.VEK, [many, "--palette", palette]);
  line("first screen, 2000 entries of 320 x 200", await firstScreen(browser, manyServer.url), 100);
  const { page } = await openPage(browser, manyServer.url, VIEWPORT);
  await page.waitForFunction(() => performance.getEntriesByName("vek:first-screen").length);
  const cells = await page.locator(".cell").count();
  line(
    `palette change, ${cells} thumbnails of 320 x 200 on screen`,
    await paletteChanges(page),
    100,
  );
  line("save of an edited 320 x 200 entry, click to confirmed", await saves(page), 250);
  await lookBytes(page);
  line(
    "a change by vek put shown in the grid, from its end",
    await outsideChanges(page, many, 320, 200),
    300,
  );
  const drawn = await drawing(page);
  console.log(
    `${"drawing on a 320 x 200 entry, a pointer move a frame".padEnd(58)} ` +
      `${drawn.framesPerSecond.toFixed(1)} frames a second (target 60), slowest frame ` +
      `${drawn.slowestFrame.toFixed(1)} ms; a move takes median ${drawn.moveMedian.toFixed(2)} ms, ` +
      `slowest ${drawn.moveSlowest.toFixed(2)} ms`,
  );
  const played = await animation(page);
  console.log(
    `${"animation of 60 entries of 320 x 200 at 60 fps".padEnd(58)} median ` +
      `${median(played.rates).toFixed(1)} frames/s, slowest ${Math.min(...played.rates).toFixed(1)}` +
      ` (target 60); longest frame ${Math.max(...played.longest).toFixed(0)} ms`,
  );
  await page.close();
  await manyServer.stop();

  const smallServer = await startServer(process.env.VEK, [small]);
  line("first screen, 65535 entries of 32 x 32", await firstScreen(browser, smallServer.url), 300);
  await smallServer.stop();
} finally {
  await browser.close();
}
