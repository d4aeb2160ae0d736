// A selection's pixels lifted off the picture, to be put down elsewhere: what was under them
// is kept, so a selection moved twice, or a paste moved, does not leave holes in the picture
// or eat what it passed over. A lift stays good only while the picture has not changed since
// it was put down (another tool, an undo) and the selection is the one it made.

import { cut } from "./model.js";
import { clip, stamp } from "./raster.js";

/** The model's lifted selection, or a new one lifted from the pixels as they are now. */
export function lift(model) {
  const held = model.floating;
  if (held && held.changes === model.changes && held.selection === model.selection) return held;
  const inside = clip(model.selection, model.width, model.height);
  const part = new Uint8Array(model.selection.w * model.selection.h);
  if (inside) {
    // The part of the selection off the picture (after a move past an edge) holds blank.
    const piece = cut(model.pixels, model.width, inside);
    const at = {
      x: inside.x - model.selection.x,
      y: inside.y - model.selection.y,
      w: inside.w,
      h: inside.h,
    };
    stamp({ width: model.selection.w, height: model.selection.h, pixels: part }, at, piece);
  }
  const base = model.pixels.slice();
  const blank = new Uint8Array(inside ? inside.w * inside.h : 0);
  if (inside) stamp({ width: model.width, height: model.height, pixels: base }, inside, blank);
  const lifted = { base, part, w: model.selection.w, h: model.selection.h };
  return lifted;
}

/** Puts the lifted pixels down at (x, y) over what was under them; the selection follows. */
export function place(model, lifted, x, y) {
  const box = { x, y, w: lifted.w, h: lifted.h };
  model.pixels.set(lifted.base);
  stamp(model, box, lifted.part);
  model.selection = box;
}

/** Keeps `lifted` for the next move, once its change has been committed. */
export function keep(model, lifted) {
  model.floating = { ...lifted, changes: model.changes, selection: model.selection };
}

/** A lift of `part` (w × h) to be put over the picture as it is now (a paste). */
export function floatingPart(model, part, w, h) {
  return { base: model.pixels.slice(), part, w, h };
}
