// The page's editor in headless Chromium: every tool and command as a table of cases, each
// checked through the page's pixels and, after Save, through the file's bytes read back with
// grab_vek; the history across tools and a pasted picture, no empty steps, the eyedropper,
// the index field, the two colours, the view (zoom, pan, refit, preview, underlay) and the
// read-only page. A screenshot of each case is kept in VEK_ARTIFACTS.
//   VEK=... GRAB_VEK=... VEK_ARTIFACTS=... VEK_NODE_MODULES=... node --test editor_test.mjs

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openPage, pixelPoint as pixelPointOf, startServer } from "./harness.mjs";
import { vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const GRAB_VEK = process.env.GRAB_VEK;
const ARTIFACTS = process.env.VEK_ARTIFACTS ?? join(tmpdir(), "vek-page-shots");
const W = 64;
const H = 40;
const ENTRIES = 26;
// Entries 0 to 11 are blank; 12 and on hold `seeded`, no pixel of it blank.
const SEEDED_FROM = 12;
const seeded = (seed) =>
  Uint8Array.from(
    { length: W * H },
    (_, i) => 1 + (((i % W) * 7 + Math.floor(i / W) * 13 + seed) % 250),
  );
const pictures = Array.from({ length: ENTRIES }, (_, i) =>
  i < SEEDED_FROM ? new Uint8Array(W * H) : seeded(i),
);

// The given palette: index i is (i, 255 - i, 7 * i mod 256), so red tells the index.
const given = new Uint8Array(768);
for (let i = 0; i < 256; i++) given.set([i, 255 - i, (7 * i) % 256], 3 * i);

const dir = mkdtempSync(join(tmpdir(), "vek-editor-"));
const file = join(dir, "sprites.vek");
let browser;
let server;
let page;
let problems;
let shots = 0;

async function shot(name) {
  shots += 1;
  await page.screenshot({
    path: join(ARTIFACTS, `editor-${String(shots).padStart(2, "0")}-${name}.png`),
  });
}

function grab(index) {
  const out = join(dir, `grab-${index}.raw`);
  execFileSync(GRAB_VEK, [file, String(index), out], { stdio: "pipe" });
  return new Uint8Array(readFileSync(out));
}

// ---- the page's state

/** The editor's pixels, as the page holds them. */
const pagePixels = () =>
  page.evaluate(async () => {
    const { Editor } = await import("/editor.js");
    return Array.from(Editor.instance.pixels);
  });

/** The 1× preview's pixels told back as indices (red is the index; blank is transparent). */
const previewPixels = () =>
  page.evaluate(() => {
    const canvas = document.getElementById("preview-1");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    return Array.from({ length: data.length / 4 }, (_, i) => (data[4 * i + 3] ? data[4 * i] : 0));
  });

/** A property of the editor: its pen, secondary, tool, dirty, undo steps, zoom. */
const editorState = () =>
  page.evaluate(async () => {
    const { Editor } = await import("/editor.js");
    const e = Editor.instance;
    return {
      pen: e.pen,
      secondary: e.secondary,
      tool: e.tool,
      dirty: e.dirty,
      steps: e.undoStack.length,
      zoom: e.zoom,
      selection: e.selection,
    };
  });

// ---- doing things

const pixelPoint = (x, y) => pixelPointOf(page, x, y);

async function click(x, y, { button = "left", modifiers = [] } = {}) {
  const at = await pixelPoint(x, y);
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.click(at.x, at.y, { button });
  for (const key of modifiers) await page.keyboard.up(key);
}

/** Presses at pixel `from`, moves through the pixels between to `to`, lets go there. */
async function drag(from, to, { button = "left" } = {}) {
  const a = await pixelPoint(...from);
  const b = await pixelPoint(...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down({ button });
  await page.mouse.move(b.x, b.y, { steps: 12 });
  await page.mouse.up({ button });
}

const tool = (name) => page.click(`[data-tool=${name}]`);

async function openEntry(index) {
  await page.click(`#entry-${index}`);
  await page.waitForFunction(
    (i) => document.getElementById("entry-title").textContent === `entry ${i}`,
    index,
  );
}

/** Picks colour `index` from the palette panel with `button`. */
async function swatch(index, button = "left") {
  const box = await page.locator("#palette-panel").boundingBox();
  const side = box.width / 16;
  await page.mouse.click(
    box.x + ((index % 16) + 0.5) * side,
    box.y + (Math.floor(index / 16) + 0.5) * side,
    {
      button,
    },
  );
}

async function colours(primary, secondary) {
  await swatch(primary, "left");
  await swatch(secondary, "right");
  const state = await editorState();
  assert.deepEqual([state.pen, state.secondary], [primary, secondary]);
}

async function setFilled(filled) {
  await page.setChecked("#shape-filled", filled);
}

/** Presses a key with the picture focused. */
async function key(name) {
  await page.focus("#view-scroller");
  await page.keyboard.press(name);
}

/**
 * Saves with Ctrl+S until the server takes it (a picture that no longer fits its room is
 * saved with grow, as the page offers): the answer's status.
 */
async function save() {
  let answer = page.waitForResponse((r) => r.request().method() === "PUT");
  await page.keyboard.press("Control+s");
  let response = await answer;
  if (response.status() === 409) {
    answer = page.waitForResponse((r) => r.request().method() === "PUT");
    await page.click("#messages button:has-text('grow')");
    response = await answer;
  }
  return response.status();
}

// ---- what is expected

/**
 * `base` with patches drawn on it: each [x, y, rows], a row a string whose characters are
 * "." (the pixel as it was) or a key of `values`.
 */
function art(base, patches, values) {
  const out = Uint8Array.from(base);
  for (const [x0, y0, rows] of patches) {
    rows.forEach((row, dy) =>
      [...row].forEach((c, dx) => {
        if (c !== ".") out[(y0 + dy) * W + x0 + dx] = values[c];
      }),
    );
  }
  return out;
}

/** `base` with each pixel of rectangle {x, y, w, h} taking `from(i, j)`'s box pixel. */
function remapped(base, box, from) {
  const out = Uint8Array.from(base);
  for (let j = 0; j < box.h; j++) {
    for (let i = 0; i < box.w; i++) {
      const [si, sj] = from(i, j);
      out[(box.y + j) * W + box.x + i] = base[(box.y + sj) * W + box.x + si];
    }
  }
  return out;
}

/** Rectangle {x, y, w, h} of `picture` put at (x, y) of `onto`, clipped. */
function placed(onto, picture, box, x, y) {
  const out = Uint8Array.from(onto);
  for (let j = 0; j < box.h; j++) {
    for (let i = 0; i < box.w; i++) {
      if (x + i < W && y + j < H) out[(y + j) * W + x + i] = picture[(box.y + j) * W + box.x + i];
    }
  }
  return out;
}

/** `picture` with rectangle {x, y, w, h} blank. */
function blanked(picture, box) {
  const out = Uint8Array.from(picture);
  for (let j = 0; j < box.h; j++)
    out.fill(0, (box.y + j) * W + box.x, (box.y + j) * W + box.x + box.w);
  return out;
}

// ---- the table of tools and commands

const CASES = [
  {
    name: "pencil: a drag draws each pixel it passes, Shift-click a line from the last point, the right button the secondary",
    entry: 0,
    async steps() {
      await colours(5, 9);
      await tool("pencil");
      await drag([1, 1], [6, 1]);
      await click(6, 4, { modifiers: ["Shift"] });
      await click(9, 9, { button: "right" });
    },
    expect: (base) =>
      art(
        base,
        [
          [1, 1, ["aaaaaa", ".....a", ".....a", ".....a"]],
          [9, 9, ["b"]],
        ],
        { a: 5, b: 9 },
      ),
  },
  {
    name: "eraser: blank along the drag",
    entry: 12,
    async steps() {
      await tool("eraser");
      await drag([2, 2], [2, 5]);
    },
    expect: (base) => art(base, [[2, 2, ["0", "0", "0", "0"]]], { 0: 0 }),
  },
  {
    name: "fill: the inside of an outlined rectangle takes the right button's colour",
    entry: 1,
    async steps() {
      await colours(4, 7);
      await setFilled(false);
      await tool("rectangle");
      await drag([2, 2], [8, 6]);
      await tool("fill");
      await click(5, 4, { button: "right" });
    },
    expect: (base) =>
      art(base, [[2, 2, ["aaaaaaa", "abbbbba", "abbbbba", "abbbbba", "aaaaaaa"]]], { a: 4, b: 7 }),
  },
  {
    name: "line: a drag, then Shift-click from where it ended",
    entry: 2,
    async steps() {
      await colours(3, 0);
      await tool("line");
      await drag([0, 0], [5, 5]);
      await click(5, 0, { modifiers: ["Shift"] });
      await drag([20, 10], [12, 10]);
    },
    expect: (base) =>
      art(
        base,
        [
          [0, 0, ["a....a", ".a...a", "..a..a", "...a.a", "....aa", ".....a"]],
          [12, 10, ["aaaaaaaaa"]],
        ],
        { a: 3 },
      ),
  },
  {
    name: "rectangle, filled",
    entry: 3,
    async steps() {
      await colours(6, 0);
      await setFilled(true);
      await tool("rectangle");
      await drag([2, 2], [5, 4]);
    },
    expect: (base) => art(base, [[2, 2, ["aaaa", "aaaa", "aaaa"]]], { a: 6 }),
  },
  {
    name: "rectangle, outlined, dragged from the bottom right corner",
    entry: 4,
    async steps() {
      await colours(8, 0);
      await setFilled(false);
      await tool("rectangle");
      await drag([5, 5], [1, 1]);
    },
    expect: (base) => art(base, [[1, 1, ["aaaaa", "a...a", "a...a", "a...a", "aaaaa"]]], { a: 8 }),
  },
  {
    name: "ellipse, filled and outlined",
    entry: 5,
    async steps() {
      await colours(10, 11);
      await tool("ellipse");
      await setFilled(true);
      await drag([2, 2], [6, 6]);
      await setFilled(false);
      await drag([9, 2], [13, 6], { button: "right" });
    },
    expect: (base) =>
      art(
        base,
        [
          [2, 2, [".aaa.", "aaaaa", "aaaaa", "aaaaa", ".aaa."]],
          [9, 2, [".bbb.", "b...b", "b...b", "b...b", ".bbb."]],
        ],
        { a: 10, b: 11 },
      ),
  },
  {
    name: "select and move twice: what the first move passed over comes back",
    entry: 13,
    async steps() {
      await tool("select");
      await drag([1, 1], [3, 2]);
      await drag([2, 1], [8, 5]);
      await drag([8, 5], [5, 5]);
    },
    expect: (base) => {
      const box = { x: 1, y: 1, w: 3, h: 2 };
      return placed(blanked(base, box), base, box, 4, 5);
    },
  },
  {
    name: "select and move past the picture's corner and back: the part outside is kept",
    entry: 25,
    async steps() {
      await tool("select");
      await drag([2, 2], [5, 5]);
      await drag([5, 5], [0, 0]);
      assert.deepEqual((await editorState()).selection, { x: -3, y: -3, w: 4, h: 4 });
      await drag([0, 0], [10, 10]);
    },
    expect: (base) => {
      const box = { x: 2, y: 2, w: 4, h: 4 };
      return placed(blanked(base, box), base, box, 7, 7);
    },
  },
  {
    name: "Delete blanks the selection",
    entry: 24,
    async steps() {
      await tool("select");
      await drag([3, 3], [6, 5]);
      await key("Delete");
    },
    expect: (base) => blanked(base, { x: 3, y: 3, w: 4, h: 3 }),
  },
  {
    name: "copy in one entry, paste into another and move it there",
    entry: 7,
    async steps() {
      await openEntry(14);
      await tool("select");
      await drag([0, 0], [3, 3]);
      await key("Control+c");
      await openEntry(7);
      await key("Control+v");
      await drag([1, 1], [11, 6]);
    },
    expect: (base) => placed(base, pictures[14], { x: 0, y: 0, w: 4, h: 4 }, 10, 5),
  },
  {
    name: "paste as the entry's whole picture, copied from another entry",
    entry: 8,
    async steps() {
      await openEntry(15);
      await tool("select");
      await drag([2, 2], [6, 4]);
      await page.click("[data-command=copy]");
      await openEntry(8);
      await page.click("[data-command=paste-picture]");
    },
    expect: (base) => placed(base, pictures[15], { x: 2, y: 2, w: 5, h: 3 }, 0, 0),
  },
  {
    name: "cut a selection, paste it at the corner after letting the selection go",
    entry: 16,
    async steps() {
      await tool("select");
      await drag([2, 2], [4, 4]);
      await key("Control+x");
      await click(30, 30);
      await key("Control+v");
    },
    expect: (base) => {
      const box = { x: 2, y: 2, w: 3, h: 3 };
      return placed(blanked(base, box), base, box, 0, 0);
    },
  },
  {
    name: "mirror of the whole entry (H)",
    entry: 17,
    async steps() {
      await key("h");
    },
    expect: (base) => remapped(base, { x: 0, y: 0, w: W, h: H }, (i, j) => [W - 1 - i, j]),
  },
  {
    name: "flip of a selection (V)",
    entry: 18,
    async steps() {
      await tool("select");
      await drag([4, 4], [9, 7]);
      await key("v");
    },
    expect: (base) => remapped(base, { x: 4, y: 4, w: 6, h: 4 }, (i, j) => [i, 3 - j]),
  },
  {
    name: "rotate: refused for the 64 × 40 entry, square selections turned both ways",
    entry: 19,
    async steps() {
      await key("t");
      assert.equal(
        await page.locator("#editor-note").textContent(),
        `rotate: the picture is ${W} × ${H}: only a square one turns in its place`,
      );
      assert.equal(await page.isVisible("#editor-note"), true);
      assert.equal((await editorState()).steps, 0, "a refused rotation makes no step");
      await tool("select");
      await drag([2, 3], [5, 6]);
      await key("t");
      await drag([20, 3], [22, 5]);
      await key("Shift+T");
    },
    expect: (base) => {
      // Clockwise the pixel at (i, j) goes to (n - 1 - j, i); the other way to (j, n - 1 - i).
      const turned = (picture, box, clockwise) => {
        const out = Uint8Array.from(picture);
        const n = box.w;
        for (let j = 0; j < n; j++) {
          for (let i = 0; i < n; i++) {
            const [ti, tj] = clockwise ? [n - 1 - j, i] : [j, n - 1 - i];
            out[(box.y + tj) * W + box.x + ti] = picture[(box.y + j) * W + box.x + i];
          }
        }
        return out;
      };
      return turned(turned(base, { x: 2, y: 3, w: 4 }, true), { x: 20, y: 3, w: 3 }, false);
    },
  },
  {
    name: "nudge: the arrows shift a selection with wrap, Alt+arrow the whole entry",
    entry: 20,
    async steps() {
      await tool("select");
      await drag([1, 1], [4, 2]);
      await key("ArrowRight");
      await key("Escape");
      assert.equal((await editorState()).selection, null, "Escape lets the selection go");
      await key("Alt+ArrowDown");
    },
    expect: (base) => {
      const once = remapped(base, { x: 1, y: 1, w: 4, h: 2 }, (i, j) => [(i + 3) % 4, j]);
      return remapped(once, { x: 0, y: 0, w: W, h: H }, (i, j) => [i, (j + H - 1) % H]);
    },
  },
];

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(file, vekFile(W, H, pictures));
  writeFileSync(join(dir, "given.pal"), given);
  server = await startServer(VEK, [file, "--palette", join(dir, "given.pal")]);
  browser = await launchBrowser();
  ({ page, problems } = await openPage(browser, server.url, { width: 1280, height: 720 }));
  await page.waitForSelector("#entry-0:not(.loading)");
});

