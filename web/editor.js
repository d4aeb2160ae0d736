// One entry large: drawn nearest neighbour at 1 to 32 times, a pixel grid from 8 times up,
// the pixel under the pointer or the keyboard's cursor told, and the tools that change it.
// Only the part of the picture in the viewport is drawn, so 32 times costs what 1 time does.

import { drawIndices } from "./grid.js";
import { hexColour } from "./palette.js";

const UNDO_MOST = 200;

export class Editor {
  constructor(elements, { onChange }) {
    this.el = elements;
    this.onChange = onChange;
    this.context = elements.view.getContext("2d");
    this.tool = "pencil";
    this.pen = 1;
    this.zoom = 4;
    this.cursor = { x: 0, y: 0 };
    this.hover = null;
    this.undoStack = [];
    this.redoStack = [];
    this.editable = true;
    this.listen();
  }

  /** Shows entry `index`'s pixels, the ones the server holds at `version`. */
  open(index, width, height, pixels, version) {
    const sameEntry = this.index === index && this.width === width && this.height === height;
    this.index = index;
    this.width = width;
    this.height = height;
    this.pixels = pixels.slice();
    this.saved = pixels.slice();
    this.version = version;
    this.undoStack = [];
    this.redoStack = [];
    this.picture = new OffscreenCanvas(width, height);
    this.pictureContext = this.picture.getContext("2d");
    this.image = this.pictureContext.createImageData(width, height);
    if (!sameEntry) {
      this.cursor = { x: 0, y: 0 };
      this.setZoom(this.fittingZoom());
    }
    this.refresh();
  }

  /** True when the picture differs from what the server held when it was opened or saved. */
  get dirty() {
    if (!this.pixels) return false;
    for (let i = 0; i < this.pixels.length; i++) if (this.pixels[i] !== this.saved[i]) return true;
    return false;
  }

  /** The server now holds these pixels at `version` (after a save). */
  markSaved(version, pixels) {
    this.saved = pixels.slice();
    this.version = version;
    this.onChange();
  }

  setPalette(rgb, lut) {
    this.rgb = rgb;
    this.lut = lut;
    if (this.pixels) this.refresh();
  }

  setTool(tool) {
    this.tool = tool;
    this.onChange();
  }

  setPen(index) {
    this.pen = Math.max(0, Math.min(255, index | 0));
    this.onChange();
  }

  setZoom(zoom) {
    this.zoom = Math.max(1, Math.min(32, Math.round(zoom)));
    if (!this.pixels) return;
    this.el.sizer.style.width = `${this.width * this.zoom}px`;
    this.el.sizer.style.height = `${this.height * this.zoom}px`;
    this.scrollToCursor();
    this.paint();
    this.onChange();
  }

  fittingZoom() {
    const room = Math.min(
      this.el.scroller.clientWidth / this.width,
      this.el.scroller.clientHeight / this.height,
    );
    return Math.max(1, Math.min(32, Math.floor(room)));
  }

  undo() {
    if (!this.undoStack.length) return;
    this.redoStack.push(this.pixels);
    this.pixels = this.undoStack.pop();
    this.refresh();
  }

  redo() {
    if (!this.redoStack.length) return;
    this.undoStack.push(this.pixels);
    this.pixels = this.redoStack.pop();
    this.refresh();
  }

  /** Keeps the picture as it is now, to go back to, before a change. */
  remember() {
    this.undoStack.push(this.pixels.slice());
    if (this.undoStack.length > UNDO_MOST) this.undoStack.shift();
    this.redoStack = [];
  }

  /** Drops the step remembered last when the change after it changed nothing. */
  forgetIfSame() {
    const before = this.undoStack[this.undoStack.length - 1];
    if (before && before.every((value, i) => value === this.pixels[i])) this.undoStack.pop();
    this.onChange();
  }

  /** Puts the picture in the offscreen canvas and the viewport. */
  refresh() {
    drawIndices(this.pictureContext, this.image, this.pixels, this.lut);
    if (this.hover || this.el.info.textContent !== "—") {
      this.el.info.textContent = this.describe(this.hover ?? this.cursor);
    }
    this.paint();
    this.onChange();
  }

