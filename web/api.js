// The server's routes, each a function. A refusal comes back as {ok: false, status, error,
// body} with the server's own message, never thrown, so that every caller shows it.
//
// The token: `vek serve` prints the page's address with it in the fragment (#token=…), which
// the browser sends to no server; `--open` gives a one-time code instead (?code=…), traded
// here for the token. startSession() keeps it in this tab's sessionStorage, which belongs to
// this origin and so to this port alone, and every request carries it as
// `Authorization: Bearer`. No cookie: a cookie for 127.0.0.1 goes to every server on every
// port of it. Pictures are fetched with the token too, as blobs (fetchBlob).
// Changed: entryPngUrl and sheetPngUrl give the route of a picture, to fetch with fetchBlob,
// no longer an address a link can open by itself.

const TOKEN_KEY = "vek-token";
const WITHOUT_TOKEN =
  "this page needs the address vek serve printed when it started (…/#token=…): " +
  "copy it from the terminal where it runs, or start vek serve FILE --open";

/**
 * Takes the token from the address (#token=…) or trades the one-time code for it (?code=…),
 * keeps it for this tab and takes it out of the address bar. Gives {ok: true} or a refusal
 * saying how to get the right address.
 */
export async function startSession() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const query = new URLSearchParams(location.search);
  let traded = { ok: true };
  if (fragment.has("token")) {
    sessionStorage.setItem(TOKEN_KEY, fragment.get("token"));
  } else if (query.has("code")) {
    traded = await tradeCode(query.get("code"));
  }
  query.delete("code");
  const rest = query.toString();
  history.replaceState(null, "", `${location.pathname}${rest ? `?${rest}` : ""}`);
  if (!traded.ok) return traded;
  if (!sessionStorage.getItem(TOKEN_KEY)) {
    return { ok: false, status: 403, error: WITHOUT_TOKEN, body: {} };
  }
  return { ok: true };
}

async function tradeCode(code) {
  const got = await send("/api/session", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ code }),
  });
  if (!got.ok) return got;
  const { token } = await got.response.json();
  sessionStorage.setItem(TOKEN_KEY, token);
  return { ok: true };
}

async function refusal(response) {
  let body = {};
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  // An empty 403 is the gate's: the token this tab holds is not this server's.
  const stale =
    response.status === 403 && body.error === undefined
      ? "this page's token is not the server's (was vek serve started again?): " +
        "open the address it printed"
      : undefined;
  const error =
    body.error ?? stale ?? `the server answered ${response.status} ${response.statusText}`;
  return { ok: false, status: response.status, error, body };
}

async function send(url, options = {}) {
  let response;
  try {
    const token = sessionStorage.getItem(TOKEN_KEY);
    const headers = { ...(options.headers ?? {}) };
    if (token) headers.Authorization = `Bearer ${token}`;
    response = await fetch(url, { ...options, credentials: "omit", headers });
  } catch (failure) {
    return {
      ok: false,
      status: 0,
      error: `the server cannot be reached: ${failure.message}`,
      body: {},
    };
  }
  // A 304 answers a look at a version the page has: not a refusal.
  if (!response.ok && response.status !== 304) return refusal(response);
  return { ok: true, response };
}

const unquote = (tag) => (tag ?? "").replace(/^W\//, "").replace(/^"|"$/g, "");

/**
 * The file's facts: {ok, summary} with file, width, height, entry_count, read_only, spare_room,
 * version and the rest of the listing but its entries.
 */
export async function fetchSummary() {
  const got = await send("/api/summary", { cache: "no-store" });
  if (!got.ok) return got;
  return { ok: true, summary: await got.response.json() };
}

/** The items of entries first..first+count-1: {ok, version, entries}. */
export async function fetchEntryItems(first, count) {
  const got = await send(`/api/entries?first=${first}&count=${count}`, { cache: "no-store" });
  if (!got.ok) return got;
  const piece = await got.response.json();
  return { ok: true, version: piece.version, entries: piece.entries };
}

/** The whole listing at once: {ok, file} with width, height, entry_count, read_only, entries. */
export async function fetchFile() {
  const got = await send("/api/file", { cache: "no-store" });
  if (!got.ok) return got;
  return { ok: true, file: await got.response.json() };
}

/**
 * The file's version: {ok, version}. Given the version last seen, the server answers 304 with
 * no body when it is still the same.
 */
export async function fetchVersion(seen = null) {
  const headers = seen ? { "If-None-Match": `"${seen}"` } : {};
  const got = await send("/api/version", { cache: "no-store", headers });
  if (!got.ok) return got;
  if (got.response.status === 304) return { ok: true, version: seen };
  const { version } = await got.response.json();
  return { ok: true, version };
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

/** A picture the server draws (entryPngUrl, sheetPngUrl): {ok, blob}. */
export async function fetchBlob(url) {
  const got = await send(url, { cache: "no-store" });
  if (!got.ok) return got;
  return { ok: true, blob: await got.response.blob() };
}

/** Where the server draws an entry as a PNG with one of its palettes. */
export const entryPngUrl = (index, palette) =>
  `/api/entries/${index}.png?palette=${encodeURIComponent(palette)}`;

/** Where the server draws the contact sheet with one of its palettes. */
export const sheetPngUrl = (palette) => `/api/sheet.png?palette=${encodeURIComponent(palette)}`;
