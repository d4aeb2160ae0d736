// The canvas the entry is shown in: nearest neighbour at 1 to 32 times, the part in the
// viewport only (so 32 times costs what 1 time does), a pixel grid from 8 times up, what
// another module draws faintly under the picture, the selection, the pointer's pixel and
// the keyboard's cursor. The scroller's scroll position is the pan; the canvas stays put
// over the viewport and is drawn at the scroll offsets.

const ZOOM_LEAST = 1;
const ZOOM_MOST = 32;
const GRID_FROM = 8;

export class View {
  constructor({ view, scroller, sizer }) {
    this.canvas = view;
    this.scroller = scroller;
    this.sizer = sizer;
    this.context = view.getContext("2d");
    this.zoom = 4;
    this.width = 0;
    this.height = 0;
  }

  /** The picture to show is `width` × `height`. */
  setSize(width, height) {
    this.width = width;
    this.height = height;
  }

  /** The largest whole zoom showing the whole picture in the viewport. */
  fittingZoom() {
    const room = Math.min(
      this.scroller.clientWidth / this.width,
      this.scroller.clientHeight / this.height,
    );
    return clampZoom(Math.floor(room));
  }

  /**
   * Sets the zoom; with `around` (a pointer event's client position) the picture's point
   * under it stays under it.
   */
  setZoom(zoom, around = null) {
    const old = this.zoom;
    this.zoom = clampZoom(Math.round(zoom));
    this.sizer.style.width = `${this.width * this.zoom}px`;
    this.sizer.style.height = `${this.height * this.zoom}px`;
    if (!around) return;
    const { x, y } = this.viewportPoint(around);
    const s = this.scroller;
    s.scrollLeft = ((x + s.scrollLeft) / old) * this.zoom - x;
    s.scrollTop = ((y + s.scrollTop) / old) * this.zoom - y;
  }

  /** A client position in the viewport's own pixels. */
  viewportPoint({ clientX, clientY }) {
    const box = this.scroller.getBoundingClientRect();
    return {
      x: clientX - box.left - this.scroller.clientLeft,
      y: clientY - box.top - this.scroller.clientTop,
    };
  }

  /**
   * The picture's pixel at a pointer event: null outside the viewport or (unless `clamped`)
   * outside the picture; a clamped one is the nearest pixel, for drags past the edge.
   */
  pixelAt(event, clamped = false) {
    const { x: vx, y: vy } = this.viewportPoint(event);
    const s = this.scroller;
    if (!clamped && (vx < 0 || vy < 0 || vx >= s.clientWidth || vy >= s.clientHeight)) return null;
    let x = Math.floor((vx + s.scrollLeft) / this.zoom);
    let y = Math.floor((vy + s.scrollTop) / this.zoom);
    if (clamped) {
      x = Math.max(0, Math.min(this.width - 1, x));
      y = Math.max(0, Math.min(this.height - 1, y));
    }
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return null;
    return { x, y };
  }

  /** Where the view is scrolled to, to pan from. */
  scrollPosition() {
    return { left: this.scroller.scrollLeft, top: this.scroller.scrollTop };
  }

  /** The view scrolled from `from` by a drag of (dx, dy) screen pixels. */
  panFrom(from, dx, dy) {
    this.scroller.scrollLeft = from.left - dx;
    this.scroller.scrollTop = from.top - dy;
  }

  /** Scrolls so that pixel `point` is in the viewport. */
  reveal(point) {
    const s = this.scroller;
    const z = this.zoom;
    const x = point.x * z;
    const y = point.y * z;
    if (x < s.scrollLeft) s.scrollLeft = x;
    if (x + z > s.scrollLeft + s.clientWidth) s.scrollLeft = x + z - s.clientWidth;
    if (y < s.scrollTop) s.scrollTop = y;
    if (y + z > s.scrollTop + s.clientHeight) s.scrollTop = y + z - s.clientHeight;
  }

  /** Where the picture is on the canvas: what an underlay needs to draw in line with it. */
  geometry() {
    const s = this.scroller;
    return {
      left: -s.scrollLeft,
      top: -s.scrollTop,
      zoom: this.zoom,
      width: this.width,
      height: this.height,
      viewWidth: s.clientWidth,
      viewHeight: s.clientHeight,
    };
  }

  /**
   * Draws `scene`: {picture (a canvas of the picture at 1×), underlay(context, geometry),
   * selection, hover, cursor (null when not shown)}.
   */
  paint(scene) {
    const { canvas, scroller } = this;
    const w = scroller.clientWidth;
    const h = scroller.clientHeight;
    const ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
      canvas.style.width = `${w}px`;
      canvas.style.height = `${h}px`;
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
    checker(c, shownW, shownH);
    if (scene.underlay) {
      c.save();
      scene.underlay(c, this.geometry());
      c.restore();
      c.setTransform(ratio, 0, 0, ratio, 0, 0);
      c.imageSmoothingEnabled = false;
    }
    c.drawImage(scene.picture, -left, -top, this.width * z, this.height * z);
    if (z >= GRID_FROM) gridLines(c, z, left, top, shownW, shownH);
    if (scene.selection) this.marquee(c, scene.selection, left, top);
    if (scene.hover) this.outline(c, scene.hover, left, top, "rgba(255,255,255,0.9)");
    if (scene.cursor) this.outline(c, scene.cursor, left, top, "#ff2d95");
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

  // Black and white dashes, seen on any colour.
  marquee(c, box, left, top) {
    const z = this.zoom;
    const rect = [box.x * z - left + 0.5, box.y * z - top + 0.5, box.w * z - 1, box.h * z - 1];
    c.lineWidth = 1;
    c.setLineDash([4, 4]);
    c.strokeStyle = "#000";
    c.strokeRect(...rect);
    c.lineDashOffset = 4;
    c.strokeStyle = "#fff";
    c.strokeRect(...rect);
    c.setLineDash([]);
    c.lineDashOffset = 0;
  }
}

const clampZoom = (zoom) => Math.max(ZOOM_LEAST, Math.min(ZOOM_MOST, zoom));

// Blank pixels show a checkerboard, fixed to the viewport.
function checker(c, w, h) {
  c.fillStyle = "#8a8a8a";
  c.fillRect(0, 0, w, h);
  c.fillStyle = "#b8b8b8";
  for (let y = 0; y < h; y += 8) {
    for (let x = ((y / 8) % 2) * 8; x < w; x += 16) {
      c.fillRect(x, y, Math.min(8, w - x), Math.min(8, h - y));
    }
  }
}

function gridLines(c, z, left, top, w, h) {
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
