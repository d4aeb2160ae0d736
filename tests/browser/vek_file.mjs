// Writes the VEK files the browser tests and the page benchmark open: the header, the table,
// then each entry's canonical row records, one entry right after another, so that every
// entry's room is exactly its encoding (a longer picture does not fit and needs grow).

/** The canonical records of one picture of `width` × `height` index bytes. */
export function encodeEntry(pixels, width, height) {
  const parts = [];
  for (let y = 0; y < height; y++) {
    const row = pixels.subarray(y * width, (y + 1) * width);
    let first = 0;
    while (first < width && row[first] === 0) first++;
    if (first === width) {
      parts.push(Uint8Array.of(0xff, 0xff));
      continue;
    }
    let last = width - 1;
    while (row[last] === 0) last--;
    const run = last - first + 1;
    const record = new Uint8Array(4 + run);
    record.set([first & 0xff, first >> 8, run & 0xff, run >> 8]);
    record.set(row.subarray(first, last + 1), 4);
    parts.push(record);
  }
  return Buffer.concat(parts);
}

/**
 * A whole VEK file holding `pictures` (Uint8Arrays of width × height bytes). `stored` gives
 * some entries' bytes as they are to be stored instead (to make them odd or broken);
 * `sameAs` points some entries' slots at another entry's offset.
 */
export function vekFile(width, height, pictures, { stored = {}, sameAs = {} } = {}) {
  const header = Buffer.alloc(12 + 4 * pictures.length);
  header.write("VEK1", 0, "latin1");
  header.writeUInt16LE(width, 4);
  header.writeUInt16LE(height, 6);
  header.writeUInt16LE(pictures.length, 8);
  const bodies = pictures.map((p, i) =>
    i in sameAs ? Buffer.alloc(0) : Buffer.from(stored[i] ?? encodeEntry(p, width, height)),
  );
  const offsets = [];
  let offset = header.length;
  bodies.forEach((body, i) => {
    offsets.push(offset);
    offset += body.length;
  });
  offsets.forEach((at, i) => header.writeUInt32LE(offsets[sameAs[i] ?? i] ?? at, 12 + 4 * i));
  return Buffer.concat([header, ...bodies]);
}

/** An entry's records with its blank rows stored as lead 0, run 0: it reads, not canonical. */
export function oddEncoding(pixels, width, height) {
  const canonical = encodeEntry(pixels, width, height);
  const parts = [];
  for (let at = 0; at < canonical.length;) {
    if (canonical[at] === 0xff && canonical[at + 1] === 0xff) {
      parts.push(Buffer.from([0, 0, 0, 0]));
      at += 2;
    } else {
      const length = 4 + canonical.readUInt16LE(at + 2);
      parts.push(canonical.subarray(at, at + length));
      at += length;
    }
  }
  return Buffer.concat(parts);
}

/** Picture number `seed`: a framed square of indices that differ from one entry to the next. */
export function testPicture(width, height, seed) {
  const pixels = new Uint8Array(width * height);
  const margin = Math.max(1, Math.floor(Math.min(width, height) / 6));
  for (let y = margin; y < height - margin; y++) {
    for (let x = margin; x < width - margin; x++) {
      const edge =
        y === margin || x === margin || y === height - margin - 1 || x === width - margin - 1;
      pixels[y * width + x] = edge ? 1 + (seed % 200) : 16 + ((x + y + seed) % 224);
    }
  }
  return pixels;
}
