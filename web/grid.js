// The grid of every entry. Only the rows on screen have elements, and only their entries are
// fetched (in one batch) and drawn, their items (states, versions) read in pieces from the
// listing, so a file of 65535 entries costs what one screen costs.
// Fetched indices stay in a bounded cache: a palette change redraws from it. Thumbnails are
// fitted to a box, or shown at a chosen size (1× to 8×); the entry with unsaved changes is
// marked.

import { fetchIndices } from "./api.js";

const CACHE_BYTES = 96 * 1024 * 1024;
// The server gives at most 2 MiB of pixels an answer.
const BATCH_BYTES = 2 * 1024 * 1024;
const IN_FLIGHT_MOST = 4;
const BATCH_MOST = 4096;
const LABEL_HEIGHT = 48;
const GAP = 8;

/** Entries' indices by number, the oldest dropped first past a byte bound. */
class EntryCache {
  constructor(limit) {
    this.limit = limit;
    this.bytes = 0;
    this.map = new Map();
  }
  get(index) {
    return this.map.get(index);
  }
  set(index, pixels, version) {
    this.delete(index);
    this.map.set(index, { pixels, version });
    this.bytes += pixels.length;
    for (const [oldest, item] of this.map) {
      if (this.bytes <= this.limit) break;
      this.map.delete(oldest);
      this.bytes -= item.pixels.length;
    }
  }
  delete(index) {
    const item = this.map.get(index);
    if (!item) return;
    this.map.delete(index);
    this.bytes -= item.pixels.length;
  }
  clear() {
    this.map.clear();
    this.bytes = 0;
  }
}

/** A state's class: how a cell marks it. */
function stateClass(state) {
  if (state.startsWith("broken")) return "broken";
  if (state.includes("shares") || state.includes("overlaps")) return "shared";
  if (state.includes("not canonical")) return "odd";
  return "ok";
}

/** Draws `pixels` into the canvas's context through the palette's lookup table. */
export function drawIndices(context, image, pixels, lut) {
  const words = new Uint32Array(image.data.buffer);
  for (let i = 0; i < pixels.length; i++) words[i] = lut[pixels[i]];
  context.putImageData(image, 0, 0);
}

export class Grid {
  /** `scroller` holds `sizer`; `onOpen(index)` opens an entry, `onDrop(index, file)` replaces. */
  constructor(scroller, sizer, { onOpen, onDrop, onPainted }) {
    this.scroller = scroller;
    this.sizer = sizer;
    this.onOpen = onOpen;
    this.onDrop = onDrop;
    this.onPainted = onPainted;
    this.cache = new EntryCache(CACHE_BYTES);
    this.cells = new Map();
    this.spare = [];
    this.selected = 0;
    this.inFlight = new Map();
    this.scheduled = false;
    this.scale = null;
    this.unsaved = null;
    this.listen();
  }

  /** Takes the listing (listing.js) of a file, new or of another shape. */
  setListing(listing, lut) {
    const file = listing.summary;
    const resized =
      !this.file || file.width !== this.file.width || file.height !== this.file.height;
    this.listing = listing;
    this.file = file;
    this.lut = lut;
    if (resized) {
      this.cache.clear();
      for (const cell of this.cells.values()) cell.element.remove();
      this.cells.clear();
      this.spare = [];
    }
    for (const index of [...this.cache.map.keys()]) {
      if (index >= file.entry_count) this.cache.delete(index);
    }
    this.selected = Math.min(this.selected, Math.max(0, file.entry_count - 1));
    this.layout();
  }

  /**
   * The file's version moved: the items on screen are read again, and the entries whose
   * version changed are fetched again.
   */
  refresh() {
    this.file = this.listing.summary;
    this.render();
  }

  /** Shows entry `index`'s item anew (a save gave it). */
  relabel(index) {
    const cell = this.cells.get(index);
    if (!cell) return;
    this.label(index, cell);
    this.draw(index, cell);
  }

  /** Redraws what is on screen with another palette, from the cache, fetching nothing. */
  setPalette(lut) {
    this.lut = lut;
    for (const [index, cell] of this.cells) this.draw(index, cell);
  }

  /** Puts an entry's new pixels in the cache (after a save) and draws it. */
  store(index, pixels, version) {
    this.cache.set(index, pixels, version);
    const cell = this.cells.get(index);
    if (cell) this.draw(index, cell);
  }

