// The index field: a whole number from 0 to 255 becomes the primary colour as it is typed;
// anything else is refused where it is typed (the field marked, a note beside it) and the
// pen stays as it was; an emptied field keeps the pen too. Leaving the field shows the pen.

export class PenField {
  constructor(input, note, { onPen }) {
    this.input = input;
    this.note = note;
    input.addEventListener("input", () => this.typed());
    input.addEventListener("blur", () => this.show(this.pen, true));
    this.pen = Number(input.value);
    this.onPen = onPen;
  }

  typed() {
    const text = this.input.value.trim();
    if (this.input.validity?.badInput)
      return this.refuse(`not a number: use 0 to 255 (the pen stays ${this.pen})`);
    if (text === "") return this.refuse("");
    const value = Number(text);
    if (!Number.isInteger(value) || value < 0 || value > 255) {
      return this.refuse(`${text} is not an index: use 0 to 255 (the pen stays ${this.pen})`);
    }
    this.refuse(null);
    this.onPen(value);
  }

  /** Marks the field refused with `why` ("" for empty, which says nothing), or clears it. */
  refuse(why) {
    const refused = Boolean(why);
    this.input.classList.toggle("refused", refused);
    this.input.setAttribute("aria-invalid", String(refused));
    this.note.textContent = why ?? "";
    this.note.hidden = !refused;
  }

  /** Shows `pen`, unless the user is in the field with a refused or empty value (`force` does). */
  show(pen, force = false) {
    this.pen = pen;
    const typing = document.activeElement === this.input;
    const unsettled = this.input.classList.contains("refused") || this.input.value.trim() === "";
    if (typing && unsettled && !force) return;
    this.refuse(null);
    if (this.input.value.trim() === "" || Number(this.input.value) !== pen) {
      this.input.value = String(pen);
    }
  }
}
