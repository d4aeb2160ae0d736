// The ellipse: inscribed in the rectangle from the pixel pressed to the one let go, filled or
// outlined.

import { ellipse as rasterEllipse, spanned } from "../raster.js";
import { shapeTool } from "./shape.js";

export const ellipse = shapeTool({
  name: "ellipse",
  key: "o",
  label: "Ellipse",
  title: "Ellipse (O): drag the rectangle it fits in; Filled fills it",
  draw: (picture, anchor, point, value, filled) =>
    rasterEllipse(picture, spanned(anchor, point), value, filled),
});
