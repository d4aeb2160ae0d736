// One entry large, and the tools that change it: the Editor ties the editing model (the
// pixels, the selection, the history every change goes through), the canvas view, the
// preview, the tools (one module each, in editor/tools/) and the commands together, and
// hands the pointer and the keys to them. Its controls are the elements of the editor's
// block in index.html, found by their ids.

import { drawIndices } from "./grid.js";
import { hexColour } from "./palette.js";
import { copy, cutOut, heldAsPicture, pasteIn } from "./editor/clipboard.js";
import { Controls } from "./editor/controls.js";
import { listen } from "./editor/input.js";
import { EditModel } from "./editor/model.js";
import { Preview } from "./editor/preview.js";
import { toolNamed } from "./editor/tools/index.js";
import { flipPicture, mirrorPicture, nudgePicture, rotatePicture } from "./editor/transforms.js";
import { View } from "./editor/view.js";

const READ_ONLY = "the file is served read-only: nothing here can be changed";

export class Editor {
  /** The page's editor (there is one), for a module that only imports this one. */
  static instance = null;

  constructor(elements, { onChange }) {
    Editor.instance = this;
    this.el = elements;
    this.onChange = onChange;
    this.view = new View(elements);
    this.preview = new Preview(
      document.getElementById("preview-1"),
      document.getElementById("preview-2"),
    );
    this.model = null;
    this.tool = "pencil";
    this.toolBefore = "pencil";
    this.pen = 1;
    this.secondary = 0;
    this.cursor = { x: 0, y: 0 };
    this.hover = null;
    this.editable = true;
    this.underlay = null;
    this.fitted = true;
    this.painting = false;
    this.tools = this.toolContext();
    this.controls = new Controls(this);
    listen(this);
    this.controls.show();
  }

  // ---- what app.js reads

  get pixels() {
    return this.model?.pixels;
  }

  get saved() {
    return this.model?.saved;
  }

  get width() {
    return this.model?.width;
  }

  get height() {
    return this.model?.height;
  }

  get zoom() {
    return this.view.zoom;
  }

  get undoStack() {
    return this.model?.undoStack ?? [];
  }

  get redoStack() {
    return this.model?.redoStack ?? [];
  }

  get selection() {
    return this.model?.selection ?? null;
  }

  /** True exactly when the picture differs from the one the server last held. */
  get dirty() {
    return Boolean(this.model?.dirty);
  }

  // ---- opening, saving, the palette

  /** Shows entry `index`'s pixels, the ones the server holds at `version`; no history. */
  open(index, width, height, pixels, version) {
    const sameEntry = this.index === index && this.width === width && this.height === height;
    this.index = index;
    this.version = version;
    this.model = new EditModel(width, height, pixels);
    this.drag = null;
    this.picture = new OffscreenCanvas(width, height);
    this.pictureContext = this.picture.getContext("2d");
    this.image = this.pictureContext.createImageData(width, height);
    this.view.setSize(width, height);
    if (!sameEntry) {
      this.cursor = { x: 0, y: 0 };
      this.fitted = true;
      this.view.setZoom(this.view.fittingZoom());
    }
    this.controls.say(null);
    this.refresh();
  }

  /** The server now holds these pixels at `version` (after a save). */
  markSaved(version, pixels) {
    this.model?.markSaved(pixels);
    this.version = version;
    this.changed();
  }

  setPalette(rgb, lut) {
    this.rgb = rgb;
    this.lut = lut;
    if (this.model) this.refresh();
    else this.changed();
  }

  /**
   * Something to draw under the picture (its blank pixels show it), at each paint, or null:
   * `draw(context, {left, top, zoom, width, height, viewWidth, viewHeight})`, where the
   * picture's top left is at (left, top) of the canvas in CSS pixels, a pixel `zoom` wide.
   */
  setUnderlay(draw) {
    this.underlay = draw;
    this.schedulePaint();
  }

  // ---- tools, colours, zoom

  setTool(name) {
    if (!toolNamed(name)) return;
    if (name !== this.tool) this.toolBefore = this.tool;
    this.tool = name;
    this.changed();
  }

