// The page around the editor in headless Chromium: nothing lost (its dialogs, leaving, the
// browser's storage across a server's restart, a stopped server), Save only once something
// changed, messages in the page's words, thumbnail sizes and "go to", the animation and the
// onion skin. The file's bytes are checked with grab_vek after each save. A screenshot of
// each step is kept in VEK_ARTIFACTS (named view-*).
//   VEK=... GRAB_VEK=... VEK_ARTIFACTS=... VEK_NODE_MODULES=... node --test view_test.mjs

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { crc32, deflateSync } from "node:zlib";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { clickPixel, launchBrowser, openPage, startServer } from "./harness.mjs";
import { encodeEntry, testPicture, vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const GRAB_VEK = process.env.GRAB_VEK;
const ARTIFACTS = process.env.VEK_ARTIFACTS ?? join(tmpdir(), "vek-page-shots");
const W = 40;
const H = 24;
const ENTRIES = 48;
const VIEWPORT = { width: 1280, height: 720 };

const dir = mkdtempSync(join(tmpdir(), "vek-view-"));
const pictures = Array.from({ length: ENTRIES }, (_, i) => testPicture(W, H, i));
// Entry 3 keeps 16 bytes of spare room after its records: this file has room to spare.
const roomy = { stored: { 3: Buffer.concat([encodeEntry(pictures[3], W, H), Buffer.alloc(16)]) } };

// The given palette: index i is (i, 255 - i, 7 * i mod 256), no two alike.
const given = new Uint8Array(768);
for (let i = 0; i < 256; i++) given.set([i, 255 - i, (7 * i) % 256], 3 * i);

let browser;
let shots = 0;

async function shot(page, name) {
  shots += 1;
  await page.screenshot({
    path: join(ARTIFACTS, `view-${String(shots).padStart(2, "0")}-${name}.png`),
  });
}

/** A PNG of `width` × `height` of colour type `type` (0 grey, 2 RGB) from its rows' bytes. */
function png(width, height, type, samples) {
  const chunk = (name, data) => {
    const body = Buffer.concat([Buffer.from(name, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, type, 0, 0, 0], 8);
  const row = width * (type === 2 ? 3 : 1);
  const raw = Buffer.alloc((row + 1) * height);
  for (let y = 0; y < height; y++)
    raw.set(samples.subarray(y * row, (y + 1) * row), y * (row + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A VEK file of its own for one test: its path. */
function newFile(name, layout = {}) {
  const path = join(dir, name);
  writeFileSync(path, vekFile(W, H, pictures, layout));
  return path;
}

function grab(path, index) {
  const out = join(dir, `grab-${index}.raw`);
  execFileSync(GRAB_VEK, [path, String(index), out], { stdio: "pipe" });
  return new Uint8Array(readFileSync(out));
}

/** The editor's pixels as the page holds them now. */
const editorPixels = async (page) =>
  new Uint8Array(
    await page.evaluate(async () => {
      const { editor } = await import("/app.js");
      return Array.from(editor.pixels);
    }),
  );

const title = (page) => page.locator("#entry-title").textContent();
const messageText = (page) => page.locator("#messages .message-text").textContent();

async function openEntry(page, index) {
  await page.click(`#entry-${index}`);
  await page.waitForFunction(
    (i) => document.getElementById("entry-title").textContent === `entry ${i}`,
    index,
  );
}

/** Waits for the message line to say something starting with `start`: its whole text. */
async function messageStarting(page, start) {
  await page.waitForFunction(
    (s) => document.querySelector("#messages .message-text")?.textContent?.startsWith(s),
    start,
  );
  return messageText(page);
}

/** Drops a file of `bytes` named `name` on the element at `selector`. */
async function dropFile(page, selector, name, bytes) {
  await page.evaluate(
    ([selector, name, data]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], name));
      const target = document.querySelector(selector);
      target.dispatchEvent(
        new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }),
      );
    },
    [selector, name, Array.from(bytes)],
  );
}

/** Answers the page's own dialog with the button labelled `label`: the dialog's title. */
async function answerDialog(page, label) {
  await page.waitForSelector("#question[open]");
  const asked = await page.locator("#question-title").textContent();
  await page.click(`#question-choices button:text-is("${label}")`);
  await page.waitForSelector("#question", { state: "hidden" });
  return asked;
}

/** Draws index 9 at (x, y) with the pencil. */
async function draw(page, x, y) {
  await page.click("[data-tool=pencil]");
  await page.fill("#pen-index", "9");
  await clickPixel(page, x, y);
}

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

describe("nothing is lost", () => {
  let server;
  let page;
  const path = newFile("lost.vek");

  before(async () => {
    server = await startServer(VEK, [path]);
    ({ page } = await openPage(browser, server.url, VIEWPORT));
    await page.waitForSelector("#entry-0:not(.loading)");
  });
  after(async () => {
    await page.close();
    await server.stop();
  });

  test("Save is disabled until something changed, and again once the change is undone", async () => {
    await openEntry(page, 4);
    assert.equal(await page.isDisabled("#save"), true);
    await draw(page, 10, 10);
    assert.equal(await page.isDisabled("#save"), false);
    assert.equal(await title(page), "entry 4 (changed)");
    await page.click("#undo");
    assert.equal(await page.isDisabled("#save"), true);
    await page.click("#redo");
    assert.equal(await page.isDisabled("#save"), false);
    await page.click("#undo");
  });

  test("clicking the open entry's own thumbnail asks before dropping its changes", async () => {
    await openEntry(page, 5);
    await draw(page, 12, 12);
    await page.click("#entry-5");
    await shot(page, "own-thumbnail-asks");
    assert.equal(
      await answerDialog(page, "Keep editing entry 5"),
      "Entry 5 has changes that are not saved",
    );
    assert.equal(await title(page), "entry 5 (changed)");
    assert.equal(await page.getAttribute("#entry-5", "class"), "cell state-ok unsaved");
    await page.click("#entry-5");
    await answerDialog(page, "Drop my changes and read it again");
    await page.waitForFunction(
      () => document.getElementById("entry-title").textContent === "entry 5",
    );
    assert.deepEqual(await editorPixels(page), grab(path, 5));
    assert.equal(await page.getAttribute("#entry-5", "class"), "cell state-ok");
  });

  test("opening another entry asks, and can save the changes first", async () => {
    await openEntry(page, 6);
    await draw(page, 11, 11);
    const expected = pictures[6].slice();
    expected[11 * W + 11] = 9;
    const before = readFileSync(path);
    await page.click("#entry-7");
    assert.deepEqual(readFileSync(path), before, "nothing is written while it asks");
    await answerDialog(page, "Save entry 6, then open entry 7");
    await page.waitForFunction(
      () => document.getElementById("entry-title").textContent === "entry 7",
    );
    assert.deepEqual(grab(path, 6), expected);
    // And once more, dropping them.
    await draw(page, 11, 11);
    await page.click("#entry-8");
    await answerDialog(page, "Drop my changes and open entry 8");
    await page.waitForFunction(
      () => document.getElementById("entry-title").textContent === "entry 8",
    );
    assert.deepEqual(grab(path, 7), pictures[7]);
  });

  test("a server that no longer knows the page's token says so, and the changes stay", async () => {
    await openEntry(page, 9);
    await draw(page, 14, 14);
    const expected = pictures[9].slice();
    expected[14 * W + 14] = 9;
    // What a server started again answers a page it does not know: an empty 403.
    const refuse = (route) => route.fulfill({ status: 403, body: "" });
    await page.route("**/api/entries/**", refuse);
    await page.click("#save");
    assert.equal(
      await messageStarting(page, "this page's token"),
      "this page's token is not the server's (was vek serve started again?): " +
        "open the address it printed",
    );
    await page.unroute("**/api/entries/**", refuse);
    assert.equal(await title(page), "entry 9 (changed)");
    assert.deepEqual(grab(path, 9), pictures[9]);
    await page.click("#save");
    await messageStarting(page, "saved entry 9");
    assert.deepEqual(grab(path, 9), expected);
  });

  test("leaving the page with changes not saved asks first (beforeunload)", async () => {
    await draw(page, 13, 13);
    const asked = new Promise((resolve) =>
      page.once("dialog", async (dialog) => {
        const type = dialog.type();
        await dialog.dismiss();
        resolve(type);
      }),
    );
    await page.close({ runBeforeUnload: true });
    assert.equal(await asked, "beforeunload");
    assert.equal(page.isClosed(), false, "the page stays when the user says so");
    assert.equal(await title(page), "entry 9 (changed)");
    await page.click("#undo");
  });
});

describe("the browser's storage across a restart of the server", () => {
  test("a stopped server is told at once; the changes come back after a restart and reload", async () => {
    const path = newFile("restart.vek", roomy);
    let server = await startServer(VEK, [path]);
    const port = new URL(server.url).port;
    const { page } = await openPage(browser, server.url, VIEWPORT);
    try {
      assert.equal(await page.isChecked("#grow"), false, "a file with room to spare does not grow");
      await page.waitForSelector("#entry-0:not(.loading)");
      await openEntry(page, 2);
      await draw(page, 9, 9);
      await draw(page, 10, 9);
      const edited = await editorPixels(page);
      // Kept in the page's storage under the file, the entry and the version it was made on.
      await page.waitForFunction(() =>
        Object.keys(localStorage).some((k) => k.startsWith("vek-unsaved\n") && k.includes("\n2\n")),
      );
      await server.stop();
      const gone = await messageStarting(page, "the server has stopped");
      assert.equal(
        gone,
        "the server has stopped: your changes are kept in this page; " +
          `start \`vek serve ${path}\` again and reload`,
      );
      assert.equal(await page.isDisabled("#save"), true);
      await shot(page, "server-gone");
      assert.deepEqual(grab(path, 2), pictures[2], "nothing was written");

      server = await startServer(VEK, [path], { port });
      // The new address differs from the page's in its fragment alone: loaded anew.
      await page.goto(server.url);
      await page.reload();
      await page.waitForSelector("body[data-ready=true]");
      const offer = await messageStarting(page, "entry 2 has changes");
      assert.equal(offer, "entry 2 has changes this page kept that were not saved");
      await shot(page, "kept-offered");
      await page.click("#messages button:has-text('Open entry 2 with them')");
      await page.waitForFunction(
        () => document.getElementById("entry-title").textContent === "entry 2 (changed)",
      );
      assert.deepEqual(await editorPixels(page), edited);
      await page.click("#save");
      await messageStarting(page, "saved entry 2");
      assert.deepEqual(grab(path, 2), edited);
      const kept = await page.evaluate(() =>
        Object.keys(localStorage).filter((k) => k.startsWith("vek-unsaved\n")),
      );
      assert.deepEqual(kept, [], "a saved entry is no longer kept");
    } finally {
      await page.close();
      await server.stop();
    }
  });
});

describe("messages, thumbnails and going to an entry", () => {
  let server;
  let page;
  const path = newFile("words.vek");
  const palette = join(dir, "given.pal");

  before(async () => {
    writeFileSync(palette, given);
    server = await startServer(VEK, [path, "--palette", palette]);
    ({ page } = await openPage(browser, server.url, VIEWPORT));
    await page.waitForSelector("#entry-0:not(.loading)");
  });
  after(async () => {
    await page.close();
    await server.stop();
  });

  test("a picture that cannot be taken is named, with what is wrong and what to do", async () => {
    await openEntry(page, 1);
    const before = readFileSync(path);
    const cases = [
      {
        name: "photo.jpg",
        bytes: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46]),
        says:
          "photo.jpg is a JPEG picture; an entry takes a PNG: save it as a PNG of 40 × 24 in " +
          "the palette shown and drop that",
      },
      {
        name: "notes.txt",
        bytes: Buffer.from("hello"),
        says: "notes.txt is not a PNG picture; drop a PNG of 40 × 24 in the palette shown",
      },
    ];
    for (const { name, bytes, says } of cases) {
      await page.evaluate(() => document.getElementById("messages").replaceChildren());
      await dropFile(page, "#entry-1 canvas", name, bytes);
      assert.equal(await messageStarting(page, name), says);
    }
    await shot(page, "jpeg-dropped");
    assert.equal(await title(page), "entry 1", "nothing changed");
    assert.deepEqual(readFileSync(path), before);
  });

  test("a grey PNG is taken by its values, a colour one by the palette shown", async () => {
    await openEntry(page, 1);
    const before = readFileSync(path);
    // Values no palette colour of the given palette has as grey: taken as they are.
    const values = Uint8Array.from({ length: W * H }, (_, i) => (i * 7) % 256);
    await dropFile(page, "#entry-1 canvas", "grey.png", png(W, H, 0, values));
    await messageStarting(page, "entry 1 shows grey.png");
    assert.deepEqual(await editorPixels(page), values);
    // The given palette's colours of indices 1 + (i mod 200): those indices.
    const indices = Uint8Array.from({ length: W * H }, (_, i) => 1 + (i % 200));
    const rgb = new Uint8Array(3 * W * H);
    indices.forEach((v, i) => rgb.set(given.subarray(3 * v, 3 * v + 3), 3 * i));
    await dropFile(page, "#entry-1 canvas", "colour.png", png(W, H, 2, rgb));
    await messageStarting(page, "entry 1 shows colour.png");
    assert.deepEqual(await editorPixels(page), indices);
    // A colour the palette lacks is named with its pixel, and nothing changes.
    rgb.set([1, 2, 3], 3 * (2 * W + 5));
    await dropFile(page, "#entry-1 canvas", "odd.png", png(W, H, 2, rgb));
    assert.equal(
      await messageStarting(page, "odd.png"),
      "odd.png: pixel (5, 2) is #010203, which the palette shown does not have; choose the " +
        "palette it was drawn with, or draw it again in this one's colours",
    );
    assert.deepEqual(await editorPixels(page), indices);
    // Two drops, two steps of the history; nothing written.
    await page.click("#undo");
    assert.deepEqual(await editorPixels(page), values);
    await page.click("#undo");
    assert.deepEqual(await editorPixels(page), pictures[1]);
    assert.deepEqual(readFileSync(path), before);
  });

  test("thumbnails at a chosen size, 1× to 8×", async () => {
    for (const scale of [1, 2, 8]) {
      await page.selectOption("#thumb-size", String(scale));
      const size = await page.evaluate(() => {
        const canvas = document.querySelector("#entry-0 canvas");
        return [canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height];
      });
      assert.deepEqual(size, [W * scale, H * scale], `at ${scale}×`);
      if (scale === 2) await shot(page, "thumbnails-2x");
    }
    await page.selectOption("#thumb-size", "1");
    await shot(page, "thumbnails-1x");
  });

  test("go to entry N shows it in the grid and opens it; a number outside is refused", async () => {
    await page.fill("#goto", "45");
    await page.press("#goto", "Enter");
    await page.waitForFunction(
      () => document.getElementById("entry-title").textContent === "entry 45",
    );
    const shown = await page.evaluate(() => {
      const cell = document.getElementById("entry-45").getBoundingClientRect();
      const grid = document.getElementById("grid").getBoundingClientRect();
      return cell.top >= grid.top && cell.bottom <= grid.bottom;
    });
    assert.equal(shown, true, "entry 45 is on screen");
    assert.equal(await page.getAttribute("#entry-45", "aria-selected"), "true");
    await page.fill("#goto", "48");
    await page.press("#goto", "Enter");
    assert.equal(
      await messageStarting(page, "there is no entry"),
      "there is no entry 48: the entries are 0 to 47",
    );
    await page.selectOption("#thumb-size", "fit");
  });

  test("every module the page loads is asked for at once, by a modulepreload link", async () => {
    const { loaded, preloaded } = await page.evaluate(() => ({
      loaded: performance
        .getEntriesByType("resource")
        .map((e) => new URL(e.name).pathname)
        .filter((path) => path.endsWith(".js") && path !== "/app.js"),
      preloaded: [...document.querySelectorAll("link[rel=modulepreload]")].map(
        (link) => new URL(link.href).pathname,
      ),
    }));
    assert.ok(loaded.length > 10, `modules loaded: ${loaded}`);
    assert.deepEqual(
      loaded.filter((path) => !preloaded.includes(path)),
      [],
      "modules missing from index.html's modulepreload links",
    );
  });
});

