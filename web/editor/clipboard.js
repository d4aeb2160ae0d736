// Copy, cut and paste of a selection's pixels. What is copied is held by the page, not by
// the entry, so it can be pasted into another entry after that one is opened.

import { cut } from "./model.js";
import { clip, stamp } from "./raster.js";
import { floatingPart, keep, place } from "./floating.js";

let held = null;

/** What is held, {w, h, pixels}, or null. */
export const clipboard = () => held;

/** Holds the selection's pixels (the whole picture without one). */
export function copy(model) {
  const box = clip(model.selection ?? whole(model), model.width, model.height);
  if (!box) return false;
  held = { w: box.w, h: box.h, pixels: cut(model.pixels, model.width, box) };
  return true;
}

/** Holds the selection's pixels and makes them blank, as one step. */
export function cutOut(model) {
  if (!copy(model)) return false;
  const box = clip(model.selection ?? whole(model), model.width, model.height);
  return model.change("cut", () => stamp(model, box, new Uint8Array(box.w * box.h)));
}

/**
 * Puts what is held at the selection's corner (or the picture's), selected and lifted, so
 * that a drag moves it without eating what is under it; one step.
 */
export function pasteIn(model) {
  if (!held) return false;
  const corner = model.selection ?? { x: 0, y: 0 };
  model.begin();
  const lifted = floatingPart(model, held.pixels, held.w, held.h);
  place(model, lifted, corner.x, corner.y);
  model.commit("paste");
  keep(model, lifted);
  return true;
}

/** The picture what is held makes alone: at the top left, on blank, cut to the entry's size. */
export function heldAsPicture(width, height) {
  if (!held) return null;
  const picture = { width, height, pixels: new Uint8Array(width * height) };
  stamp(picture, { x: 0, y: 0, w: held.w, h: held.h }, held.pixels);
  return picture.pixels;
}

const whole = (model) => ({ x: 0, y: 0, w: model.width, h: model.height });
