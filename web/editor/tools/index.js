// Every tool of the editor, in the order of the toolbar. A tool is an object of its own module:
// {name, key, label, title, changes (whether it edits pixels), down(tools, point, how) → its
// drag's state, move(tools, state, point), up(tools, state)}, given the editor's `tools`
// context: the model, the colours, the Filled setting, and pick/previousTool.

import { pencil } from "./pencil.js";
import { eraser } from "./eraser.js";
import { fill } from "./fill.js";
import { eyedropper } from "./eyedropper.js";
import { line } from "./line.js";
import { rectangle } from "./rectangle.js";
import { ellipse } from "./ellipse.js";
import { select } from "./select.js";

export const TOOLS = [pencil, eraser, fill, eyedropper, line, rectangle, ellipse, select];

/** The tool named `name`, or undefined. */
export const toolNamed = (name) => TOOLS.find((tool) => tool.name === name);
