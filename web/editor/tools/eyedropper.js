// The eyedropper: the pixel's index becomes the primary colour (left button) or the secondary
// (right), following the pointer while it is held; it never changes a pixel, and when let go
// the tool used before it comes back.

export const eyedropper = {
  name: "picker",
  key: "i",
  label: "Pick",
  title: "Eyedropper (I): left button takes the primary colour, right the secondary",
  changes: false,
  down(tools, point, how) {
    tools.pick(tools.model.at(point.x, point.y), how.button);
    return { button: how.button };
  },
  move(tools, held, point) {
    tools.pick(tools.model.at(point.x, point.y), held.button);
  },
  up(tools) {
    tools.previousTool();
  },
};
