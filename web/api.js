// The server's routes, each a function. A refusal comes back as {ok: false, status, error,
// body} with the server's own message, never thrown, so that every caller shows it.

async function refusal(response) {
  let body = {};
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  const error = body.error ?? `the server answered ${response.status} ${response.statusText}`;
  return { ok: false, status: response.status, error, body };
}

async function send(url, options = {}) {
  let response;
  try {
    response = await fetch(url, { credentials: "same-origin", ...options });
  } catch (failure) {
    return {
      ok: false,
      status: 0,
      error: `the server cannot be reached: ${failure.message}`,
      body: {},
    };
  }
  if (!response.ok) return refusal(response);
  return { ok: true, response };
}

const unquote = (tag) => (tag ?? "").replace(/^W\//, "").replace(/^"|"$/g, "");

/** The file's listing: {ok, file} with width, height, entry_count, read_only, entries. */
export async function fetchFile() {
  const got = await send("/api/file", { cache: "no-store" });
  if (!got.ok) return got;
  return { ok: true, file: await got.response.json() };
}

/** The palettes the server offers: {ok, palettes: [{id, name, rgb}]}. */
export async function fetchPalettes() {
  const got = await send("/api/palettes");
  if (!got.ok) return got;
  return { ok: true, palettes: await got.response.json() };
}

/** One entry's indices: {ok, pixels: Uint8Array, version}. */
export async function fetchEntry(index) {
  const got = await send(`/api/entries/${index}/indices`, { cache: "no-store" });
  if (!got.ok) return got;
  const pixels = new Uint8Array(await got.response.arrayBuffer());
  return { ok: true, pixels, version: unquote(got.response.headers.get("ETag")) };
}

/** Entries first..first+count-1 as indices: {ok, first, pixels: [Uint8Array], versions}. */
export async function fetchIndices(first, count, entryBytes) {
  const got = await send(`/api/indices?first=${first}&count=${count}`, { cache: "no-store" });
  if (!got.ok) return got;
  const bytes = new Uint8Array(await got.response.arrayBuffer());
  const versions = (got.response.headers.get("X-Vek-Versions") ?? "").split(",").map(unquote);
  const given = Number(got.response.headers.get("X-Vek-Count") ?? bytes.length / entryBytes);
  const pixels = [];
  for (let i = 0; i < given && (i + 1) * entryBytes <= bytes.length; i++) {
    pixels.push(bytes.subarray(i * entryBytes, (i + 1) * entryBytes));
  }
  return { ok: true, first, pixels, versions };
}

/**
 * Saves an entry: `body` is a Uint8Array of indices or a PNG Blob. Gives {ok, result} with
 * the server's {version, grown, entry}, or the refusal (409 with body.can_grow, 412 with
 * body.version).
 */
export async function saveEntry(index, version, body, { grow = false, palette = null } = {}) {
  const query = new URLSearchParams();
  if (grow) query.set("grow", "1");
  const png = body instanceof Blob;
  if (png && palette) query.set("palette", palette);
  const text = query.toString();
  const got = await send(`/api/entries/${index}${text ? `?${text}` : ""}`, {
    method: "PUT",
    headers: {
      "If-Match": `"${version}"`,
      "Content-Type": png ? "image/png" : "application/octet-stream",
    },
    body,
  });
  if (!got.ok) return got;
  return { ok: true, result: await got.response.json() };
}

/** Where the server draws an entry as a PNG with one of its palettes. */
export const entryPngUrl = (index, palette) =>
  `/api/entries/${index}.png?palette=${encodeURIComponent(palette)}`;

/** Where the server draws the contact sheet with one of its palettes. */
export const sheetPngUrl = (palette) => `/api/sheet.png?palette=${encodeURIComponent(palette)}`;
