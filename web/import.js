// A picture dropped or chosen, read in the page into an entry's indices: a grey PNG by its
// values, as `vek put` takes one; any other with the palette the page shows, each colour to
// its index (a colour several indices have keeps the index the pixel has now, else the
// lowest), transparent pixels to blank. Nothing is sent: the editor
// takes the indices as a change to undo or to save. Every refusal names the file dropped,
// says what is wrong and what to do.

// The first bytes of the pictures people drop that are not PNG.
const OTHER_KINDS = [
  { bytes: [0xff, 0xd8, 0xff], kind: "a JPEG picture" },
  { bytes: [0x47, 0x49, 0x46, 0x38], kind: "a GIF picture" },
  { bytes: [0x42, 0x4d], kind: "a BMP picture" },
  { bytes: [0x52, 0x49, 0x46, 0x46], kind: "a WebP picture" },
];
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const startsWith = (bytes, signature) => signature.every((b, i) => bytes[i] === b);

/**
 * {pixels: Uint8Array} of the picture in `file` (a File), or {error}. `rgb` is the palette's
 * 768 bytes, `size` {width, height} the entries', `current` the entry's pixels now.
 */
export async function pixelsFromPicture(file, rgb, size, current) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const wanted = `a PNG of ${size.width} × ${size.height} in the palette shown`;
  if (!startsWith(bytes, PNG_SIGNATURE)) {
    const other = OTHER_KINDS.find((o) => startsWith(bytes, o.bytes));
    return {
      error: other
        ? `${file.name} is ${other.kind}; an entry takes a PNG: save it as ${wanted} and drop that`
        : `${file.name} is not a PNG picture; drop ${wanted}`,
    };
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }), {
      premultiplyAlpha: "none",
      colorSpaceConversion: "none",
    });
  } catch {
    return { error: `${file.name} cannot be read as a PNG picture; drop ${wanted}` };
  }
  if (bitmap.width !== size.width || bitmap.height !== size.height) {
    return {
      error:
        `${file.name} is ${bitmap.width} × ${bitmap.height}, and the entries are ` +
        `${size.width} × ${size.height}; drop ${wanted}`,
    };
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d", { colorSpace: "srgb" });
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const depth = greyDepth(bytes);
  if (depth) return { pixels: greyValues(data, depth) };
  return mapColours(data, rgb, size, current, file.name);
}

/** The bit depth of a grey PNG without alpha (colour type 0), or 0 for any other. */
function greyDepth(bytes) {
  // IHDR comes first: its depth and colour type follow the width and height.
  const ihdr = String.fromCharCode(...bytes.subarray(12, 16)) === "IHDR";
  return ihdr && bytes[25] === 0 ? bytes[24] : 0;
}

/** A grey picture's values, which the decoder spread over 0-255, back at their depth. */
function greyValues(data, depth) {
  const top = depth >= 8 ? 255 : (1 << depth) - 1;
  const pixels = new Uint8Array(data.length / 4);
  for (let i = 0; i < pixels.length; i++) pixels[i] = Math.round((data[4 * i] * top) / 255);
  return pixels;
}

function mapColours(data, rgb, size, current, name) {
  const key = (r, g, b) => (r << 16) | (g << 8) | b;
  // Index 0 is blank: a colour is looked for among 1–255.
  const indices = new Map();
  for (let i = 1; i < 256; i++) {
    const k = key(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    if (!indices.has(k)) indices.set(k, []);
    indices.get(k).push(i);
  }
  // An opaque pixel of index 0's colour, which no other index has, is blank too.
  const blank = key(rgb[0], rgb[1], rgb[2]);
  if (!indices.has(blank)) indices.set(blank, [0]);
  const pixels = new Uint8Array(size.width * size.height);
  for (let i = 0; i < pixels.length; i++) {
    if (data[4 * i + 3] === 0) continue;
    const k = key(data[4 * i], data[4 * i + 1], data[4 * i + 2]);
    const found = indices.get(k);
    if (!found) {
      const x = i % size.width;
      const y = Math.floor(i / size.width);
      const colour = `#${k.toString(16).padStart(6, "0")}`;
      return {
        error:
          `${name}: pixel (${x}, ${y}) is ${colour}, which the palette shown does not have; ` +
          "choose the palette it was drawn with, or draw it again in this one's colours",
      };
    }
    pixels[i] = found.length > 1 && found.includes(current?.[i]) ? current[i] : found[0];
  }
  return { pixels };
}
