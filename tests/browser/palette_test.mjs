// The page reads palette files as vek reads them: for each file, the page's parsePalette gives
// the colours `vek export --palette` writes into its PNG's PLTE, or the message vek prints.
//   VEK=... node --test palette_test.mjs

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import { parsePalette, pngChunks } from "../../web/palette.js";
import { vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const dir = mkdtempSync(join(tmpdir(), "vek-palette-"));
after(() => rmSync(dir, { recursive: true, force: true }));

// One entry of 16 × 16 holding every index, so that the export's PLTE has all 256 colours.
const all = Uint8Array.from({ length: 256 }, (_, i) => i);
writeFileSync(join(dir, "all.vek"), vekFile(16, 16, [all]));

const lines = (...rows) => Buffer.from(rows.join("\n") + "\n", "latin1");
const triples = (f) =>
  Buffer.from(Array.from({ length: 768 }, (_, k) => f(Math.floor(k / 3), k % 3)));

// An indexed PNG to be a palette: vek's own export with a palette of its own.
writeFileSync(
  join(dir, "made.pal"),
  triples((i, c) => [i, (3 * i) % 256, 255 - i][c]),
);
execFileSync(VEK, ["export", "all.vek", "made", "--palette", "made.pal"], { cwd: dir });
const indexedPng = readFileSync(join(dir, "made", "00000.png"));
// A colour PNG, which is no palette: ImageMagick's.
execFileSync("/usr/bin/convert", ["-size", "2x2", "xc:red", "PNG24:" + join(dir, "rgb.png")]);
const rgbPng = readFileSync(join(dir, "rgb.png"));

const cases = [
  ["three.pal", lines("JASC-PAL", "0100", "3", "255 0 0", "0 255 0", "0 0 255")],
  ["crlf.pal", Buffer.from("JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n4 5 6\r\n", "latin1")],
  ["named.gpl", lines("GIMP Palette", "Name: x", "Columns: 4", "# c", "10 20 30 dark", "40 50 60")],
  ["eight.raw", triples((i, c) => (7 * i + c) % 256)],
  ["six.raw", triples((i, c) => (i + c) % 64)],
  ["indexed.png", indexedPng],
  ["version.pal", lines("JASC-PAL", "0101", "1", "0 0 0")],
  ["count.pal", lines("JASC-PAL", "0100", "300")],
  ["short.pal", lines("JASC-PAL", "0100", "3", "1 2 3")],
  ["long.pal", lines("JASC-PAL", "0100", "1", "1 2 3", "4 5 6")],
  ["range.pal", lines("JASC-PAL", "0100", "1", "1 256 3")],
  ["word.gpl", lines("GIMP Palette", "1 2 x")],
  ["empty.gpl", lines("GIMP Palette", "Name: nothing")],
  ["odd.raw", Buffer.alloc(767)],
  ["rgb.png", rgbPng],
];

describe("palette files read in the page", () => {
  for (const [name, bytes] of cases) {
    test(name, () => {
      writeFileSync(join(dir, name), bytes);
      const parsed = parsePalette(new Uint8Array(bytes), name);
      const out = join(dir, `out-${name}`);
      const run = spawnSync(VEK, ["export", "all.vek", out, "--palette", name], { cwd: dir });
      if (run.status === 0) {
        assert.equal(parsed.error, undefined);
        const plte = pngChunks(new Uint8Array(readFileSync(join(out, "00000.png")))).find(
          (chunk) => chunk.type === "PLTE",
        );
        assert.deepEqual(Array.from(parsed.rgb), Array.from(plte.data));
      } else {
        assert.equal(`vek: ${parsed.error}\n`, run.stderr.toString());
      }
    });
  }
});