describe("animation", () => {
  test("plays the range of entries asked for, each frame the entry's picture", async () => {
    const path = newFile("frames.vek");
    const server = await startServer(VEK, [path]);
    const { page, problems } = await openPage(browser, server.url, VIEWPORT);
    try {
      await page.click("#animation summary");
      await page.fill("#animation-from", "3");
      await page.fill("#animation-to", "6");
      await page.fill("#animation-fps", "20");
      // Every entry the canvas says it shows, in order, and the picture it showed then.
      await page.evaluate(() => {
        const view = document.getElementById("animation-view");
        window.framesSeen = [];
        new MutationObserver(() => {
          const [r] = view.getContext("2d").getImageData(4, 4, 1, 1).data;
          window.framesSeen.push([Number(view.dataset.entry), r]);
        }).observe(view, { attributes: true, attributeFilter: ["data-entry"] });
      });
      await page.click("#animation-play");
      // Twice round the range at least.
      await page.waitForFunction(() => window.framesSeen.length >= 9, null, { timeout: 20000 });
      await shot(page, "animation");
      await page.click("#animation-play");
      const seen = await page.evaluate(() => window.framesSeen);
      const entries = seen.map(([entry]) => entry);
      assert.deepEqual([...new Set(entries)].sort(), [3, 4, 5, 6]);
      // Always forward round the range (a busy machine may skip a frame, never go back).
      for (let i = 1; i < entries.length; i++) {
        const step = (entries[i] - entries[i - 1] + 4) % 4;
        assert.ok(step >= 1 && step <= 2, `frames in order: ${entries}`);
      }
      // Pixel (4, 4) is the corner of entry n's frame, index 1 + n: in grey, its red.
      for (const [entry, red] of seen) {
        assert.equal(red, pictures[entry][4 * W + 4], `entry ${entry}`);
        assert.equal(red, 1 + entry);
      }
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
      await server.stop();
    }
  });
});

