// The palette as 16 × 16 large swatches: left click takes the primary colour, right click
// the secondary; the current ones are marked (a solid frame the primary, a dashed one the
// secondary) and the index under the pointer is told.

import { hexColour } from "../palette.js";

const SIDE = 16;
const SWATCH = 15;

export class PalettePanel {
  constructor(canvas, info, { onPick }) {
    this.canvas = canvas;
    this.info = info;
    this.onPick = onPick;
    this.rgb = null;
    this.marked = [1, 0];
    this.hovered = null;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = SIDE * SWATCH * ratio;
    canvas.height = SIDE * SWATCH * ratio;
    canvas.style.width = `${SIDE * SWATCH}px`;
    canvas.style.height = `${SIDE * SWATCH}px`;
    canvas.addEventListener("pointerdown", (event) => {
      const index = this.indexAt(event);
      if (index === null || (event.button !== 0 && event.button !== 2)) return;
      event.preventDefault();
      this.onPick(index, event.button);
    });
    canvas.addEventListener("contextmenu", (event) => event.preventDefault());
    canvas.addEventListener("pointermove", (event) => this.hover(this.indexAt(event)));
    canvas.addEventListener("pointerleave", () => this.hover(null));
  }

  /** The index of the swatch under a pointer event, or null. */
  indexAt(event) {
    const box = this.canvas.getBoundingClientRect();
    const column = Math.floor(((event.clientX - box.left) / box.width) * SIDE);
    const row = Math.floor(((event.clientY - box.top) / box.height) * SIDE);
    if (column < 0 || row < 0 || column >= SIDE || row >= SIDE) return null;
    return row * SIDE + column;
  }

  /** Frames the swatch under the pointer (null: none) and tells its index. */
  hover(index) {
    if (index !== this.hovered) {
      this.hovered = index;
      if (this.rgb) this.draw(this.rgb, ...this.marked);
    }
    this.tell(index);
  }

  /** Says which index and colour is under the pointer (or the current ones, with none). */
  tell(index) {
    if (index === null) {
      const [primary, secondary] = this.marked;
      this.info.textContent = `primary ${this.describe(primary)}; secondary ${this.describe(secondary)}`;
    } else {
      this.info.textContent = `index ${this.describe(index)}`;
    }
  }

  describe(index) {
    return `${index} ${index === 0 || !this.rgb ? "blank" : hexColour(this.rgb, index)}`;
  }

  /** Draws the swatches of `rgb` with `primary` and `secondary` marked. */
  draw(rgb, primary, secondary) {
    this.rgb = rgb;
    this.marked = [primary, secondary];
    const c = this.canvas.getContext("2d");
    const ratio = this.canvas.width / (SIDE * SWATCH);
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.fillStyle = "#15171a";
    c.fillRect(0, 0, SIDE * SWATCH, SIDE * SWATCH);
    for (let index = 0; index < 256; index++) {
      const x = (index % SIDE) * SWATCH;
      const y = Math.floor(index / SIDE) * SWATCH;
      if (index === 0) {
        c.fillStyle = "#8a8a8a";
        c.fillRect(x, y, SWATCH - 1, SWATCH - 1);
        c.fillStyle = "#b8b8b8";
        c.fillRect(x, y, SWATCH / 2, SWATCH / 2);
        c.fillRect(x + SWATCH / 2, y + SWATCH / 2, SWATCH / 2, SWATCH / 2);
      } else {
        // A dark line between swatches, so that neighbours alike stay apart.
        c.fillStyle = hexColour(rgb, index);
        c.fillRect(x, y, SWATCH - 1, SWATCH - 1);
      }
    }
    this.mark(c, secondary, [3, 2]);
    this.mark(c, primary, []);
    if (this.hovered != null) {
      c.strokeStyle = "#ffd400";
      c.lineWidth = 1;
      c.strokeRect(
        (this.hovered % SIDE) * SWATCH + 0.5,
        Math.floor(this.hovered / SIDE) * SWATCH + 0.5,
        SWATCH - 2,
        SWATCH - 2,
      );
    }
    this.tell(this.hovered ?? null);
  }

  mark(c, index, dash) {
    const x = (index % SIDE) * SWATCH;
    const y = Math.floor(index / SIDE) * SWATCH;
    c.setLineDash(dash);
    c.lineWidth = 2;
    c.strokeStyle = "#000";
    c.strokeRect(x + 1, y + 1, SWATCH - 2, SWATCH - 2);
    c.lineWidth = 1;
    c.strokeStyle = "#fff";
    c.strokeRect(x + 2.5, y + 2.5, SWATCH - 5, SWATCH - 5);
    c.setLineDash([]);
  }
}