after(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe("each tool and command of the editor", () => {
  for (const c of CASES) {
    test(c.name, async () => {
      await openEntry(c.entry);
      const base = pictures[c.entry];
      await c.steps();
      assert.equal(await page.locator("#entry-title").textContent(), `entry ${c.entry} (changed)`);
      const expected = c.expect(base);
      assert.notDeepEqual(expected, base, "the case changes the picture");
      assert.deepEqual(await pagePixels(), Array.from(expected), "the page's pixels");
      assert.deepEqual(await previewPixels(), Array.from(expected), "the 1× preview");
      const slug = c.name
        .split(":")[0]
        .toLowerCase()
        .match(/[a-z0-9]+/g)
        .slice(0, 3)
        .join("-");
      await shot(`${c.entry}-${slug}`);
      assert.equal(await save(), 200);
      await page.waitForFunction(
        (i) => document.getElementById("entry-title").textContent === `entry ${i}`,
        c.entry,
      );
      assert.deepEqual(grab(c.entry), expected, "the file's pixels after Save");
      assert.equal((await editorState()).dirty, false);
    });
  }
});

describe("the editor's history, colours and fields", () => {
  test("undo goes back across tools and a pasted picture a step each, and redo forward", async () => {
    await openEntry(9);
    const states = [await pagePixels()];
    const step = async (action) => {
      await action();
      states.push(await pagePixels());
      assert.notDeepEqual(states.at(-1), states.at(-2), "each action changes the picture");
    };
    await colours(5, 7);
    await step(async () => {
      await tool("pencil");
      await click(1, 1);
    });
    await step(async () => {
      await tool("fill");
      await click(20, 20, { button: "right" });
    });
    await step(async () => {
      await setFilled(false);
      await tool("rectangle");
      await drag([2, 2], [4, 4]);
    });
    await step(async () => {
      await tool("select");
      await drag([0, 0], [2, 2]);
      await key("Control+c");
      await key("Escape");
      await key("Control+Shift+V");
    });
    assert.equal((await editorState()).steps, 4);
    for (let back = 3; back >= 0; back--) {
      await page.keyboard.press("Control+z");
      assert.deepEqual(await pagePixels(), states[back], `undone to state ${back}`);
    }
    assert.equal(await page.isDisabled("#undo"), true);
    assert.equal((await editorState()).dirty, false, "back to the saved picture");
    for (let forward = 1; forward <= 4; forward++) {
      await page.keyboard.press("Control+Shift+z");
      assert.deepEqual(await pagePixels(), states[forward], `redone to state ${forward}`);
    }
    await page.keyboard.press("Control+z");
    await shot("history");
    assert.equal(await save(), 200);
    assert.deepEqual(Array.from(grab(9)), states[3]);
  });

  test("Undo while a stroke is held ends the stroke as its own step, and the drag draws no more", async () => {
    await openEntry(6);
    await colours(5, 0);
    await tool("pencil");
    const [a, b, c] = [await pixelPoint(1, 1), await pixelPoint(5, 1), await pixelPoint(8, 1)];
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 6 });
    await page.keyboard.press("Control+z");
    await page.mouse.move(c.x, c.y, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await pagePixels(), Array.from(pictures[6]));
    assert.equal((await editorState()).steps, 0);
    await page.keyboard.press("Control+Shift+z");
    const stroke = art(pictures[6], [[1, 1, ["aaaaa"]]], { a: 5 });
    assert.deepEqual(
      await pagePixels(),
      Array.from(stroke),
      "redo gives the stroke as it was held",
    );
    await page.keyboard.press("Control+z");
    assert.equal((await editorState()).dirty, false);
  });

  test("a change that changes nothing makes no step, and dirty follows the pixels", async () => {
    await openEntry(10);
    await colours(5, 0);
    await tool("pencil");
    await page.focus("#view-scroller");
    await page.keyboard.press("Space");
    assert.equal((await editorState()).steps, 1);
    await page.keyboard.press("Space");
    await click(0, 0);
    await tool("eraser");
    await click(3, 3);
    await tool("select");
    await drag([5, 5], [9, 9]);
    await key("Escape");
    await tool("picker");
    await drag([0, 0], [10, 0]);
    const state = await editorState();
    assert.equal(
      state.steps,
      1,
      "Space twice, the same colour again, blank erased, a selection and the eyedropper add none",
    );
    assert.equal(state.dirty, true);
    // The pixel drawn back to what it was: two steps, and nothing to save.
    await colours(0, 0);
    await tool("pencil");
    await click(0, 0);
    assert.equal((await editorState()).steps, 2);
    assert.equal((await editorState()).dirty, false);
    assert.equal(await page.locator("#entry-title").textContent(), "entry 10");
  });

  test("the eyedropper takes the primary and secondary colours and never draws", async () => {
    await openEntry(21);
    const base = Array.from(pictures[21]);
    await colours(1, 2);
    await tool("rectangle");
    await tool("picker");
    await drag([3, 3], [10, 3]);
    let state = await editorState();
    assert.equal(state.pen, pictures[21][3 * W + 10], "the primary is the pixel let go on");
    assert.equal(state.tool, "rectangle", "the tool before comes back");
    await tool("picker");
    await click(5, 5, { button: "right" });
    state = await editorState();
    assert.equal(state.secondary, pictures[21][5 * W + 5]);
    assert.deepEqual(await pagePixels(), base);
    assert.equal(state.steps, 0);
    assert.equal(state.dirty, false);
    assert.equal(await page.isDisabled("#undo"), true);
  });

  test("the index field refuses what is not 0 to 255 where it is typed, and empty keeps the pen", async () => {
    await openEntry(11);
    await page.fill("#pen-index", "42");
    assert.equal((await editorState()).pen, 42);
    for (const typed of ["300", "-5", "1.5"]) {
      await page.fill("#pen-index", typed);
      assert.equal(await page.getAttribute("#pen-index", "aria-invalid"), "true", typed);
      assert.equal(await page.isVisible("#pen-note"), true);
      assert.equal(
        await page.locator("#pen-note").textContent(),
        `${typed} is not an index: use 0 to 255 (the pen stays 42)`,
      );
      assert.equal((await editorState()).pen, 42, typed);
    }
    await shot("index-refused");
    await page.fill("#pen-index", "");
    assert.equal((await editorState()).pen, 42, "empty keeps the pen");
    assert.equal(await page.isVisible("#pen-note"), false);
    await tool("pencil");
    await click(2, 2);
    assert.equal(await page.inputValue("#pen-index"), "42", "leaving the field shows the pen");
    assert.equal((await pagePixels())[2 * W + 2], 42, "the pencil draws with the pen kept");
    await page.keyboard.press("Control+z");
  });

  test("the palette panel and the keys choose the two colours, the buttons draw with them", async () => {
    await openEntry(11);
    await swatch(37);
    await swatch(200, "right");
    let state = await editorState();
    assert.deepEqual([state.pen, state.secondary], [37, 200]);
    const box = await page.locator("#palette-panel").boundingBox();
    const side = box.width / 16;
    await page.mouse.move(box.x + (3 + 0.5) * side, box.y + (6 + 0.5) * side);
    assert.equal(await page.locator("#swatch-info").textContent(), "index 99 #639cb5");
    await shot("palette-panel");
    await page.mouse.move(0, 0);
    await page.focus("#view-scroller");
    await page.keyboard.press("]");
    await page.keyboard.press("[");
    await page.keyboard.press("[");
    await page.keyboard.press("x");
    state = await editorState();
    assert.deepEqual([state.pen, state.secondary], [200, 36]);
    assert.equal(
      await page.locator("#swatch-info").textContent(),
      "primary 200 #c83778; secondary 36 #24dbfc",
    );
    await tool("pencil");
    await click(1, 1);
    await click(2, 1, { button: "right" });
    const expected = art(pictures[11], [[1, 1, ["ab"]]], { a: 200, b: 36 });
    assert.deepEqual(await pagePixels(), Array.from(expected));
    assert.equal(await save(), 200);
    assert.deepEqual(grab(11), expected);
  });
});

