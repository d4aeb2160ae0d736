// The editor's controls in the page: the tool and command buttons (made from the tools' and
// commands' own names and titles), the Filled setting, the two colours, the index field, the
// palette panel and the note that says why something was refused. They show the editor's
// state after each change and hand what the user does to it.

import { hexColour } from "../palette.js";
import { COMMANDS } from "./commands.js";
import { PalettePanel } from "./palette_panel.js";
import { PenField } from "./pen_field.js";
import { TOOLS } from "./tools/index.js";

const $ = (id) => document.getElementById(id);

export class Controls {
  constructor(editor) {
    this.editor = editor;
    this.toolButtons = TOOLS.map((tool) => {
      const button = makeButton(tool.label, tool.title, "tool");
      button.dataset.tool = tool.name;
      button.setAttribute("aria-pressed", "false");
      button.addEventListener("click", () => editor.setTool(tool.name));
      return button;
    });
    $("editor-tools").replaceChildren(...this.toolButtons);
    $("editor-commands").replaceChildren(
      ...COMMANDS.map((command) => {
        const button = makeButton(command.label, command.title, "command");
        button.dataset.command = command.name;
        button.addEventListener("click", () => editor.run(command));
        return button;
      }),
    );
    this.filled = $("shape-filled");
    this.filled.addEventListener("change", () => editor.changed());
    $("swap-colours").addEventListener("click", () => editor.swapColours());
    this.pen = new PenField($("pen-index"), $("pen-note"), { onPen: (i) => editor.setPen(i) });
    this.panel = new PalettePanel($("palette-panel"), $("swatch-info"), {
      onPick: (index, button) => editor.pick(index, button),
    });
    this.note = $("editor-note");
    this.drawn = null;
  }

  /** Shows why something was refused (null clears it). */
  say(text) {
    this.note.textContent = text ?? "";
    this.note.hidden = !text;
  }

  /** Shows the editor's state: the tool pressed, the colours, the field, the marks. */
  show() {
    const { editor } = this;
    for (const button of this.toolButtons) {
      button.setAttribute("aria-pressed", String(button.dataset.tool === editor.tool));
    }
    this.pen.show(editor.pen);
    colourSwatch($("pen-swatch"), editor.rgb, editor.pen);
    colourSwatch($("secondary-swatch"), editor.rgb, editor.secondary);
    const drawn = `${editor.pen}/${editor.secondary}`;
    if (editor.rgb && (this.drawn !== drawn || this.drawnRgb !== editor.rgb)) {
      this.panel.draw(editor.rgb, editor.pen, editor.secondary);
      this.drawn = drawn;
      this.drawnRgb = editor.rgb;
    }
  }
}

function makeButton(label, title, kind) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = kind;
  button.textContent = label;
  button.title = title;
  return button;
}

function colourSwatch(swatch, rgb, index) {
  swatch.classList.toggle("blank", index === 0);
  swatch.style.backgroundColor = index === 0 || !rgb ? "" : hexColour(rgb, index);
  swatch.title = `index ${index}${index === 0 ? " (blank)" : ""}`;
}
