// The line: from the pixel pressed to the one let go; Shift-click starts it where the last
// stroke or line ended.

import { line as rasterLine } from "../raster.js";
import { shapeTool } from "./shape.js";

export const line = shapeTool({
  name: "line",
  key: "l",
  label: "Line",
  title: "Line (L): drag; Shift-click draws from the last point",
  anchorOf: (model, point, how) => (how.shift && model.lastPoint ? model.lastPoint : point),
  draw: (picture, anchor, point, value) => rasterLine(picture, anchor, point, value),
});
