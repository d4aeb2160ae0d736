// A colour PNG mapped to the indices of a palette the user opened in the page, which the
// server does not know: each colour to its lowest index, transparent pixels to blank, in the
// words `vek put --palette` uses when a colour is missing.

/** {pixels: Uint8Array} of the PNG in `blob`, or {error}. */
export async function pixelsFromPng(blob, name, rgb, file) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(blob, {
      premultiplyAlpha: "none",
      colorSpaceConversion: "none",
    });
  } catch {
    return { error: `${name}: not a PNG image that can be read` };
  }
  if (bitmap.width !== file.width || bitmap.height !== file.height) {
    return {
      error:
        `${name} is ${bitmap.width} x ${bitmap.height}; the entries of ${file.file} are ` +
        `${file.width} x ${file.height}`,
    };
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d", { colorSpace: "srgb" });
  context.drawImage(bitmap, 0, 0);
  const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const lowest = new Map();
  for (let i = 255; i >= 0; i--)
    lowest.set((rgb[3 * i] << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2], i);
  const pixels = new Uint8Array(bitmap.width * bitmap.height);
  for (let i = 0; i < pixels.length; i++) {
    if (data[4 * i + 3] === 0) continue;
    const key = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
    const index = lowest.get(key);
    if (index === undefined) {
      const x = i % bitmap.width;
      const y = Math.floor(i / bitmap.width);
      const colour = `#${key.toString(16).padStart(6, "0")}`;
      return { error: `${name}: pixel (${x}, ${y}) is ${colour}, which is not in the palette` };
    }
    pixels[i] = index;
  }
  return { pixels };
}