  setPen(index) {
    this.pen = clampIndex(index);
    this.changed();
  }

  setSecondary(index) {
    this.secondary = clampIndex(index);
    this.changed();
  }

  swapColours() {
    [this.pen, this.secondary] = [this.secondary, this.pen];
    this.changed();
  }

  /** Takes `index` as the primary colour (button 0) or the secondary (button 2). */
  pick(index, button) {
    if (button === 2) this.setSecondary(index);
    else this.setPen(index);
  }

  /** Sets the zoom; with `around` (a pointer event) the pixel under the pointer stays put. */
  setZoom(zoom, around = null) {
    if (!this.model) {
      this.view.zoom = Math.max(1, Math.min(32, Math.round(zoom)));
      return this.changed();
    }
    this.view.setZoom(zoom, around);
    this.fitted = this.view.zoom === this.view.fittingZoom();
    if (!around) this.view.reveal(this.cursor);
    this.schedulePaint();
    this.changed();
  }

  // ---- changes

  undo() {
    // A stroke still held is ended first, so that it is a step of its own.
    this.endTool();
    if (this.model?.undo() != null) this.refresh();
  }

  redo() {
    this.endTool();
    if (this.model?.redo() != null) this.refresh();
  }

  /** Replaces the whole picture (a dropped or pasted one), as one step named `label`. */
  replace(pixels, label = "replace") {
    if (!this.model) return false;
    if (!this.editable) return this.refuse(READ_ONLY);
    this.endTool();
    const changed = this.model.replace(pixels, label);
    this.refresh();
    return changed;
  }

  copy() {
    return this.model && copy(this.model);
  }

  cut() {
    return this.edit(() => cutOut(this.model));
  }

  paste() {
    return this.edit(() => pasteIn(this.model));
  }

  /** What was copied becomes the entry's whole picture, at its top left on blank. */
  pasteAsPicture() {
    const pixels = this.model && heldAsPicture(this.model.width, this.model.height);
    if (!pixels) return this.refuse("nothing has been copied yet");
    return this.replace(pixels, "paste as picture");
  }

  mirror() {
    return this.edit(() => mirrorPicture(this.model).changed);
  }

  flip() {
    return this.edit(() => flipPicture(this.model).changed);
  }

  rotateClockwise() {
    return this.rotate(true);
  }

  rotateAnticlockwise() {
    return this.rotate(false);
  }

  rotate(clockwise) {
    return this.edit(() => {
      const done = rotatePicture(this.model, clockwise);
      if (done.refused) this.refuse(`rotate: ${done.refused}`);
      return done.changed;
    });
  }

  /** Shifts the selection's pixels (or the picture's) a pixel, wrapping round. */
  nudge(dx, dy) {
    return this.edit(() => nudgePicture(this.model, dx, dy).changed);
  }

  selectAll() {
    if (!this.model) return;
    this.model.selection = { x: 0, y: 0, w: this.model.width, h: this.model.height };
    this.schedulePaint();
  }

  deselect() {
    if (!this.model?.selection) return false;
    this.model.selection = null;
    this.schedulePaint();
    return true;
  }

  /** Makes the selection blank, as one step. */
  clearSelection() {
    const box = this.model?.selection;
    if (!box) return false;
    return this.edit(() => {
      this.model.begin();
      for (let y = Math.max(0, box.y); y < Math.min(this.model.height, box.y + box.h); y++) {
        const row = y * this.model.width;
        this.model.pixels.fill(
          0,
          row + Math.max(0, box.x),
          row + Math.min(this.model.width, box.x + box.w),
        );
      }
      return this.model.commit("delete");
    });
  }

  /** Runs a command of editor/commands.js. */
  run(command) {
    if (!this.model) return;
    if (command.changes && !this.editable) return this.refuse(READ_ONLY);
    this[command.method]();
  }

