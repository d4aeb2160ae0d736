// Unsaved pictures kept in the browser's storage, so that a reload, a closed tab or a server
// that stopped loses nothing: one item an entry, named by the file the server serves, the
// entry and the version the changes were made on, so that a later page (the server started
// again) can offer them back and knows whether the file has moved on since.

const PREFIX = "vek-unsaved\n";

/** The file's identity: what the server names it and the shape of its entries. */
export const fileIdentity = (file) => file.identity ?? `${file.file}\n${file.width}x${file.height}`;

const keyOf = (identity, index, version) => `${PREFIX}${identity}\n${index}\n${version}`;

function encode(pixels) {
  let text = "";
  for (let i = 0; i < pixels.length; i += 0x8000) {
    text += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

function decode(text) {
  const bytes = atob(text);
  const pixels = new Uint8Array(bytes.length);
  for (let i = 0; i < bytes.length; i++) pixels[i] = bytes.charCodeAt(i);
  return pixels;
}

/** The unsaved entries of one file. */
export class UnsavedStore {
  constructor(identity) {
    this.identity = identity;
  }

  /** Keeps entry `index`'s pixels, changed from `version`; gives false when storage is full. */
  keep(index, version, pixels) {
    this.forget(index);
    try {
      localStorage.setItem(
        keyOf(this.identity, index, version),
        JSON.stringify({ at: Date.now(), pixels: encode(pixels) }),
      );
      return true;
    } catch {
      return false;
    }
  }

  /** Drops what is kept of entry `index`, whatever version it was made on. */
  forget(index) {
    for (const item of this.list()) if (item.index === index) localStorage.removeItem(item.key);
  }

  /** [{index, version, at, key}] of this file's kept entries, the newest first. */
  list() {
    const items = [];
    const head = `${PREFIX}${this.identity}\n`;
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (!key?.startsWith(head)) continue;
      const [index, version] = key.slice(head.length).split("\n");
      let at = 0;
      try {
        at = JSON.parse(localStorage.getItem(key)).at;
      } catch {
        at = 0;
      }
      items.push({ index: Number(index), version, at, key });
    }
    return items.sort((a, b) => b.at - a.at);
  }

  /** The pixels kept under `key`, or null when they cannot be read back. */
  pixels(key) {
    try {
      return decode(JSON.parse(localStorage.getItem(key)).pixels);
    } catch {
      return null;
    }
  }
}