describe("onion skin", () => {
  test("shows the entries before and after faintly under the blank pixels of the open one", async () => {
    const blankOne = pictures.slice();
    blankOne[10] = new Uint8Array(W * H);
    const path = join(dir, "onion.vek");
    writeFileSync(path, vekFile(W, H, blankOne));
    const server = await startServer(VEK, [path]);
    const { page, problems } = await openPage(browser, server.url, VIEWPORT);
    // The view's colour over picture pixel (x, y), [red, alpha] (the palette is grey).
    const installProbe = () =>
      page.evaluate(async () => {
        const { editor } = await import("/app.js");
        window.shownAt = (x, y) => {
          const { left, top, zoom } = editor.view.geometry();
          const r = window.devicePixelRatio || 1;
          const view = document.getElementById("view");
          const at = [(left + (x + 0.5) * zoom) * r, (top + (y + 0.5) * zoom) * r];
          const [red, , , alpha] = view.getContext("2d").getImageData(at[0], at[1], 1, 1).data;
          return [red, alpha];
        };
      });
    const shownRed = async (x, y) =>
      (await page.evaluate(([x, y]) => window.shownAt(x, y), [x, y]))[0];
    /** Waits for pixel (x, y) to be painted in a red other than `other`: that red. */
    const waitForRed = async (x, y, other = null) => {
      const handle = await page.waitForFunction(
        ([x, y, other]) => {
          const [red, alpha] = window.shownAt(x, y);
          return alpha === 255 && red !== other && [red];
        },
        [x, y, other],
      );
      return (await handle.jsonValue())[0];
    };
    try {
      await page.waitForSelector("#entry-0:not(.loading)");
      await openEntry(page, 10);
      await installProbe();
      // The checker under the blank picture, once painted.
      const checker = { inner: await waitForRed(5, 5), corner: await waitForRed(0, 0) };
      await page.check("#onion");
      const under = await waitForRed(5, 5, checker.inner);
      await shot(page, "onion-skin");
      // Entry 9, then entry 11, each at 0.3 over what was there: the checker under both.
      const faint = (below, over) => below * 0.7 + over * 0.3;
      const expected = faint(faint(checker.inner, pictures[9][5 * W + 5]), pictures[11][5 * W + 5]);
      assert.ok(Math.abs(under - expected) <= 2, `${under}, about ${expected}`);
      assert.equal(await shownRed(0, 0), checker.corner, "blank in the neighbours too: unchanged");
      // A pixel drawn in the open entry covers what is under it.
      await draw(page, 5, 5);
      assert.equal(await waitForRed(5, 5, under), 9);
      await page.uncheck("#onion");
      await page.click("#undo");
      assert.equal(await waitForRed(5, 5, 9), checker.inner, "no onion, nothing drawn");
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
      await server.stop();
    }
  });
});
