// The picture being edited and the one history every change goes through. A change is made
// between begin() and commit(label): what it touched is kept as the rectangle of pixels that
// differ, before and after, so a step costs what it changed, and a change that changed
// nothing (a click with the colour already there) makes no step at all.

const STEPS_MOST = 200;

export class EditModel {
  /** A picture of width × height indices, the server's at `version`. */
  constructor(width, height, pixels) {
    this.width = width;
    this.height = height;
    this.pixels = pixels.slice();
    this.saved = pixels.slice();
    this.selection = null;
    this.undoStack = [];
    this.redoStack = [];
    this.changes = 0;
    this.lastPoint = null;
    this.open = null;
    this.floating = null;
    this.dirtyAt = -1;
    this.dirtyWas = false;
  }

  /** Starts a change: what the pixels and the selection are now is kept to compare with. */
  begin() {
    if (!this.open) this.open = { pixels: this.pixels.slice(), selection: this.selection };
    return this.open.pixels;
  }

  /** The pixels as they were when the open change began (for a tool redrawing a shape). */
  get before() {
    return this.open?.pixels ?? this.pixels;
  }

  /** Ends the change: one step named `label`, or none when nothing differs. */
  commit(label) {
    const open = this.open;
    this.open = null;
    if (!open) return false;
    const box = changedBox(open.pixels, this.pixels, this.width, this.height);
    // The selection alone is not a change of the picture: it makes no step.
    if (!box) return false;
    this.undoStack.push({
      label,
      box,
      before: box && cut(open.pixels, this.width, box),
      after: box && cut(this.pixels, this.width, box),
      selectionBefore: open.selection,
      selectionAfter: this.selection,
    });
    if (this.undoStack.length > STEPS_MOST) this.undoStack.shift();
    this.redoStack = [];
    this.changes += 1;
    return true;
  }

  /** Drops the open change, putting the pixels back as they were. */
  cancel() {
    if (!this.open) return;
    this.pixels.set(this.open.pixels);
    this.selection = this.open.selection;
    this.open = null;
  }

  /** Makes one whole change at once: `change(pixels)` edits the pixels in place. */
  change(label, change) {
    this.begin();
    change(this.pixels);
    return this.commit(label);
  }

  /** Puts a whole new picture in, as one step. */
  replace(pixels, label) {
    if (pixels.length !== this.pixels.length) return false;
    return this.change(label, (mine) => mine.set(pixels));
  }

  undo() {
    return this.step(this.undoStack, this.redoStack, "before", "selectionBefore");
  }

  redo() {
    return this.step(this.redoStack, this.undoStack, "after", "selectionAfter");
  }

  step(from, to, side, selectionSide) {
    this.cancel();
    const step = from.pop();
    if (!step) return null;
    if (step.box) paste(this.pixels, this.width, step.box, step[side]);
    this.selection = step[selectionSide];
    to.push(step);
    this.changes += 1;
    return step.label;
  }

  /** The label of the step Undo would take back, or null. */
  get undoLabel() {
    return this.undoStack.at(-1)?.label ?? null;
  }

  get redoLabel() {
    return this.redoStack.at(-1)?.label ?? null;
  }

  /** True exactly when the pixels differ from the ones last saved. */
  get dirty() {
    if (this.open) return !samePixels(this.pixels, this.saved);
    if (this.dirtyAt !== this.changes) {
      this.dirtyWas = !samePixels(this.pixels, this.saved);
      this.dirtyAt = this.changes;
    }
    return this.dirtyWas;
  }

  /** The server now holds `pixels`. */
  markSaved(pixels) {
    this.saved = pixels.slice();
    this.dirtyAt = -1;
  }

  /** The index at (x, y). */
  at(x, y) {
    return this.pixels[y * this.width + x];
  }

  /** True when (x, y) is inside the picture. */
  inside(x, y) {
    return x >= 0 && y >= 0 && x < this.width && y < this.height;
  }
}

function samePixels(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** The smallest rectangle holding every pixel that differs between a and b, or null. */
function changedBox(a, b, width, height) {
  let x0 = width;
  let y0 = height;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let first = -1;
    let last = -1;
    for (let x = 0; x < width; x++) {
      if (a[row + x] !== b[row + x]) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    if (y0 === height) y0 = y;
    y1 = y;
    x0 = Math.min(x0, first);
    x1 = Math.max(x1, last);
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

/** The pixels of rectangle `box` of a picture `width` wide. */
export function cut(pixels, width, box) {
  const out = new Uint8Array(box.w * box.h);
  for (let y = 0; y < box.h; y++) {
    const from = (box.y + y) * width + box.x;
    out.set(pixels.subarray(from, from + box.w), y * box.w);
  }
  return out;
}

/** Writes `part` (box.w × box.h) into rectangle `box` of a picture `width` wide. */
export function paste(pixels, width, box, part) {
  for (let y = 0; y < box.h; y++) {
    pixels.set(part.subarray(y * box.w, (y + 1) * box.w), (box.y + y) * width + box.x);
  }
}
