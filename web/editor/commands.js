// The editor's commands that are not tools, with the keys and buttons that run them:
// each names an Editor method, and whether it changes pixels (refused when read-only).

export const COMMANDS = [
  {
    name: "copy",
    method: "copy",
    key: "Ctrl+C",
    label: "Copy",
    changes: false,
    title: "Copy the selection (or the picture) (Ctrl+C)",
  },
  {
    name: "cut",
    method: "cut",
    key: "Ctrl+X",
    label: "Cut",
    changes: true,
    title: "Cut the selection (or the picture) (Ctrl+X)",
  },
  {
    name: "paste",
    method: "paste",
    key: "Ctrl+V",
    label: "Paste",
    changes: true,
    title: "Paste at the selection's corner, selected to be moved (Ctrl+V)",
  },
  {
    name: "paste-picture",
    method: "pasteAsPicture",
    key: "Ctrl+Shift+V",
    label: "Paste as picture",
    changes: true,
    title: "Make the copied pixels this entry's whole picture (Ctrl+Shift+V)",
  },
  {
    name: "mirror",
    method: "mirror",
    key: "H",
    label: "Mirror",
    changes: true,
    title: "Mirror left to right, the selection or the picture (H)",
  },
  {
    name: "flip",
    method: "flip",
    key: "V",
    label: "Flip",
    changes: true,
    title: "Flip top to bottom, the selection or the picture (V)",
  },
  {
    name: "rotate",
    method: "rotateClockwise",
    key: "T",
    label: "Rotate ↻",
    changes: true,
    title: "Rotate a square selection or picture a quarter clockwise (T; Shift+T the other way)",
  },
  {
    name: "rotate-back",
    method: "rotateAnticlockwise",
    key: "Shift+T",
    label: "↺",
    changes: true,
    title: "Rotate a square selection or picture a quarter anticlockwise (Shift+T)",
  },
];

/** The command a key press runs, or undefined: "Ctrl+Shift+V", "H", "Shift+T" and so on. */
export function commandFor(event) {
  const words = [];
  if (event.ctrlKey || event.metaKey) words.push("Ctrl");
  if (event.shiftKey) words.push("Shift");
  words.push(event.key.length === 1 ? event.key.toUpperCase() : event.key);
  const pressed = words.join("+");
  return COMMANDS.find((command) => command.key === pressed);
}