  /** Makes a change `change()` through the model, when the file may be changed. */
  edit(change) {
    if (!this.model) return false;
    if (!this.editable) return this.refuse(READ_ONLY);
    this.endTool();
    const changed = change();
    this.refresh();
    return changed;
  }

  refuse(why) {
    this.controls.say(why);
    return false;
  }

  /** The context the tools work in: the model and the editor's colours and settings. */
  toolContext() {
    const editor = this;
    return {
      get model() {
        return editor.model;
      },
      get filled() {
        return editor.controls.filled.checked;
      },
      colour: (button) => (button === 2 ? editor.secondary : editor.pen),
      pick: (index, button) => editor.pick(index, button),
      previousTool: () => editor.setTool(editor.toolBefore),
    };
  }

  // ---- showing it

  /** The pixels changed: the picture, the preview, the pixel told, the controls. */
  refresh() {
    if (!this.model) return this.changed();
    if (this.lut) drawIndices(this.pictureContext, this.image, this.model.pixels, this.lut);
    this.preview.show(this.picture, this.model.width, this.model.height);
    if (this.hover || this.el.info.textContent !== "—") {
      this.el.info.textContent = this.describe(this.hover ?? this.cursor);
    }
    this.schedulePaint();
    this.changed();
  }

  /** Anything else changed: the controls and app.js are told. */
  changed() {
    this.controls.show();
    this.onChange();
  }

  /** Paints the view once at the next frame, however many changes come before it. */
  schedulePaint() {
    if (this.painting) return;
    this.painting = true;
    requestAnimationFrame(() => {
      this.painting = false;
      this.paint();
    });
  }

  paint() {
    if (!this.model) return;
    const focused = document.activeElement === this.el.scroller;
    this.view.paint({
      picture: this.picture,
      underlay: this.underlay,
      selection: this.model.selection,
      hover: this.hover,
      cursor: focused ? this.cursor : null,
    });
  }

  /** "x, y: index, colour" of a pixel. */
  describe(point) {
    if (!point || !this.model) return "—";
    const index = this.model.at(point.x, point.y);
    const colour = index === 0 || !this.rgb ? "blank" : hexColour(this.rgb, index);
    return `x ${point.x}, y ${point.y}: index ${index}, ${colour}`;
  }

  // ---- what the pointer and the keys (editor/input.js) do

  /** Starts the current tool at `point`; false when it may not be used (read-only). */
  startTool(point, how) {
    const tool = toolNamed(this.tool);
    const moving =
      tool.name === "select" && this.model.selection && inside(this.model.selection, point);
    if (!this.editable && (tool.changes || moving)) {
      this.refuse(READ_ONLY);
      return false;
    }
    this.controls.say(null);
    this.drag = { tool, state: tool.down(this.tools, point, how), last: point };
    this.refresh();
    return true;
  }

  moveTool(point) {
    const drag = this.drag;
    if (!drag || (point.x === drag.last.x && point.y === drag.last.y)) return;
    drag.last = point;
    drag.tool.move(this.tools, drag.state, point);
    this.refresh();
  }

  endTool() {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    drag.tool.up(this.tools, drag.state);
    this.refresh();
  }

  /** Moves the keyboard's cursor by (dx, dy), kept inside the picture and in view. */
  moveCursor(dx, dy) {
    this.cursor = {
      x: Math.max(0, Math.min(this.model.width - 1, this.cursor.x + dx)),
      y: Math.max(0, Math.min(this.model.height - 1, this.cursor.y + dy)),
    };
    this.view.reveal(this.cursor);
    this.el.info.textContent = this.describe(this.cursor);
    this.schedulePaint();
  }

  /** The tool used once at the keyboard's cursor (Space, Enter). */
  applyAtCursor() {
    if (!this.model) return;
    if (this.startTool(this.cursor, { button: 0, shift: false })) this.endTool();
    this.el.info.textContent = this.describe(this.cursor);
  }
}

const clampIndex = (index) => Math.max(0, Math.min(255, index | 0));

const inside = (box, point) =>
  point.x >= box.x && point.y >= box.y && point.x < box.x + box.w && point.y < box.y + box.h;
