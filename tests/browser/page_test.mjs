// The page of `vek serve` in headless Chromium: the grid, the palettes, the editor and its
// saves, checked against the file with grab_vek, and the refusals shown in the server's words.
// A screenshot of each step is kept in VEK_ARTIFACTS.
//   VEK=... GRAB_VEK=... VEK_ARTIFACTS=... VEK_NODE_MODULES=... node --test page_test.mjs

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { clickPixel, launchBrowser, openPage, startServer } from "./harness.mjs";
import { pngChunks } from "../../web/palette.js";
import { oddEncoding, testPicture, vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const GRAB_VEK = process.env.GRAB_VEK;
const ARTIFACTS = process.env.VEK_ARTIFACTS ?? join(tmpdir(), "vek-page-shots");
const W = 48;
const H = 30;
const ENTRIES = 40;

const dir = mkdtempSync(join(tmpdir(), "vek-page-"));
const file = join(dir, "sprites.vek");
const pictures = Array.from({ length: ENTRIES }, (_, i) => testPicture(W, H, i));
// The last entries are odd: one not canonical, one sharing entry 36's offset, one broken
// (its first record's run passes the row's end).
const NOT_CANONICAL = 37;
const SHARING = 38;
const BROKEN = 39;
const layout = {
  stored: {
    [NOT_CANONICAL]: oddEncoding(pictures[NOT_CANONICAL], W, H),
    [BROKEN]: Uint8Array.of(W, 0, 5, 0, 1, 2, 3, 4, 5),
  },
  sameAs: { [SHARING]: 36 },
};

// The given palette: index i is (i, 255 - i, 7 * i mod 256), so that no two look alike.
const given = new Uint8Array(768);
for (let i = 0; i < 256; i++) given.set([i, 255 - i, (7 * i) % 256], 3 * i);
// The palette opened from disk, a GIMP one: index i is (255 - i, i, 128).
const gimpText =
  "GIMP Palette\nName: test\nColumns: 16\n# a comment\n" +
  Array.from({ length: 256 }, (_, i) => `${255 - i} ${i} 128 colour ${i}`).join("\n") +
  "\n";

let browser;
let server;
let shots = 0;

async function shot(page, name) {
  shots += 1;
  const path = join(ARTIFACTS, `${String(shots).padStart(2, "0")}-${name}.png`);
  await page.screenshot({ path });
  return path;
}

function grab(index) {
  const out = join(dir, `grab-${index}.raw`);
  execFileSync(GRAB_VEK, [file, String(index), out], { stdio: "pipe" });
  return new Uint8Array(readFileSync(out));
}

function putFromOutside(index, pixels) {
  const raw = join(dir, `outside-${index}.raw`);
  writeFileSync(raw, pixels);
  execFileSync(VEK, ["put", file, String(index), raw, "--format", "raw", "--grow"], {
    stdio: "pipe",
  });
}

/** The RGBA of pixel (x, y) of entry `index`'s thumbnail. */
const thumbPixel = (page, index, x, y) =>
  page.evaluate(
    ([index, x, y]) =>
      Array.from(
        document.querySelector(`#entry-${index} canvas`).getContext("2d").getImageData(x, y, 1, 1)
          .data,
      ),
    [index, x, y],
  );

async function openEntry(page, index) {
  await page.click(`#entry-${index}`);
  await page.waitForFunction(
    (i) => document.getElementById("entry-title").textContent === `entry ${i}`,
    index,
  );
}

/** Saves with Ctrl+S and gives the server's answer to the PUT. */
async function saveAndAnswer(page) {
  const answer = page.waitForResponse((r) => r.request().method() === "PUT");
  await page.keyboard.press("Control+s");
  const response = await answer;
  return { status: response.status(), body: await response.json() };
}

/** Drops a file of `bytes` named `name` on the element at `selector`, as a drag from outside. */
export async function dropFile(page, selector, name, bytes) {
  await page.evaluate(
    ([selector, name, data]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], name));
      document
        .querySelector(selector)
        .dispatchEvent(
          new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }),
        );
    },
    [selector, name, Array.from(bytes)],
  );
}

const messageText = (page) => page.locator("#messages .message-text").textContent();

