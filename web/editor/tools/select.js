// The rectangular selection: a drag outside the selection marks a new one, a drag inside it
// moves its pixels (one step a move), a click outside without a drag lets it go.

import { lift, keep, place } from "../floating.js";
import { clip, spanned } from "../raster.js";

const within = (box, point) =>
  box && point.x >= box.x && point.y >= box.y && point.x < box.x + box.w && point.y < box.y + box.h;

export const select = {
  name: "select",
  key: "m",
  label: "Select",
  title: "Rectangular selection (M): drag to mark, drag inside to move; Esc lets it go",
  changes: false,
  down(tools, point) {
    const model = tools.model;
    if (within(model.selection, point)) {
      model.begin();
      const lifted = lift(model);
      return {
        moving: lifted,
        from: point,
        origin: { x: model.selection.x, y: model.selection.y },
      };
    }
    model.selection = null;
    return { anchor: point };
  },
  move(tools, drag, point) {
    const model = tools.model;
    if (drag.moving) {
      const x = drag.origin.x + point.x - drag.from.x;
      const y = drag.origin.y + point.y - drag.from.y;
      place(model, drag.moving, x, y);
    } else {
      model.selection = clip(spanned(drag.anchor, point), model.width, model.height);
    }
  },
  up(tools, drag) {
    const model = tools.model;
    if (!drag.moving) return;
    model.commit("move");
    keep(model, drag.moving);
  },
};