  /** Draws the visible part of the picture, the grid and the cursors into the viewport. */
  paint() {
    if (!this.pixels) return;
    const { view, scroller } = this.el;
    const w = scroller.clientWidth;
    const h = scroller.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    if (view.width !== Math.round(w * ratio) || view.height !== Math.round(h * ratio)) {
      view.width = Math.round(w * ratio);
      view.height = Math.round(h * ratio);
      view.style.width = `${w}px`;
      view.style.height = `${h}px`;
    }
    const c = this.context;
    const z = this.zoom;
    const left = scroller.scrollLeft;
    const top = scroller.scrollTop;
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.clearRect(0, 0, w, h);
    c.imageSmoothingEnabled = false;
    const shownW = Math.min(w, this.width * z - left);
    const shownH = Math.min(h, this.height * z - top);
    this.checker(c, shownW, shownH);
    c.drawImage(this.picture, -left, -top, this.width * z, this.height * z);
    if (z >= 8) this.gridLines(c, left, top, shownW, shownH);
    if (this.hover) this.outline(c, this.hover, left, top, "rgba(255,255,255,0.9)");
    if (document.activeElement === scroller) this.outline(c, this.cursor, left, top, "#ff2d95");
  }

  // Blank pixels show a checkerboard, fixed to the viewport.
  checker(c, w, h) {
    c.fillStyle = "#8a8a8a";
    c.fillRect(0, 0, w, h);
    c.fillStyle = "#b8b8b8";
    for (let y = 0; y < h; y += 8) {
      for (let x = ((y / 8) % 2) * 8; x < w; x += 16) {
        c.fillRect(x, y, Math.min(8, w - x), Math.min(8, h - y));
      }
    }
  }

  gridLines(c, left, top, w, h) {
    const z = this.zoom;
    c.strokeStyle = "rgba(0,0,0,0.35)";
    c.lineWidth = 1;
    c.beginPath();
    for (let x = Math.ceil(left / z) * z - left; x <= w; x += z) {
      c.moveTo(x + 0.5, 0);
      c.lineTo(x + 0.5, h);
    }
    for (let y = Math.ceil(top / z) * z - top; y <= h; y += z) {
      c.moveTo(0, y + 0.5);
      c.lineTo(w, y + 0.5);
    }
    c.stroke();
  }

  outline(c, point, left, top, colour) {
    const z = this.zoom;
    c.strokeStyle = colour;
    c.lineWidth = 2;
    c.strokeRect(
      point.x * z - left + 1,
      point.y * z - top + 1,
      Math.max(1, z - 2),
      Math.max(1, z - 2),
    );
  }

  /** The pixel at a pointer event, or null outside the picture. */
  pixelAt(event) {
    const { scroller } = this.el;
    const box = scroller.getBoundingClientRect();
    const vx = event.clientX - box.left - scroller.clientLeft;
    const vy = event.clientY - box.top - scroller.clientTop;
    if (vx < 0 || vy < 0 || vx >= scroller.clientWidth || vy >= scroller.clientHeight) return null;
    const x = Math.floor((vx + scroller.scrollLeft) / this.zoom);
    const y = Math.floor((vy + scroller.scrollTop) / this.zoom);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return null;
    return { x, y };
  }

  /** "x, y: index, colour" of a pixel. */
  describe(point) {
    if (!point || !this.pixels) return "—";
    const index = this.pixels[point.y * this.width + point.x];
    const colour = index === 0 ? "blank" : hexColour(this.rgb, index);
    return `x ${point.x}, y ${point.y}: index ${index}, ${colour}`;
  }

  /** Applies the tool at a pixel; `line` continues a pencil stroke from `from`. */
  apply(point, from = null) {
    const at = point.y * this.width + point.x;
    if (this.tool === "picker") {
      this.setPen(this.pixels[at]);
      this.setTool("pencil");
      return;
    }
    const value = this.tool === "eraser" ? 0 : this.pen;
    if (this.tool === "fill") this.fill(point, value);
    else this.line(from ?? point, point, value);
    this.refresh();
  }

