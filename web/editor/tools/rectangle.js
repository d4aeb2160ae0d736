// The rectangle: corners at the pixel pressed and the one let go, filled or outlined.

import { rectangle as rasterRectangle, spanned } from "../raster.js";
import { shapeTool } from "./shape.js";

export const rectangle = shapeTool({
  name: "rectangle",
  key: "r",
  label: "Rect",
  title: "Rectangle (R): drag from corner to corner; Filled fills it",
  draw: (picture, anchor, point, value, filled) =>
    rasterRectangle(picture, spanned(anchor, point), value, filled),
});
