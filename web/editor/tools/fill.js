// The flood fill: the four-way region of the clicked pixel's index takes the button's colour.

import { floodFill } from "../raster.js";

export const fill = {
  name: "fill",
  key: "f",
  label: "Fill",
  title: "Flood fill (F): left button primary, right secondary",
  changes: true,
  down(tools, point, how) {
    tools.model.change("fill", (pixels) => floodFill(tools.model, point, tools.colour(how.button)));
    return null;
  },
  move() {},
  up() {},
};
