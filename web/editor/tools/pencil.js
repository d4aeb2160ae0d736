// The pencil: draws the primary colour with the left button, the secondary with the right.

import { freehand } from "./freehand.js";

export const pencil = freehand({
  name: "pencil",
  key: "b",
  label: "Pencil",
  title: "Pencil (B): left button primary, right secondary; Shift-click a line from the last point",
  valueOf: (tools, button) => tools.colour(button),
});
