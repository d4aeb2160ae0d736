// Onion skin: the entries before and after the one being edited, drawn faintly under it, so
// that its blank pixels show where the neighbours' are. Drawn through the editor's underlay,
// which the editor calls on each paint with its context and where the picture lies.

const FAINT = 0.3;

export class OnionSkin {
  /** `pixelsOf(first, last)` gives entries' pixels (null for one that cannot be read). */
  constructor(editor, pixelsOf) {
    this.editor = editor;
    this.pixelsOf = pixelsOf;
    this.on = false;
    this.layers = [];
    this.run = 0;
  }

  /** Whether the editor can draw under its picture at all. */
  get available() {
    return typeof this.editor.setUnderlay === "function";
  }

  /** Turns the onion skin on or off for the open entry. */
  async show(on) {
    this.on = on;
    await this.follow();
  }

  /**
   * Reads the open entry's neighbours again (another entry opened, another palette, or the
   * file changed) and has the editor paint them under its picture.
   */
  async follow() {
    if (!this.available) return;
    const run = ++this.run;
    const { editor } = this;
    if (!this.on || !editor.pixels || !this.file) {
      this.layers = [];
      editor.setUnderlay(null);
      return;
    }
    const index = editor.index;
    const first = Math.max(0, index - 1);
    const last = Math.min(this.file.entry_count - 1, index + 1);
    const pixels = await this.pixelsOf(first, last);
    if (run !== this.run) return;
    this.layers = [];
    pixels.forEach((p, i) => {
      if (first + i !== index && p) this.layers.push({ index: first + i, canvas: this.draw(p) });
    });
    editor.setUnderlay((context, geometry) => this.paint(context, geometry));
  }

  setFile(file, lut) {
    this.file = file;
    this.lut = lut;
    if (this.on) this.follow();
  }

  draw(pixels) {
    const { width, height } = this.file;
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext("2d");
    const image = context.createImageData(width, height);
    const words = new Uint32Array(image.data.buffer);
    for (let i = 0; i < pixels.length; i++) words[i] = this.lut[pixels[i]];
    context.putImageData(image, 0, 0);
    return canvas;
  }

  /** Paints the neighbours where the editor's picture lies: `geometry` {left, top, zoom}. */
  paint(context, geometry) {
    const { width, height } = this.file;
    const { left, top, zoom } = geometry;
    context.save();
    context.imageSmoothingEnabled = false;
    context.globalAlpha = FAINT;
    for (const layer of this.layers) {
      context.drawImage(layer.canvas, left, top, width * zoom, height * zoom);
    }
    context.restore();
  }
}