  /** Shows thumbnails at `scale` times their size (1 to 8), or fitted to a box (null). */
  setScale(scale) {
    this.scale = scale;
    for (const cell of this.cells.values()) cell.element.remove();
    this.cells.clear();
    this.spare = [];
    this.layout();
    this.select(this.selected);
  }

  /** Marks entry `index` as holding unsaved changes (null: none). */
  setUnsaved(index) {
    if (this.unsaved === index) return;
    const old = this.unsaved;
    this.unsaved = index;
    for (const changed of [old, index]) {
      const cell = changed === null ? null : this.cells.get(changed);
      if (!cell) continue;
      this.label(changed, cell);
      this.draw(changed, cell);
    }
  }

  /**
   * The pixels of entries first..last (null for one that cannot be read): from the cache, the
   * rest asked for in batches the server gives.
   */
  async pixelsOf(first, last) {
    const entryBytes = this.file.width * this.file.height;
    const most = Math.max(1, Math.min(BATCH_MOST, Math.floor(BATCH_BYTES / entryBytes)));
    const found = [];
    for (let index = first; index <= last;) {
      const item = this.cache.get(index);
      if (item) {
        found.push(item.pixels);
        index++;
        continue;
      }
      const count = Math.min(most, last - index + 1);
      const got = await fetchIndices(index, count, entryBytes);
      if (!got.ok || got.pixels.length === 0) {
        found.push(null);
        index++;
        continue;
      }
      got.pixels.forEach((pixels, i) => {
        const copy = pixels.slice();
        this.cache.set(index + i, copy, got.versions[i] ?? this.listing.item(index + i)?.version);
        found.push(copy);
      });
      index += got.pixels.length;
    }
    return found;
  }

  /** The entries' thumbnail size, cell size and columns for the scroller's width. */
  measure() {
    const { width, height } = this.file;
    const small = this.scroller.clientWidth < 560;
    const boxW = small ? 96 : 128;
    const boxH = small ? 72 : 96;
    let scale = this.scale ?? Math.min(boxW / width, boxH / height);
    if (scale >= 1) scale = Math.floor(scale);
    const thumbW = Math.max(1, Math.round(width * scale));
    const thumbH = Math.max(1, Math.round(height * scale));
    const cellW = Math.max(thumbW, 72) + GAP;
    const cellH = thumbH + LABEL_HEIGHT + GAP;
    const columns = Math.max(1, Math.floor((this.scroller.clientWidth - GAP) / cellW));
    // The room left over is shared out on both sides, so that the grid stands centred.
    const left = Math.max(GAP, Math.floor((this.scroller.clientWidth - columns * cellW + GAP) / 2));
    return { thumbW, thumbH, cellW, cellH, columns, left };
  }

  layout() {
    if (!this.file) return;
    this.metrics = this.measure();
    const rows = Math.ceil(this.file.entry_count / this.metrics.columns);
    const { left, columns, cellW } = this.metrics;
    this.sizer.style.height = `${rows * this.metrics.cellH + GAP}px`;
    // Thumbnails larger than the pane scroll sideways.
    this.sizer.style.width = `${left + columns * cellW - GAP}px`;
    for (const [index, cell] of this.cells) {
      this.sizeCell(cell);
      this.place(index, cell);
    }
    this.render();
  }

