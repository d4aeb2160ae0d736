// Flip, mirror, rotate and nudge, of the selection when there is one, else of the whole
// entry; each one step.

import { clip, flip, mirror, nudge, rotate } from "./raster.js";

/** The rectangle a transform works on: the selection inside the picture, or all of it. */
function target(model) {
  const all = { x: 0, y: 0, w: model.width, h: model.height };
  return model.selection ? clip(model.selection, model.width, model.height) : all;
}

const what = (model) => (model.selection ? "the selection" : "the picture");

/** Left and right swapped. */
export function mirrorPicture(model) {
  const box = target(model);
  return box ? { changed: model.change("mirror", () => mirror(model, box)) } : {};
}

/** Top and bottom swapped. */
export function flipPicture(model) {
  const box = target(model);
  return box ? { changed: model.change("flip", () => flip(model, box)) } : {};
}

/** A quarter turn; only a square turns in its own place. */
export function rotatePicture(model, clockwise) {
  const box = target(model);
  if (!box) return {};
  if (box.w !== box.h) {
    return {
      refused: `${what(model)} is ${box.w} × ${box.h}: only a square one turns in its place`,
    };
  }
  return { changed: model.change("rotate", () => rotate(model, box, clockwise)) };
}

/** Shifted a pixel, what leaves one side coming in at the other. */
export function nudgePicture(model, dx, dy) {
  const box = target(model);
  return box ? { changed: model.change("nudge", () => nudge(model, box, dx, dy)) } : {};
}