/** Clears the message line, does `action`, and gives the message it brings. */
async function messageAfter(page, action) {
  await page.evaluate(() => document.getElementById("messages").replaceChildren());
  await action();
  await page.waitForSelector("#messages .message-text");
  return messageText(page);
}

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(file, vekFile(W, H, pictures, layout));
  writeFileSync(join(dir, "given.pal"), given);
  writeFileSync(join(dir, "test.gpl"), gimpText);
  server = await startServer(VEK, [file, "--palette", join(dir, "given.pal")]);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  rmSync(dir, { recursive: true, force: true });
});

describe("the page of vek serve", () => {
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openPage(browser, server.url, { width: 1280, height: 720 }));
  });
  after(() => page.close());

  test("shows the grid of entries with their index and state, drawn with the given palette", async () => {
    await page.waitForSelector("#entry-0:not(.loading)");
    await shot(page, "grid");
    assert.equal(await page.locator("#entry-3 .cell-index").textContent(), "3");
    assert.equal(await page.locator("#entry-3 .cell-state").textContent(), "ok");
    assert.ok(
      (await page.locator(".cell").count()) < ENTRIES,
      "only the rows on screen have cells",
    );
    const size = await page.evaluate(() => [
      document.documentElement.scrollWidth,
      document.documentElement.scrollHeight,
    ]);
    assert.deepEqual(size, [1280, 720], "the page fits the window: only the grid scrolls");
    // Entry 3's frame is index 4 at (margin, margin): the given palette's colour 4.
    const margin = Math.floor(H / 6);
    assert.equal(pictures[3][margin * W + margin], 4);
    assert.deepEqual(await thumbPixel(page, 3, margin, margin), [4, 251, 28, 255]);
    assert.deepEqual(await thumbPixel(page, 3, 0, 0), [0, 0, 0, 0], "blank is transparent");
  });

  test("gives each entry its state as the listing words it, and opens a broken one blank", async () => {
    const listing = await page.evaluate(async () => (
      await fetch("/api/file", {
        headers: { Authorization: `Bearer ${sessionStorage.getItem("vek-token")}` },
      })
    ).json());
    await page.focus("#grid");
    await page.keyboard.press("End");
    // Loading until its pixels and its item (read in a piece of the listing) have come.
    await page.waitForSelector(`#entry-${BROKEN}:not(.loading)`);
    for (const [index, words] of [
      [36, /^ok, shares offset with 38$/],
      [NOT_CANONICAL, /^ok, not canonical$/],
      [SHARING, /^ok, shares offset with 36$/],
      [BROKEN, /^broken: row 0: /],
    ]) {
      const state = await page.locator(`#entry-${index} .cell-state`).textContent();
      assert.equal(state, listing.entries[index].state);
      assert.match(state, words);
    }
    assert.equal(await page.getAttribute(`#entry-${BROKEN}`, "class"), "cell state-broken");
    await shot(page, "states");
    const shown = await messageAfter(page, () => page.keyboard.press("Enter"));
    const refusal = await page.evaluate(
      async (n) => (
          await fetch(`/api/entries/${n}/indices`, {
            headers: { Authorization: `Bearer ${sessionStorage.getItem("vek-token")}` },
          })
        ).json(),
      BROKEN,
    );
    assert.equal(shown, `${refusal.error}; it is shown blank, and a save replaces it`);
    assert.equal(await page.locator("#entry-title").textContent(), `entry ${BROKEN}`);
    await page.focus("#grid");
    await page.keyboard.press("Home");
    await page.waitForSelector("#entry-0:not(.loading)");
  });

  test("redraws the grid with another palette without fetching entries again", async () => {
    const margin = Math.floor(H / 6);
    let fetched = 0;
    const count = (request) => request.url().includes("/indices") && fetched++;
    page.on("request", count);
    await page.selectOption("#palette", "grey");
    assert.deepEqual(await thumbPixel(page, 3, margin, margin), [4, 4, 4, 255]);
    await page.setInputFiles("#palette-file", join(dir, "test.gpl"));
    await page.waitForFunction(() => document.getElementById("palette").value.startsWith("disk:"));
    assert.deepEqual(await thumbPixel(page, 3, margin, margin), [251, 4, 128, 255]);
    await shot(page, "palette-from-disk");
    page.off("request", count);
    assert.equal(fetched, 0);
    await page.selectOption("#palette", "given");
  });

  test("a palette file that is not one is refused in vek's words", async () => {
    writeFileSync(join(dir, "bad.pal"), "JASC-PAL\n0100\n300\n");
    assert.equal(
      await messageAfter(page, () => page.setInputFiles("#palette-file", join(dir, "bad.pal"))),
      'bad.pal: line 3: expected the number of colours, from 1 to 256, found "300"',
    );
  });

  test("draws pixels in one entry and saves them: grab_vek gives exactly the edited picture", async () => {
    await openEntry(page, 2);
    await page.waitForFunction(() => Number(document.getElementById("zoom").value) >= 8);
    await page.fill("#pen-index", "9");
    const expected = pictures[2].slice();
    // Inside the frame, so that the picture keeps its encoded length and fits its room.
    for (const [x, y] of [
      [10, 10],
      [11, 10],
      [12, 11],
      [20, 15],
    ]) {
      await clickPixel(page, x, y);
      expected[y * W + x] = 9;
    }
    // The eyedropper takes index 9 back from a drawn pixel after the pen changed.
    await page.fill("#pen-index", "3");
    await page.click("[data-tool=picker]");
    await clickPixel(page, 10, 10);
    assert.equal(await page.inputValue("#pen-index"), "9");
    // A flood fill, undone, redone and undone again.
    await page.fill("#pen-index", "200");
    await page.click("[data-tool=fill]");
    await clickPixel(page, 10, 12);
    assert.equal(await page.locator("#pixel-info").textContent(), "x 10, y 12: index 200, #c83778");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+Shift+z");
    await page.keyboard.press("Control+z");
    await shot(page, "entry-edited");
    const answer = await saveAndAnswer(page);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    await page.waitForFunction(
      () => document.querySelector("#messages .message-text")?.textContent === "saved entry 2",
    );
    await shot(page, "entry-saved");
    assert.deepEqual(grab(2), expected);
  });

  test("a save that does not fit its room says so in the page's words, and grow saves it", async () => {
    const before = readFileSync(file);
    // Every entry of this file fills its room exactly: growing is on until it is turned off.
    assert.equal(await page.isChecked("#grow"), true);
    await page.uncheck("#grow");
    await openEntry(page, 6);
    await page.fill("#pen-index", "7");
    await page.click("[data-tool=pencil]");
    // The corner is blank: drawing there lengthens the first row's record.
    await clickPixel(page, 0, 0);
    const answer = await saveAndAnswer(page);
    assert.equal(answer.status, 409);
    assert.equal(answer.body.can_grow, true);
    const [, needs, has] = /needs (\d+) bytes and has (\d+)/.exec(answer.body.error);
    await page.waitForSelector("#messages .message-error");
    assert.equal(
      await messageText(page),
      `entry 6 does not fit in its place (it needs ${needs} bytes and has ${has}); ` +
        "with “grow entries when they need room” on, Save moves it to the end of the file",
    );
    assert.doesNotMatch(await messageText(page), /--grow/);
    await shot(page, "refused-no-room");
    assert.deepEqual(readFileSync(file), before, "the file is unchanged");
    await page.click("#messages button:has-text('Turn on')");
    assert.equal(await page.isChecked("#grow"), true);
    await page.waitForFunction(() =>
      document.querySelector("#messages .message-text")?.textContent?.startsWith("saved entry 6"),
    );
    const expected = pictures[6].slice();
    expected[0] = 7;
    assert.deepEqual(grab(6), expected);
  });

  test("a change by vek put from outside shows up in the grid", async () => {
    const theirs = pictures[8].map((v) => (v ? 250 : 0));
    putFromOutside(8, theirs);
    const margin = Math.floor(H / 6);
    await page.waitForFunction(
      ([m]) => {
        const canvas = document.querySelector("#entry-8 canvas");
        return canvas && canvas.getContext("2d").getImageData(m, m, 1, 1).data[0] === 250;
      },
      [margin],
      { timeout: 15000 },
    );
    await shot(page, "changed-from-outside");
  });

  test("a stale save is refused with 412, says so and shows the new picture", async () => {
    await openEntry(page, 5);
    await page.fill("#pen-index", "1");
    await page.click("[data-tool=pencil]");
    await clickPixel(page, 12, 12);
    const theirs = pictures[5].map((v) => (v ? 77 : 0));
    putFromOutside(5, theirs);
    const answer = await saveAndAnswer(page);
    assert.equal(answer.status, 412);
    await page.waitForSelector("#messages .message-conflict canvas");
    assert.match(answer.body.error, /entry 5 was changed by another program$/);
    assert.equal(
      await messageText(page),
      "entry 5 was changed by another program since you opened it",
    );
    await shot(page, "refused-stale");
    assert.deepEqual(grab(5), theirs, "the other program's picture stays");
    const shown = await page.evaluate(() => {
      const canvas = document.querySelector("#messages canvas");
      return Array.from(canvas.getContext("2d").getImageData(12, 12, 1, 1).data);
    });
    assert.deepEqual(shown, [77, 178, (7 * 77) % 256, 255], "the new picture, with the palette");
    await page.click("#messages button:has-text('Take theirs')");
  });

  test("a PNG dropped on an entry opens in it as a change: undone by Undo, written only by Save", async () => {
    const png = join(dir, "png");
    const palette = join(dir, "given.pal");
    execFileSync(VEK, ["export", file, png, "--entries", "1", "--palette", palette], {
      stdio: "pipe",
    });
    const bytes = readFileSync(join(png, "00001.png"));
    const before = readFileSync(file);
    const old = grab(11);
    let puts = 0;
    const count = (request) => request.method() === "PUT" && puts++;
    page.on("request", count);
    await dropFile(page, "#entry-11 canvas", "one.png", bytes);
    await page.waitForFunction(() =>
      document.querySelector("#messages .message-text")?.textContent?.startsWith("entry 11 shows"),
    );
    assert.equal(
      await messageText(page),
      "entry 11 shows one.png, not saved: Save keeps it, Undo takes it back",
    );
    assert.equal(await page.locator("#entry-title").textContent(), "entry 11 (changed)");
    assert.equal(await page.getAttribute("#entry-11", "class"), "cell state-ok unsaved");
    await shot(page, "dropped-unsaved");
    assert.equal(puts, 0, "a drop sends nothing");
    assert.deepEqual(readFileSync(file), before, "the file is unchanged by a drop");
    await page.click("#undo");
    assert.equal(await page.locator("#entry-title").textContent(), "entry 11");
    assert.equal(await page.isDisabled("#save"), true);
    await page.click("#redo");
    assert.equal(await page.locator("#entry-title").textContent(), "entry 11 (changed)");
    assert.deepEqual(grab(11), old);
    const answer = await saveAndAnswer(page);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    page.off("request", count);
    assert.deepEqual(grab(11), grab(1));
    assert.equal(await page.getAttribute("#entry-11", "class"), "cell state-ok");
  });

  test("downloads an entry and the sheet as PNG", async () => {
    await openEntry(page, 1);
    const download = async (link) => {
      const [got] = await Promise.all([page.waitForEvent("download"), page.click(link)]);
      const bytes = new Uint8Array(readFileSync(await got.path()));
      return { name: got.suggestedFilename(), bytes, chunks: pngChunks(bytes) };
    };
    // Drawn by the server with the given palette: an indexed PNG with its colours.
    const entry = await download("#entry-download");
    assert.equal(entry.name, "entry-1.png");
    assert.deepEqual(
      Array.from(entry.chunks.find((c) => c.type === "PLTE").data),
      Array.from(given),
    );
    const sheet = await download("#sheet-download");
    assert.equal(sheet.chunks[0].type, "IHDR");
    // With a palette opened from disk the page draws the entry itself, as RGBA.
    await page.selectOption("#palette", { label: "test.gpl (opened)" });
    const drawn = await download("#entry-download");
    const header = Buffer.from(drawn.chunks[0].data);
    assert.deepEqual([header.readUInt32BE(0), header.readUInt32BE(4), header[9]], [W, H, 6]);
    await page.selectOption("#palette", "given");
  });

  test("works with the keyboard alone: choose an entry, open it, draw, undo", async () => {
    await page.focus("#grid");
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    const columns = await page.evaluate(() => {
      const top = document.getElementById("entry-0").getBoundingClientRect().top;
      return [...document.querySelectorAll(".cell")].filter(
        (c) => c.getBoundingClientRect().top === top,
      ).length;
    });
    const chosen = 1 + columns;
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      (i) => document.getElementById("entry-title").textContent === `entry ${i}`,
      chosen,
    );
    assert.equal(await page.evaluate(() => document.activeElement.id), "view-scroller");
    await page.keyboard.press("b");
    for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowRight");
    for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Space");
    const pen = Number(await page.inputValue("#pen-index"));
    assert.match(
      await page.locator("#pixel-info").textContent(),
      new RegExp(`^x 10, y 10: index ${pen}, `),
    );
    assert.equal(await page.locator("#entry-title").textContent(), `entry ${chosen} (changed)`);
    await shot(page, "keyboard");
    // Another entry is not opened over changes not saved unless the user says so.
    await page.click("#entry-0");
    await page.waitForSelector("#question[open]");
    assert.equal(
      await page.locator("#question-title").textContent(),
      `Entry ${chosen} has changes that are not saved`,
    );
    await page.keyboard.press("Enter");
    await page.waitForSelector("#question", { state: "hidden" });
    assert.equal(await page.locator("#entry-title").textContent(), `entry ${chosen} (changed)`);
    assert.equal(await page.evaluate(() => document.activeElement.id), "view-scroller");
    await page.keyboard.press("e");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Space");
    assert.equal(await page.locator("#pixel-info").textContent(), "x 9, y 10: index 0, blank");
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+z");
    assert.equal(await page.locator("#entry-title").textContent(), `entry ${chosen}`);
  });

  test("used no inline script or style the server's policy would block", () => {
    assert.deepEqual(problems, []);
  });
});

