// A range of entries played as an animation at a chosen frame rate, in a canvas of its own.
// The frames are read once (from the grid's cache or the server) and turned into colours
// before playing, so that a frame costs one putImageData; the entry being edited is shown as
// it is now, unsaved changes included. The canvas names the entry it shows (data-entry).

// Frames turned into colours are 4 bytes a pixel: the range is bounded by their bytes.
const FRAME_BYTES_MOST = 64 * 1024 * 1024;

export class Animation {
  /**
   * `el`: {view, from, to, fps, play, note}; `pixelsOf(first, last)` gives the entries'
   * pixels; `live()` the open entry {index, pixels} or null.
   */
  constructor(el, { pixelsOf, live }) {
    this.el = el;
    this.pixelsOf = pixelsOf;
    this.live = live;
    this.context = el.view.getContext("2d");
    this.playing = false;
    this.frames = [];
    this.run = 0;
    el.play.addEventListener("click", () => (this.playing ? this.stop() : this.start()));
    el.fps.addEventListener("change", () => this.playing && this.restartClock());
  }

  /** Takes a new file or palette: what plays stops, and the range is kept within the file. */
  setFile(file, lut) {
    this.file = file;
    this.lut = lut;
    const last = Math.max(0, file.entry_count - 1);
    for (const field of [this.el.from, this.el.to]) field.max = String(last);
    if (Number(this.el.to.value) > last) this.el.to.value = String(last);
    if (Number(this.el.from.value) > last) this.el.from.value = "0";
    if (this.playing) this.start();
  }

  /** The range asked for, or {error}. */
  range() {
    const first = Number(this.el.from.value);
    const last = Number(this.el.to.value);
    const count = this.file?.entry_count ?? 0;
    const fps = Number(this.el.fps.value);
    if (![first, last].every((n) => Number.isInteger(n) && n >= 0 && n < count) || last < first) {
      return { error: `play entries from 0 to ${count - 1}, the first no later than the last` };
    }
    if (!(fps >= 1 && fps <= 120)) return { error: "play 1 to 120 frames a second" };
    const most = Math.floor(FRAME_BYTES_MOST / (4 * this.file.width * this.file.height));
    if (last - first + 1 > most) return { error: `play at most ${most} entries of this size` };
    return { first, last, fps };
  }

  async start() {
    this.stop();
    const asked = this.range();
    if (asked.error) {
      this.el.note.textContent = asked.error;
      return;
    }
    const run = ++this.run;
    this.el.note.textContent = "reading the entries…";
    const { width, height } = this.file;
    const pixels = await this.pixelsOf(asked.first, asked.last);
    if (run !== this.run) return;
    const missing = pixels.findIndex((p) => !p);
    if (missing >= 0) {
      this.el.note.textContent = `entry ${asked.first + missing} cannot be read: it is not played`;
      return;
    }
    this.el.view.width = width;
    this.el.view.height = height;
    this.frames = pixels.map((p, i) => ({ index: asked.first + i, image: this.colours(p) }));
    this.fps = asked.fps;
    this.playing = true;
    this.el.play.textContent = "Stop";
    this.el.play.setAttribute("aria-pressed", "true");
    this.el.note.textContent = "";
    this.restartClock();
    this.shown = -1;
    requestAnimationFrame((now) => this.tick(now, run));
  }

  stop() {
    this.run++;
    this.playing = false;
    this.el.play.textContent = "Play";
    this.el.play.setAttribute("aria-pressed", "false");
  }

  restartClock() {
    this.started = performance.now();
    this.fps = Number(this.el.fps.value) || this.fps;
  }

  colours(pixels) {
    const image = new ImageData(this.file.width, this.file.height);
    const words = new Uint32Array(image.data.buffer);
    const lut = this.lut;
    for (let i = 0; i < pixels.length; i++) words[i] = lut[pixels[i]];
    return image;
  }

  tick(now, run) {
    if (run !== this.run) return;
    const at = Math.floor((Math.max(0, now - this.started) * this.fps) / 1000) % this.frames.length;
    const frame = this.frames[at];
    const live = this.live();
    // The entry being edited changes under the animation: it is drawn from its pixels now.
    if (live && live.index === frame.index) {
      this.context.putImageData(this.colours(live.pixels), 0, 0);
      this.el.view.dataset.entry = String(frame.index);
    } else if (at !== this.shown) {
      this.context.putImageData(frame.image, 0, 0);
      this.el.view.dataset.entry = String(frame.index);
    }
    this.shown = at;
    requestAnimationFrame((next) => this.tick(next, run));
  }
}
