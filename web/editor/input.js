// The pointer and the keys of the editor: a press starts the tool, a drag moves it, letting
// go ends it; the middle button or Space held pans; Ctrl and the wheel zoom around the
// pointer. The keys of the picture (when it has the focus) move the cursor, nudge and work
// on the selection; the keys of the page (outside the fields) choose tools and colours and
// run the commands.

import { commandFor } from "./commands.js";
import { TOOLS } from "./tools/index.js";

const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

/** Hands the scroller's pointer and keys, and the page's keys, to `editor`. */
export function listen(editor) {
  const { scroller } = editor.el;
  let pan = null;
  let spaceHeld = null;
  scroller.addEventListener("scroll", () => editor.schedulePaint(), { passive: true });
  new ResizeObserver(() => {
    if (editor.model && editor.fitted) editor.view.setZoom(editor.view.fittingZoom());
    editor.schedulePaint();
    editor.changed();
  }).observe(scroller);
  scroller.addEventListener("focus", () => editor.schedulePaint());
  scroller.addEventListener("blur", () => editor.schedulePaint());
  scroller.addEventListener("contextmenu", (event) => event.preventDefault());
  scroller.addEventListener("pointerdown", (event) => {
    if (!editor.model) return;
    if (event.button === 1 || (event.button === 0 && spaceHeld)) {
      event.preventDefault();
      if (spaceHeld) spaceHeld.panned = true;
      // From where the drag began, so that fractions of a pixel add up.
      pan = { x: event.clientX, y: event.clientY, from: editor.view.scrollPosition() };
      scroller.setPointerCapture(event.pointerId);
      return;
    }
    const point = editor.view.pixelAt(event);
    if (!point || (event.button !== 0 && event.button !== 2)) return;
    event.preventDefault();
    scroller.focus({ preventScroll: true });
    editor.cursor = point;
    if (editor.startTool(point, { button: event.button, shift: event.shiftKey })) {
      scroller.setPointerCapture(event.pointerId);
    }
    editor.el.info.textContent = editor.describe(point);
  });
  scroller.addEventListener("pointermove", (event) => {
    if (!editor.model) return;
    if (pan) {
      editor.view.panFrom(pan.from, event.clientX - pan.x, event.clientY - pan.y);
      return;
    }
    editor.hover = editor.view.pixelAt(event);
    editor.el.info.textContent = editor.describe(editor.hover ?? editor.cursor);
    if (editor.drag) editor.moveTool(editor.view.pixelAt(event, true));
    else editor.schedulePaint();
  });
  scroller.addEventListener("pointerleave", () => {
    editor.hover = null;
    editor.schedulePaint();
  });
  const end = () => {
    pan = null;
    editor.endTool();
  };
  scroller.addEventListener("pointerup", end);
  scroller.addEventListener("pointercancel", end);
  scroller.addEventListener(
    "wheel",
    (event) => {
      if (!event.ctrlKey || !editor.model) return;
      event.preventDefault();
      editor.setZoom(editor.zoom + (event.deltaY < 0 ? 1 : -1), event);
    },
    { passive: false },
  );
  scroller.addEventListener("keydown", (event) => {
    if (event.key === " " && !event.ctrlKey && !event.metaKey && !event.altKey) {
      // Space held pans with a drag; let go without one, it draws at the cursor.
      event.preventDefault();
      if (!event.repeat && !spaceHeld) spaceHeld = { panned: false };
      return;
    }
    pictureKey(editor, event);
  });
  scroller.addEventListener("keyup", (event) => {
    if (event.key !== " " || !spaceHeld) return;
    const { panned } = spaceHeld;
    spaceHeld = null;
    if (!panned) editor.applyAtCursor();
  });
  scroller.addEventListener("blur", () => (spaceHeld = null));
  document.addEventListener("keydown", (event) => pageKey(editor, event));
}

/** Keys for the picture when it has the focus: the cursor, nudges, the selection. */
function pictureKey(editor, event) {
  if (!editor.model) return;
  const command = event.ctrlKey || event.metaKey;
  if (event.key in ARROWS && !command) {
    event.preventDefault();
    const [dx, dy] = ARROWS[event.key];
    // With a selection, or with Alt, the arrows nudge; else they move the cursor.
    if (event.altKey || editor.model.selection) return editor.nudge(dx, dy);
    const far = event.shiftKey ? 8 : 1;
    editor.moveCursor(dx * far, dy * far);
  } else if (event.key === "Enter" && !command) {
    event.preventDefault();
    editor.applyAtCursor();
  } else if (event.key === "Escape" && editor.deselect()) {
    event.stopPropagation();
  } else if ((event.key === "Delete" || event.key === "Backspace") && editor.model.selection) {
    event.preventDefault();
    editor.clearSelection();
  } else if (command && event.key.toLowerCase() === "a") {
    event.preventDefault();
    editor.selectAll();
  }
}

/** Keys anywhere but a field: tools, colours, commands. */
function pageKey(editor, event) {
  if (!editor.model || event.altKey) return;
  if (event.target.matches?.("input[type=number], input[type=text], select, textarea")) return;
  const command = commandFor(event);
  // Text chosen on the page (a message) is copied as text, not the picture.
  const textChosen = !document.getSelection()?.isCollapsed;
  if (command && !(textChosen && (command.name === "copy" || command.name === "cut"))) {
    event.preventDefault();
    return editor.run(command);
  }
  if (event.ctrlKey || event.metaKey) return;
  const key = event.key;
  const tool = TOOLS.find((t) => t.key === key.toLowerCase());
  if (tool && !event.shiftKey) return editor.setTool(tool.name);
  if (key === "[") return editor.setPen(editor.pen - 1);
  if (key === "]") return editor.setPen(editor.pen + 1);
  if (key === "{") return editor.setSecondary(editor.secondary - 1);
  if (key === "}") return editor.setSecondary(editor.secondary + 1);
  if (key === "x" || key === "X") return editor.swapColours();
}