describe("the page on a phone-sized window", () => {
  test("fits its width and shows the grid and the entry", async () => {
    const { page, problems } = await openPage(
      browser,
      server.url,
      { width: 390, height: 844 },
      { mobile: true },
    );
    await page.waitForSelector("#entry-0:not(.loading)");
    await openEntry(page, 0);
    const overflow = await page.evaluate(
      () => document.documentElement.scrollWidth - window.innerWidth,
    );
    assert.ok(overflow <= 0, `wider than the window by ${overflow} px`);
    await shot(page, "phone");
    await page.locator("#view-scroller").scrollIntoViewIfNeeded();
    await shot(page, "phone-entry");
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe("the page of vek serve --read-only", () => {
  test("has no editing, and the server refuses a change with its message", async () => {
    const readOnly = await startServer(VEK, [file, "--read-only"]);
    try {
      const { page } = await openPage(browser, readOnly.url, { width: 1280, height: 720 });
      await page.waitForSelector("#entry-0:not(.loading)");
      await openEntry(page, 0);
      assert.equal(await page.isVisible("#save"), false);
      assert.equal(await page.isVisible("[data-tool=pencil]"), false);
      assert.equal(await page.isVisible("#read-only-note"), true);
      await shot(page, "read-only");
      const before = readFileSync(file);
      const why =
        `${file} is open read-only here, so this change is not made; to edit it, stop the ` +
        `server and start \`vek serve ${file}\` without --read-only`;
      assert.equal(await messageAfter(page, () => page.keyboard.press("Control+s")), why);
      // Drawing is refused by the editor, which says why beside the picture.
      await clickPixel(page, 3, 3);
      await page.waitForSelector("#editor-note:not([hidden])");
      assert.match(await page.locator("#editor-note").textContent(), /read-only/);
      await shot(page, "read-only-why");
      const answer = await page.evaluate(async () => {
        const response = await fetch("/api/entries/0", {
          method: "PUT",
          headers: {
            Authorization: `Bearer ${sessionStorage.getItem("vek-token")}`,
            "If-Match": '"x"',
            "Content-Type": "application/octet-stream",
          },
          body: new Uint8Array(48 * 30),
        });
        return { status: response.status, body: await response.json() };
      });
      assert.equal(answer.status, 403);
      assert.equal(answer.body.error, `${file}: read-only: vek serve --read-only saves nothing`);
      assert.deepEqual(readFileSync(file), before);
      await page.close();
    } finally {
      await readOnly.stop();
    }
  });
});