describe("the editor's view", () => {
  test("zooms around the pointer, pans with the middle button and Space-drag, shows the preview", async () => {
    await openEntry(22);
    // From 12 times, where the picture is as tall as the viewport, every step up can keep
    // the pointer's pixel in place (a smaller picture does not scroll).
    await page.evaluate(() => {
      const zoom = document.getElementById("zoom");
      zoom.value = "12";
      zoom.dispatchEvent(new Event("input"));
    });
    assert.equal((await editorState()).zoom, 12);
    const at = await pixelPoint(20, 12);
    await page.mouse.move(at.x, at.y);
    await page.keyboard.down("Control");
    for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await page.waitForFunction(() => Number(document.getElementById("zoom").value) === 16);
    const under = await page.evaluate(
      ([x, y]) => {
        const s = document.getElementById("view-scroller");
        const box = s.getBoundingClientRect();
        const zoom = Number(document.getElementById("zoom").value);
        return [
          Math.floor((x - box.left - s.clientLeft + s.scrollLeft) / zoom),
          Math.floor((y - box.top - s.clientTop + s.scrollTop) / zoom),
        ];
      },
      [at.x, at.y],
    );
    assert.deepEqual(under, [20, 12], "the pixel under the pointer stays under it");
    await shot("zoomed-around-pointer");

    const scroll = () =>
      page.evaluate(() => {
        const s = document.getElementById("view-scroller");
        return [s.scrollLeft, s.scrollTop];
      });
    const before = await scroll();
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(at.x + 20, at.y + 10, { steps: 4 });
    await page.mouse.up({ button: "middle" });
    const near = (got, want, what) =>
      assert.ok(
        got.every((v, i) => Math.abs(v - want[i]) < 1),
        `${what}: ${got} for ${want}`,
      );
    near(await scroll(), [before[0] - 20, before[1] - 10], "the middle button pans");
    await page.focus("#view-scroller");
    await page.keyboard.down("Space");
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x - 30, at.y - 15, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up("Space");
    near(await scroll(), [before[0] + 10, before[1] + 5], "Space-drag pans");
    assert.deepEqual(await pagePixels(), Array.from(pictures[22]), "a pan draws nothing");
    assert.equal((await editorState()).steps, 0);

    const sizes = await page.evaluate(() =>
      ["preview-1", "preview-2"].map((id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return [box.width, box.height];
      }),
    );
    assert.deepEqual(sizes, [
      [W, H],
      [2 * W, 2 * H],
    ]);
  });

  test("refits the picture when the window changes size", async () => {
    await openEntry(23);
    const fitted = (await editorState()).zoom;
    await page.setViewportSize({ width: 1000, height: 600 });
    await page.waitForFunction((z) => Number(document.getElementById("zoom").value) < z, fitted);
    await shot("refitted-smaller");
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.waitForFunction((z) => Number(document.getElementById("zoom").value) === z, fitted);
  });

  test("draws an underlay under the picture's blank pixels, in line with it", async () => {
    await openEntry(0);
    // Pixel (40, 30) of entry 0 is blank: the underlay shows through it.
    const at = await page.evaluate(async () => {
      const { Editor } = await import("/editor.js");
      window.underlayGot = null;
      Editor.instance.setUnderlay((context, g) => {
        window.underlayGot = g;
        context.fillStyle = "rgb(255, 0, 0)";
        context.fillRect(g.left + 40 * g.zoom, g.top + 30 * g.zoom, g.zoom, g.zoom);
      });
      return null;
    });
    assert.equal(at, null);
    // The view's pixel at picture pixel (40, 30) is red, or (`red` false) is not.
    const viewShows = (red) =>
      page.waitForFunction((red) => {
        const s = document.getElementById("view-scroller");
        const zoom = Number(document.getElementById("zoom").value);
        const px = 40.5 * zoom - s.scrollLeft;
        const py = 30.5 * zoom - s.scrollTop;
        const [r, g, b] = document
          .getElementById("view")
          .getContext("2d")
          .getImageData(px, py, 1, 1).data;
        return (r === 255 && g === 0 && b === 0) === red;
      }, red);
    await viewShows(true);
    const geometry = await page.evaluate(() => window.underlayGot);
    assert.equal(geometry.width, W);
    assert.equal(geometry.height, H);
    assert.equal(geometry.zoom, (await editorState()).zoom);
    await shot("underlay");
    await page.evaluate(async () => (await import("/editor.js")).Editor.instance.setUnderlay(null));
    await viewShows(false);
  });

  test("used no inline script or style the server's policy would block", () => {
    assert.deepEqual(problems, []);
  });
});

describe("the editor on a read-only page", () => {
  test("a change tried says why, and changes nothing", async () => {
    const readOnly = await startServer(VEK, [file, "--read-only"]);
    try {
      const { page: other } = await openPage(browser, readOnly.url, { width: 1280, height: 720 });
      const was = page;
      page = other;
      try {
        await openEntry(12);
        const before = await pagePixels();
        await key("Space");
        await click(3, 3);
        await key("h");
        assert.equal(
          await page.locator("#editor-note").textContent(),
          "the file is served read-only: nothing here can be changed",
        );
        assert.equal(await page.isVisible("#editor-note"), true);
        assert.deepEqual(await pagePixels(), before);
        assert.equal((await editorState()).steps, 0);
        await shot("read-only-refused");
      } finally {
        page = was;
        await other.close();
      }
    } finally {
      await readOnly.stop();
    }
  });
});
