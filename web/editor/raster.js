// The drawing every tool shares, on a picture of indices `width` × `height`: points, lines,
// rectangles, ellipses, a flood fill, and a rectangle's pixels flipped, turned or shifted.
// Everything is clipped to the picture, so a shape may start or end outside it.

/** Sets (x, y) to `value` when it is inside the picture. */
export function plot(picture, x, y, value) {
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
  picture.pixels[y * picture.width + x] = value;
}

/** The pixels of a straight line from `from` to `to`, both ends included (Bresenham). */
export function line(picture, from, to, value) {
  let { x, y } = from;
  const dx = Math.abs(to.x - x);
  const dy = -Math.abs(to.y - y);
  const sx = x < to.x ? 1 : -1;
  const sy = y < to.y ? 1 : -1;
  let error = dx + dy;
  for (;;) {
    plot(picture, x, y, value);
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

/** The rectangle with corners `a` and `b` (either order): {x, y, w, h}. */
export function spanned(a, b) {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, w: Math.abs(a.x - b.x) + 1, h: Math.abs(a.y - b.y) + 1 };
}

/** Rectangle `box` filled, or its one-pixel outline. */
export function rectangle(picture, box, value, filled) {
  for (let y = box.y; y < box.y + box.h; y++) {
    for (let x = box.x; x < box.x + box.w; x++) {
      const edge = y === box.y || y === box.y + box.h - 1 || x === box.x || x === box.x + box.w - 1;
      if (filled || edge) plot(picture, x, y, value);
    }
  }
}

/**
 * The ellipse inscribed in rectangle `box`, filled or its outline: a pixel is in when its
 * centre is within the ellipse, and on the outline when a 4-neighbour is not.
 */
export function ellipse(picture, box, value, filled) {
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  const rx = box.w / 2;
  const ry = box.h / 2;
  const within = (x, y) => {
    if (x < box.x || y < box.y || x >= box.x + box.w || y >= box.y + box.h) return false;
    const nx = (x + 0.5 - cx) / rx;
    const ny = (y + 0.5 - cy) / ry;
    return nx * nx + ny * ny <= 1;
  };
  for (let y = box.y; y < box.y + box.h; y++) {
    for (let x = box.x; x < box.x + box.w; x++) {
      if (!within(x, y)) continue;
      const edge = !within(x - 1, y) || !within(x + 1, y) || !within(x, y - 1) || !within(x, y + 1);
      if (filled || edge) plot(picture, x, y, value);
    }
  }
}

/** Four-way flood fill from `point` of the region of its index. */
export function floodFill(picture, point, value) {
  const { width, height, pixels } = picture;
  const start = point.y * width + point.x;
  const target = pixels[start];
  if (target === value) return;
  const stack = [start];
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

/**
 * Rewrites rectangle `box` of the picture: the pixel at (x, y) of the box takes the one at
 * `source(x, y)` of the box as it was.
 */
function remap(picture, box, source) {
  const { width, pixels } = picture;
  const old = new Uint8Array(box.w * box.h);
  for (let y = 0; y < box.h; y++) {
    const from = (box.y + y) * width + box.x;
    old.set(pixels.subarray(from, from + box.w), y * box.w);
  }
  for (let y = 0; y < box.h; y++) {
    for (let x = 0; x < box.w; x++) {
      const [sx, sy] = source(x, y);
      pixels[(box.y + y) * width + box.x + x] = old[sy * box.w + sx];
    }
  }
}

/** Left and right swapped inside `box`. */
export function mirror(picture, box) {
  remap(picture, box, (x, y) => [box.w - 1 - x, y]);
}

/** Top and bottom swapped inside `box`. */
export function flip(picture, box) {
  remap(picture, box, (x, y) => [x, box.h - 1 - y]);
}

/** A square `box` turned a quarter clockwise (`clockwise`) or anticlockwise. */
export function rotate(picture, box, clockwise) {
  const n = box.w;
  remap(picture, box, clockwise ? (x, y) => [y, n - 1 - x] : (x, y) => [n - 1 - y, x]);
}

/** Everything in `box` shifted by (dx, dy), what leaves one side coming in at the other. */
export function nudge(picture, box, dx, dy) {
  const wrap = (v, n) => ((v % n) + n) % n;
  remap(picture, box, (x, y) => [wrap(x - dx, box.w), wrap(y - dy, box.h)]);
}

/** Rectangle `box` cut to the picture, or null when none of it is inside. */
export function clip(box, width, height) {
  const x = Math.max(0, box.x);
  const y = Math.max(0, box.y);
  const w = Math.min(width, box.x + box.w) - x;
  const h = Math.min(height, box.y + box.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
}

/** Writes `part` (box.w × box.h) at `box`, the parts outside the picture left out. */
export function stamp(picture, box, part) {
  const { width, height, pixels } = picture;
  for (let y = Math.max(0, -box.y); y < box.h && box.y + y < height; y++) {
    for (let x = Math.max(0, -box.x); x < box.w && box.x + x < width; x++) {
      pixels[(box.y + y) * width + box.x + x] = part[y * box.w + x];
    }
  }
}
