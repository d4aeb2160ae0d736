// Palettes: 256 colours as 768 RGB bytes, read from the files vek reads (JASC-PAL, GIMP .gpl,
// 768 raw bytes, an indexed PNG), and turned into the lookup table thumbnails are drawn with.
// The messages are the ones `vek --palette` gives for the same file.

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** A palette read from a file: {rgb: Uint8Array(768)} or {error: "message"}. */
export function parsePalette(bytes, name) {
  if (startsWith(bytes, "JASC-PAL")) return parseJasc(bytes, name);
  if (startsWith(bytes, "GIMP Palette")) return parseGimp(bytes, name);
  if (PNG_SIGNATURE.every((b, i) => bytes[i] === b)) return parsePngPalette(bytes, name);
  if (bytes.length === 768) return { rgb: rawPalette(bytes) };
  return {
    error:
      `${name}: not a palette: expected a JASC-PAL file, a GIMP palette, an indexed PNG or 768 ` +
      `bytes of RGB triples; it holds ${bytes.length} bytes`,
  };
}

/** The colour of each byte value as little-endian RGBA words, blank (0) transparent. */
export function lookupTable(rgb) {
  const table = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    const alpha = i === 0 ? 0 : 0xff;
    table[i] = ((alpha << 24) | (rgb[3 * i + 2] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i]) >>> 0;
  }
  return table;
}

/** "#rrggbb" of byte value `index`. */
export function hexColour(rgb, index) {
  const hex = (v) => v.toString(16).padStart(2, "0");
  return `#${hex(rgb[3 * index])}${hex(rgb[3 * index + 1])}${hex(rgb[3 * index + 2])}`;
}

/** The grey palette: byte i is grey level i. */
export function greyPalette() {
  const rgb = new Uint8Array(768);
  for (let i = 0; i < 768; i++) rgb[i] = Math.floor(i / 3);
  return rgb;
}

function startsWith(bytes, text) {
  if (bytes.length < text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

// 6-bit VGA DAC values when none is above 63, widened as vek widens them.
function rawPalette(bytes) {
  const sixBit = bytes.every((v) => v <= 63);
  return Uint8Array.from(bytes, (v) => (sixBit ? Math.floor((v * 255 + 31) / 63) : v));
}

// Lines without their ends and surrounding blanks, as vek splits a text palette.
function linesOf(bytes) {
  const text = new TextDecoder("latin1").decode(bytes);
  const lines = text.split("\n").map((line) => line.replace(/^[ \t\r\v\f]+|[ \t\r\v\f]+$/g, ""));
  if (text.endsWith("\n")) lines.pop();
  return lines;
}

function quoted(line) {
  const shown = [...line.slice(0, 40)].map((c) => (c >= " " && c <= "~" ? c : "?")).join("");
  return `"${shown}${line.length > 40 ? "..." : ""}"`;
}

const atLine = (name, index) => `${name}: line ${index + 1}: `;
const decimal = (word) => (/^[0-9]+$/.test(word) ? Number(word) : null);

// "r g b" at the front of a line: {colour, rest} or {error}.
function colourAtFront(line, where, expected) {
  let rest = line;
  const colour = [];
  for (let i = 0; i < 3; i++) {
    const match = /^[ \t\r\v\f]*([^ \t\r\v\f]*)/.exec(rest);
    rest = rest.slice(match[0].length);
    const value = decimal(match[1]);
    if (value === null) return { error: `${where}expected ${expected}, found ${quoted(line)}` };
    if (value > 255) {
      return { error: `${where}${match[1]} is out of range: colour values go from 0 to 255` };
    }
    colour.push(value);
  }
  return { colour, rest };
}

function parseJasc(bytes, name) {
  const lines = linesOf(bytes);
  if (lines[0] !== "JASC-PAL") {
    return { error: `${atLine(name, 0)}expected "JASC-PAL", found ${quoted(lines[0] ?? "")}` };
  }
  if (lines[1] !== "0100") {
    return {
      error: `${atLine(name, 1)}expected the version "0100", found ${quoted(lines[1] ?? "")}`,
    };
  }
  const count = lines.length < 3 ? null : decimal(lines[2]);
  if (count === null || count < 1 || count > 256) {
    return {
      error:
        `${atLine(name, 2)}expected the number of colours, from 1 to 256, found ` +
        quoted(lines[2] ?? ""),
    };
  }
  const rgb = new Uint8Array(768);
  const expected = 'a colour "red green blue"';
  for (let i = 0; i < count; i++) {
    const index = 3 + i;
    if (index >= lines.length)
      return { error: `${name}: holds ${i} colours; its header says ${count}` };
    const got = colourAtFront(lines[index], atLine(name, index), expected);
    if (got.error) return got;
    if (got.rest.trim() !== "") {
      return { error: `${atLine(name, index)}expected ${expected}, found ${quoted(lines[index])}` };
    }
    rgb.set(got.colour, 3 * i);
  }
  for (let index = 3 + count; index < lines.length; index++) {
    if (lines[index] !== "") {
      return { error: `${atLine(name, index)}more colours than the ${count} its header says` };
    }
  }
  return { rgb };
}

function parseGimp(bytes, name) {
  const lines = linesOf(bytes);
  if (lines[0] !== "GIMP Palette") {
    return { error: `${atLine(name, 0)}expected "GIMP Palette", found ${quoted(lines[0] ?? "")}` };
  }
  const rgb = new Uint8Array(768);
  let count = 0;
  for (let index = 1; index < lines.length; index++) {
    const line = lines[index];
    if (line === "" || line.startsWith("#")) continue;
    if (count === 0 && (line.startsWith("Name:") || line.startsWith("Columns:"))) continue;
    if (count === 256) return { error: `${atLine(name, index)}more than 256 colours` };
    // The rest of the line, after the three numbers, is the colour's name.
    const got = colourAtFront(line, atLine(name, index), 'a colour "red green blue [name]"');
    if (got.error) return got;
    rgb.set(got.colour, 3 * count++);
  }
  if (count === 0) return { error: `${name}: holds no colours` };
  return { rgb };
}

const COLOUR_TYPE_NAMES = { 0: "grey", 4: "grey with alpha", 2: "RGB", 6: "RGBA" };

/** The chunks of a PNG up to its pixels: [{type, data}], or null when cut short. */
export function pngChunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (at + 12 + length > bytes.length) return null;
    chunks.push({ type, data: bytes.subarray(at + 8, at + 8 + length) });
    if (type === "IDAT" || type === "IEND") return chunks;
    at += 12 + length;
  }
  return null;
}

// PLTE is stored uncompressed, so an indexed PNG's palette needs no decoder.
function parsePngPalette(bytes, name) {
  const chunks = pngChunks(bytes);
  const header = chunks?.[0];
  if (!header || header.type !== "IHDR" || header.data.length !== 13) {
    return { error: `${name}: not a readable PNG: its header is damaged or cut short` };
  }
  const colourType = header.data[9];
  if (colourType !== 3) {
    return {
      error:
        `${name}: a PNG palette must be a palette-indexed image; this one is ` +
        (COLOUR_TYPE_NAMES[colourType] ?? "of an unknown colour type"),
    };
  }
  const plte = chunks.find((chunk) => chunk.type === "PLTE");
  if (!plte || plte.data.length < 3) return { error: `${name}: the PNG has no PLTE chunk` };
  const rgb = new Uint8Array(768);
  rgb.set(plte.data.subarray(0, Math.min(768, plte.data.length - (plte.data.length % 3))));
  return { rgb };
}