  /** The first and last entries whose rows are on screen (or partly). */
  visibleRange() {
    const { cellH, columns } = this.metrics;
    const top = Math.max(0, Math.floor(this.scroller.scrollTop / cellH));
    const bottom = Math.floor((this.scroller.scrollTop + this.scroller.clientHeight) / cellH);
    const first = top * columns;
    const last = Math.min(this.file.entry_count - 1, (bottom + 1) * columns - 1);
    return [first, last];
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.render();
    });
  }

  render() {
    if (!this.file || this.file.entry_count === 0) return;
    const [first, last] = this.visibleRange();
    for (const [index, cell] of this.cells) {
      if (index < first || index > last) {
        this.cells.delete(index);
        cell.element.remove();
        this.spare.push(cell);
      }
    }
    for (let index = first; index <= last; index++) {
      let cell = this.cells.get(index);
      if (!cell) {
        cell = this.spare.pop() ?? this.makeCell();
        // A cell taken back shows nothing until its new entry is drawn.
        if (cell.shown) cell.context.clearRect(0, 0, cell.canvas.width, cell.canvas.height);
        cell.shown = null;
        this.cells.set(index, cell);
        this.place(index, cell);
        this.sizer.append(cell.element);
      }
      this.label(index, cell);
      this.draw(index, cell);
    }
    this.readItems(first, last);
    this.fetchMissing(first, last);
  }

  /**
   * Reads the items of the entries on screen that the listing lacks (or holds from before a
   * change); an entry whose version is not its cached pixels' is fetched again.
   */
  async readItems(first, last) {
    if (this.listing.has(first, last)) return;
    const listing = this.listing;
    const got = await listing.need(first, last);
    if (listing !== this.listing) return;
    if (!got.ok) return this.onError?.(got.error);
    for (const index of got.changed) {
      const item = listing.item(index);
      const cached = this.cache.get(index);
      if (cached && item && cached.version !== item.version) this.cache.delete(index);
      const cell = this.cells.get(index);
      if (!cell) continue;
      this.label(index, cell);
      this.draw(index, cell);
    }
    this.schedule();
  }

  makeCell() {
    const element = document.createElement("div");
    element.className = "cell";
    element.setAttribute("role", "option");
    const canvas = document.createElement("canvas");
    canvas.className = "thumb";
    const label = document.createElement("div");
    label.className = "cell-label";
    const number = document.createElement("span");
    number.className = "cell-index";
    const state = document.createElement("span");
    state.className = "cell-state";
    label.append(number, state);
    element.append(canvas, label);
    const cell = { element, canvas, number, state, context: null, image: null };
    this.sizeCell(cell);
    return cell;
  }

  sizeCell(cell) {
    const { width, height } = this.file;
    const { thumbW, thumbH, cellW, cellH } = this.metrics;
    if (cell.canvas.width !== width || cell.canvas.height !== height) {
      cell.canvas.width = width;
      cell.canvas.height = height;
      cell.context = cell.canvas.getContext("2d");
      cell.image = cell.context.createImageData(width, height);
    }
    cell.canvas.style.width = `${thumbW}px`;
    cell.canvas.style.height = `${thumbH}px`;
    cell.element.style.width = `${cellW - GAP}px`;
    cell.element.style.height = `${cellH - GAP}px`;
  }

  place(index, cell) {
    const { cellW, cellH, columns, left } = this.metrics;
    const x = left + (index % columns) * cellW;
    const y = GAP + Math.floor(index / columns) * cellH;
    cell.element.style.transform = `translate(${x}px, ${y}px)`;
    cell.element.id = `entry-${index}`;
    cell.element.dataset.index = String(index);
  }

  label(index, cell) {
    const state = this.listing.item(index)?.state ?? "";
    cell.number.textContent = String(index);
    cell.state.textContent = state;
    cell.element.title = `entry ${index}: ${state}`;
    const unsaved = index === this.unsaved;
    cell.element.className = `cell state-${stateClass(state)}${unsaved ? " unsaved" : ""}`;
    if (unsaved) cell.element.title += " — changed, not saved";
    cell.element.setAttribute("aria-selected", index === this.selected ? "true" : "false");
    cell.element.setAttribute(
      "aria-label",
      `entry ${index}, ${state}${unsaved ? ", changed, not saved" : ""}`,
    );
  }

  draw(index, cell) {
    const item = this.cache.get(index);
    // Loading until both its pixels and its item have come.
    cell.element.classList.toggle("loading", !item || !this.listing.item(index));
    // Scrolling renders every frame: a cell already showing these pixels is left alone.
    if (!item || (cell.shown === item && cell.shownLut === this.lut)) return;
    drawIndices(cell.context, cell.image, item.pixels, this.lut);
    cell.shown = item;
    cell.shownLut = this.lut;
  }

  /**
   * Fetches the on-screen entries that are neither cached nor asked for, in batches the size
   * the server gives at most, a few at once: the server answers them on several threads.
   */
  fetchMissing(first, last) {
    const entryBytes = this.file.width * this.file.height;
    const most = Math.max(1, Math.min(BATCH_MOST, Math.floor(BATCH_BYTES / entryBytes)));
    let waiting = false;
    for (let from = first; from <= last && this.inFlight.size < IN_FLIGHT_MOST;) {
      if (this.cache.get(from)) {
        from++;
        continue;
      }
      if (this.asked(from)) {
        waiting = true;
        from++;
        continue;
      }
      let to = from;
      while (to < last && to - from + 1 < most && !this.cache.get(to + 1) && !this.asked(to + 1))
        to++;
      this.fetchBatch(from, to - from + 1, entryBytes);
      waiting = true;
      from = to + 1;
    }
    if (!waiting && this.inFlight.size === 0 && this.listing.has(first, last)) this.painted();
  }

  asked(index) {
    for (const [from, count] of this.inFlight.values())
      if (index >= from && index < from + count) return true;
    return false;
  }

  async fetchBatch(from, count, entryBytes) {
    const file = this.file;
    const key = Symbol(from);
    this.inFlight.set(key, [from, count]);
    const got = await fetchIndices(from, count, entryBytes);
    this.inFlight.delete(key);
    if (
      file !== this.file &&
      (file.width !== this.file.width || file.height !== this.file.height)
    ) {
      return this.schedule();
    }
    if (!got.ok) {
      this.onError?.(got.error);
      return;
    }
    got.pixels.forEach((pixels, i) => {
      const index = from + i;
      // A copy, so that the batch's buffer is freed once its entries leave the cache.
      this.cache.set(index, pixels.slice(), got.versions[i] ?? this.listing.item(index)?.version);
      const cell = this.cells.get(index);
      if (cell) this.draw(index, cell);
    });
    // The server may give fewer than asked for; the next render asks for the rest.
    if (got.pixels.length > 0) this.schedule();
  }

  painted() {
    if (this.paintedOnce) return;
    this.paintedOnce = true;
    requestAnimationFrame(() => setTimeout(() => this.onPainted?.()));
  }

  /** Selects an entry and scrolls it into view. */
  select(index) {
    if (!this.file || this.file.entry_count === 0) return;
    const old = this.cells.get(this.selected);
    this.selected = Math.max(0, Math.min(this.file.entry_count - 1, index));
    old?.element.setAttribute("aria-selected", "false");
    const { cellH, columns } = this.metrics;
    const top = Math.floor(this.selected / columns) * cellH;
    if (top < this.scroller.scrollTop) this.scroller.scrollTop = top;
    else if (top + cellH > this.scroller.scrollTop + this.scroller.clientHeight) {
      this.scroller.scrollTop = top + cellH + GAP - this.scroller.clientHeight;
    }
    this.render();
    this.scroller.setAttribute("aria-activedescendant", `entry-${this.selected}`);
  }

  listen() {
    this.scroller.addEventListener("scroll", () => this.schedule(), { passive: true });
    new ResizeObserver(() => this.layout()).observe(this.scroller);
    this.scroller.addEventListener("click", (event) => {
      const cell = event.target.closest(".cell");
      if (!cell) return;
      this.select(Number(cell.dataset.index));
      this.onOpen(this.selected);
    });
    this.scroller.addEventListener("keydown", (event) => this.key(event));
    this.scroller.addEventListener("dragover", (event) => {
      if (!event.target.closest(".cell")) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    });
    this.scroller.addEventListener("drop", (event) => {
      const cell = event.target.closest(".cell");
      const file = event.dataTransfer.files[0];
      if (!cell || !file) return;
      event.preventDefault();
      this.onDrop(Number(cell.dataset.index), file);
    });
  }

  key(event) {
    if (!this.metrics || event.ctrlKey || event.metaKey || event.altKey) return;
    const { columns, cellH } = this.metrics;
    const page = columns * Math.max(1, Math.floor(this.scroller.clientHeight / cellH));
    const moves = {
      ArrowLeft: -1,
      ArrowRight: 1,
      ArrowUp: -columns,
      ArrowDown: columns,
      PageUp: -page,
      PageDown: page,
      Home: -Infinity,
      End: Infinity,
    };
    if (event.key in moves) {
      event.preventDefault();
      const to = this.selected + moves[event.key];
      this.select(Number.isFinite(to) ? to : to < 0 ? 0 : this.file.entry_count - 1);
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      this.onOpen(this.selected, { focus: true });
    }
  }
}
