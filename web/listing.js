// The file's listing as the page reads it: the file's facts at once (/api/summary: the size of
// the grid, whether entries have spare room), and each entry's item (its state, room, version)
// in pieces of up to PIECE entries, read when the grid shows them or the page asks for an
// entry. A file of 65535 entries costs the page what its screen shows. When the file's version
// moves, every piece held goes stale and is read again only when it is needed again.

import { fetchEntryItems } from "./api.js";

/** Entries a piece holds at most: a screen of the smallest thumbnails is a few hundred. */
export const PIECE = 256;
// Bytes of pixels a piece covers at most: the server hashes each entry's records for its
// version, so a piece of large entries is made smaller (a screen of 320 × 200 is 25 of them).
const PIECE_PIXELS = 2 * 1024 * 1024;

export class Listing {
  /** `summary`: the file's facts, as /api/summary gives them. */
  constructor(summary) {
    this.summary = summary;
    /** Entries a piece holds. */
    this.size = Math.max(
      1,
      Math.min(PIECE, Math.floor(PIECE_PIXELS / Math.max(1, summary.width * summary.height))),
    );
    /** Piece number → its items. */
    this.pieces = new Map();
    /** Piece number → the read under way: {generation, promise}. */
    this.reading = new Map();
    /** Pieces read before the file's version last moved. */
    this.stale = new Set();
    /** How many times the file's version moved. */
    this.generation = 0;
    /** Piece number → the generation of the answer it holds. */
    this.taken = new Map();
  }

  /** Entry `index`'s item; undefined until its piece has come. */
  item(index) {
    return this.pieces.get(Math.floor(index / this.size))?.[index % this.size];
  }

  /** Whether entries first..last all have items that are not stale. */
  has(first, last) {
    const end = Math.floor(last / this.size);
    for (let piece = Math.floor(first / this.size); piece <= end; piece++) {
      if (!this.pieces.has(piece) || this.stale.has(piece)) return false;
    }
    return true;
  }

  /**
   * Reads the pieces of entries first..last that are missing or stale. Resolves with
   * {ok, changed: [index], error}: the entries whose item is new or differs from the one held.
   */
  async need(first, last) {
    const count = this.summary.entry_count;
    if (count === 0) return { ok: true, changed: [] };
    first = Math.max(0, first);
    last = Math.min(count - 1, last);
    const reads = [];
    const end = Math.floor(last / this.size);
    for (let piece = Math.floor(first / this.size); piece <= end; piece++) {
      if (this.pieces.has(piece) && !this.stale.has(piece)) continue;
      const under = this.reading.get(piece);
      // A read begun before the last move may give what the file held before it.
      reads.push(under?.generation === this.generation ? under.promise : this.read(piece));
    }
    const results = await Promise.all(reads);
    const failed = results.find((r) => !r.ok);
    if (failed) return failed;
    return { ok: true, changed: results.flatMap((r) => r.changed) };
  }

  /** Entry `index`'s item, read when it is not here or stale; undefined if it cannot be read. */
  async itemOf(index) {
    if (index < 0 || index >= this.summary.entry_count) return undefined;
    await this.need(index, index);
    return this.item(index);
  }

  /** Takes entry `index`'s item from a save's answer. */
  take(index, item) {
    const piece = this.pieces.get(Math.floor(index / this.size));
    if (piece) piece[index % this.size] = item;
  }

  /** The file's version moved (its shape kept): the facts are `summary`, every piece stale. */
  moved(summary) {
    this.summary = summary;
    this.generation++;
    for (const piece of this.pieces.keys()) this.stale.add(piece);
  }

  read(piece) {
    const first = piece * this.size;
    const count = Math.min(this.size, this.summary.entry_count - first);
    const generation = this.generation;
    const promise = fetchEntryItems(first, count).then((got) => {
      if (this.reading.get(piece)?.promise === promise) this.reading.delete(piece);
      if (!got.ok) return got;
      // An answer to an older question than one already taken is dropped.
      if (generation < (this.taken.get(piece) ?? -1)) return { ok: true, changed: [] };
      this.taken.set(piece, generation);
      const old = this.pieces.get(piece) ?? [];
      const changed = [];
      got.entries.forEach((item, i) => {
        const before = old[i];
        if (!before || before.version !== item.version || before.state !== item.state) {
          changed.push(first + i);
        }
      });
      this.pieces.set(piece, got.entries);
      // A move while it was read leaves it stale: what it holds may be older than the move.
      if (generation === this.generation) this.stale.delete(piece);
      return { ok: true, changed };
    });
    this.reading.set(piece, { generation, promise });
    return promise;
  }
}
