// What the line, the rectangle and the ellipse share: a shape from the pixel pressed to the
// pixel under the pointer, drawn again over the picture as it was at each move, one step
// when the button is let go.

/** A tool drawing `draw(picture, anchor, point, value, filled)` from the press to the pointer. */
export function shapeTool({ name, key, title, label, draw, anchorOf = (model, point) => point }) {
  return {
    name,
    key,
    title,
    label,
    changes: true,
    down(tools, point, how) {
      const model = tools.model;
      model.begin();
      const shape = {
        anchor: anchorOf(model, point, how),
        value: tools.colour(how.button),
        filled: tools.filled,
        last: point,
      };
      draw(model, shape.anchor, point, shape.value, shape.filled);
      return shape;
    },
    move(tools, shape, point) {
      const model = tools.model;
      model.pixels.set(model.before);
      draw(model, shape.anchor, point, shape.value, shape.filled);
      shape.last = point;
    },
    up(tools, shape) {
      tools.model.lastPoint = shape.last;
      tools.model.commit(name);
    },
  };
}
