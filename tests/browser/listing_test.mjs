// The grid of a file of 65535 entries in headless Chromium reads the listing in pieces: the
// file's facts, then the items of the entries it shows, never the whole listing; a change by
// vek put is shown reading only what is on screen again, and the last entries are there at
// the end of the grid. A screenshot of each step is kept in VEK_ARTIFACTS (named listing-*).
//   VEK=... VEK_ARTIFACTS=... VEK_NODE_MODULES=... node --test listing_test.mjs

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { launchBrowser, openPage, startServer } from "./harness.mjs";
import { vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const ARTIFACTS = process.env.VEK_ARTIFACTS ?? join(tmpdir(), "vek-page-shots");
const W = 8;
const H = 8;
const ENTRIES = 65535;
// The page reads items in pieces of this many (web/listing.js) for entries this small.
const PIECE = 256;
const VIEWPORT = { width: 1280, height: 720 };
// Far less than the whole listing (about 10 MB here), far more than a screen's pieces take.
const LISTING_BYTES_MOST = 400 * 1024;

const dir = mkdtempSync(join(tmpdir(), "vek-listing-"));
const file = join(dir, "many.vek");
const paletteFile = join(dir, "given.pal");
// Entry i is all colour 1 + i mod 251: neighbours differ, and no entry is blank.
const colourOf = (index) => 1 + (index % 251);
const picture = (value) => new Uint8Array(W * H).fill(value);

let browser;
let server;
let shots = 0;

async function shot(page, name) {
  shots += 1;
  await page.screenshot({
    path: join(ARTIFACTS, `listing-${String(shots).padStart(2, "0")}-${name}.png`),
  });
}

/** The red of entry `index`'s thumbnail's first pixel: the given palette's red is the index. */
const thumbRed = (page, index) =>
  page.evaluate((n) => {
    const canvas = document.querySelector(`#entry-${n}:not(.loading) canvas`);
    return canvas ? canvas.getContext("2d").getImageData(0, 0, 1, 1).data[0] : null;
  }, index);

/** Collects the page's answers from the listing's routes: [{path, query, bytes}]. */
function listingReads(page) {
  const reads = [];
  page.on("response", async (response) => {
    const url = new URL(response.url());
    if (!["/api/file", "/api/summary", "/api/entries"].includes(url.pathname)) return;
    const body = await response.body().catch(() => Buffer.alloc(0));
    reads.push({ path: url.pathname, query: url.searchParams, bytes: body.length });
  });
  return reads;
}

function checkPieces(reads) {
  assert.ok(reads.length > 0, "the listing was read");
  assert.deepEqual(
    reads.filter((r) => r.path === "/api/file"),
    [],
    "the whole listing is never read",
  );
  for (const read of reads.filter((r) => r.path === "/api/entries")) {
    const first = Number(read.query.get("first"));
    const count = Number(read.query.get("count"));
    assert.equal(first % PIECE, 0, `a piece starts at a multiple of ${PIECE}`);
    assert.ok(count >= 1 && count <= PIECE, `a piece of ${count} entries`);
  }
  const bytes = reads.reduce((sum, r) => sum + r.bytes, 0);
  assert.ok(bytes < LISTING_BYTES_MOST, `the listing read took ${bytes} bytes`);
}

describe("the listing of 65535 entries, in pieces", () => {
  let page;
  let reads;

  before(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    const pictures = Array.from({ length: ENTRIES }, (_, i) => picture(colourOf(i)));
    writeFileSync(file, vekFile(W, H, pictures));
    const given = new Uint8Array(768);
    for (let i = 0; i < 256; i++) given.set([i, 255 - i, (7 * i) % 256], 3 * i);
    writeFileSync(paletteFile, given);
    server = await startServer(VEK, [file, "--palette", paletteFile]);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the first screen reads the file's facts and the pieces it shows", async () => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    page = await context.newPage();
    reads = listingReads(page);
    await page.goto(server.url);
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    await page.waitForSelector("#entry-0:not(.loading)");
    assert.equal(await page.locator("#entry-0 .cell-state").textContent(), "ok");
    assert.equal(await thumbRed(page, 0), colourOf(0));
    assert.equal(await thumbRed(page, 5), colourOf(5));
    checkPieces(reads);
    assert.equal(reads.filter((r) => r.path === "/api/summary").length, 1);
    await shot(page, "first-screen");
  });

  test("a change by vek put is shown, reading again only the pieces on screen", async () => {
    reads.length = 0;
    const raw = join(dir, "theirs.raw");
    writeFileSync(raw, picture(200));
    execFileSync(VEK, ["put", file, "2", raw, "--format", "raw", "--grow"], { stdio: "pipe" });
    // Bounded: the page looks at the version every 100 ms.
    await page.waitForFunction(
      () => {
        const canvas = document.querySelector("#entry-2:not(.loading) canvas");
        return canvas?.getContext("2d").getImageData(0, 0, 1, 1).data[0] === 200;
      },
      null,
      { timeout: 15000 },
    );
    assert.equal(await thumbRed(page, 3), colourOf(3), "its neighbour is as it was");
    checkPieces(reads);
    assert.ok(
      reads.some((r) => r.path === "/api/entries" && r.query.get("first") === "0"),
      "the piece on screen was read again",
    );
    await shot(page, "changed-by-put");
  });

  test("the end of the grid shows the last entries", async () => {
    reads.length = 0;
    await page.focus("#grid");
    await page.keyboard.press("End");
    const last = ENTRIES - 1;
    await page.waitForSelector(`#entry-${last}:not(.loading)`, { timeout: 15000 });
    assert.equal(await page.locator(`#entry-${last} .cell-state`).textContent(), "ok");
    assert.equal(await thumbRed(page, last), colourOf(last));
    assert.equal(await thumbRed(page, last - 1), colourOf(last - 1));
    checkPieces(reads);
    const lastPiece = Math.floor(last / PIECE) * PIECE;
    assert.ok(
      reads.some(
        (r) =>
          r.path === "/api/entries" &&
          r.query.get("first") === String(lastPiece) &&
          r.query.get("count") === String(ENTRIES - lastPiece),
      ),
      "the last piece, cut at the last entry, was read",
    );
    await shot(page, "last-entries");
  });
});
