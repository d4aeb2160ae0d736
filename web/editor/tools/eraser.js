// The eraser: blank (index 0) with either button.

import { freehand } from "./freehand.js";

export const eraser = freehand({
  name: "eraser",
  key: "e",
  label: "Eraser",
  title: "Eraser (E): makes pixels blank (index 0)",
  valueOf: () => 0,
});