  line(from, to, value) {
    let { x, y } = from;
    const dx = Math.abs(to.x - x);
    const dy = -Math.abs(to.y - y);
    const sx = x < to.x ? 1 : -1;
    const sy = y < to.y ? 1 : -1;
    let error = dx + dy;
    for (;;) {
      this.pixels[y * this.width + x] = value;
      if (x === to.x && y === to.y) return;
      const twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x += sx;
      }
      if (twice <= dx) {
        error += dx;
        y += sy;
      }
    }
  }

  /** Four-way flood fill of the region of the pixel's index. */
  fill(point, value) {
    const { width, height, pixels } = this;
    const target = pixels[point.y * width + point.x];
    if (target === value) return;
    const stack = [point.y * width + point.x];
    while (stack.length) {
      const at = stack.pop();
      if (pixels[at] !== target) continue;
      pixels[at] = value;
      const x = at % width;
      if (x > 0) stack.push(at - 1);
      if (x < width - 1) stack.push(at + 1);
      if (at >= width) stack.push(at - width);
      if (at < width * (height - 1)) stack.push(at + width);
    }
  }

  /** Replaces the whole picture (a dropped PNG read in the page), as one step to undo. */
  replace(pixels) {
    this.remember();
    this.pixels = pixels.slice();
    this.refresh();
  }

  listen() {
    const { scroller } = this.el;
    let stroke = null;
    scroller.addEventListener("scroll", () => this.paint(), { passive: true });
    new ResizeObserver(() => this.paint()).observe(scroller);
    scroller.addEventListener("focus", () => this.paint());
    scroller.addEventListener("blur", () => this.paint());
    scroller.addEventListener("pointerdown", (event) => {
      const point = this.pixels && this.pixelAt(event);
      if (!point || event.button !== 0) return;
      event.preventDefault();
      scroller.focus({ preventScroll: true });
      this.cursor = point;
      if (!this.editable) return this.paint();
      if (this.tool !== "picker") this.remember();
      stroke = { last: point };
      scroller.setPointerCapture(event.pointerId);
      this.apply(point);
      this.el.info.textContent = this.describe(point);
    });
    scroller.addEventListener("pointermove", (event) => {
      if (!this.pixels) return;
      this.hover = this.pixelAt(event);
      this.el.info.textContent = this.describe(this.hover ?? this.cursor);
      if (stroke && this.hover && (this.tool === "pencil" || this.tool === "eraser")) {
        this.apply(this.hover, stroke.last);
        stroke.last = this.hover;
      } else {
        this.paint();
      }
    });
    scroller.addEventListener("pointerleave", () => {
      this.hover = null;
      this.paint();
    });
    const end = () => {
      if (stroke) this.forgetIfSame();
      stroke = null;
    };
    scroller.addEventListener("pointerup", end);
    scroller.addEventListener("pointercancel", end);
    scroller.addEventListener(
      "wheel",
      (event) => {
        if (!event.ctrlKey || !this.pixels) return;
        event.preventDefault();
        this.setZoom(this.zoom + (event.deltaY < 0 ? 1 : -1));
      },
      { passive: false },
    );
    scroller.addEventListener("keydown", (event) => this.key(event));
  }

  key(event) {
    if (!this.pixels || event.ctrlKey || event.metaKey || event.altKey) return;
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (event.key in steps) {
      event.preventDefault();
      const [dx, dy] = steps[event.key];
      const far = event.shiftKey ? 8 : 1;
      this.cursor = {
        x: Math.max(0, Math.min(this.width - 1, this.cursor.x + dx * far)),
        y: Math.max(0, Math.min(this.height - 1, this.cursor.y + dy * far)),
      };
      this.scrollToCursor();
      this.el.info.textContent = this.describe(this.cursor);
      this.paint();
    } else if ((event.key === " " || event.key === "Enter") && this.editable) {
      event.preventDefault();
      if (this.tool !== "picker") this.remember();
      this.apply(this.cursor);
      this.el.info.textContent = this.describe(this.cursor);
    }
  }

  scrollToCursor() {
    const { scroller } = this.el;
    const z = this.zoom;
    const x = this.cursor.x * z;
    const y = this.cursor.y * z;
    if (x < scroller.scrollLeft) scroller.scrollLeft = x;
    if (x + z > scroller.scrollLeft + scroller.clientWidth)
      scroller.scrollLeft = x + z - scroller.clientWidth;
    if (y < scroller.scrollTop) scroller.scrollTop = y;
    if (y + z > scroller.scrollTop + scroller.clientHeight)
      scroller.scrollTop = y + z - scroller.clientHeight;
  }
}
