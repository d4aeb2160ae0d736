// What the pencil and the eraser share: a stroke that draws a line from each pointer position
// to the next, one step for the whole stroke; Shift at the start draws a straight line from
// where the last stroke or line ended.

import { line } from "../raster.js";

/** A freehand tool drawing with `valueOf(tools, button)`. */
export function freehand({ name, key, title, label, valueOf }) {
  return {
    name,
    key,
    title,
    label,
    changes: true,
    down(tools, point, how) {
      const model = tools.model;
      model.begin();
      const value = valueOf(tools, how.button);
      const from = how.shift && model.lastPoint ? model.lastPoint : point;
      line(model, from, point, value);
      return { last: point, value };
    },
    move(tools, stroke, point) {
      line(tools.model, stroke.last, point, stroke.value);
      stroke.last = point;
    },
    up(tools, stroke) {
      tools.model.lastPoint = stroke.last;
      tools.model.commit(name);
    },
  };
}
