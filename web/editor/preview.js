// The picture at 1× and 2× beside the canvas, as it will look in the game, kept up to date
// while drawing.

export class Preview {
  constructor(one, two) {
    this.canvases = [one, two];
  }

  /** Shows `picture`, a canvas `width` × `height`. */
  show(picture, width, height) {
    this.canvases.forEach((canvas, i) => {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        canvas.style.width = `${width * (i + 1)}px`;
        canvas.style.height = `${height * (i + 1)}px`;
      }
      const c = canvas.getContext("2d");
      c.clearRect(0, 0, width, height);
      c.drawImage(picture, 0, 0);
    });
  }
}
