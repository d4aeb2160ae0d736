// The message line under the bar: one message at a time, with the buttons of what can be done
// about it. The server refuses in the words of the command line (`vek put`'s, its options
// included); `inPageWords` is the one place those words become the page's: which picture,
// what is wrong, what to do, naming what the page has rather than an option nobody typed.

import { drawIndices } from "./grid.js";

const box = () => document.getElementById("messages");

/** The name of the setting that lets a save move an entry to the end of the file. */
export const GROW_SETTING = "grow entries when they need room";

/** What the page says when the server it came from has stopped: `file` is the file served. */
export const serverGoneText = (file) =>
  `the server has stopped: your changes are kept in this page; start \`vek serve ${file}\` ` +
  "again and reload";

// The server's words, a table of what they say → how the page says it. `m` is the match,
// `how` what the page knows ({grow: the setting is on}).
const TRANSLATIONS = [
  {
    words:
      /^(?:.*?: )?entry (\d+) needs (\d+) bytes and has (\d+); --grow moves it to the end of the file$/,
    say: (m, how) =>
      `entry ${m[1]} does not fit in its place (it needs ${m[2]} bytes and has ${m[3]}); ` +
      (how.grow
        ? "Save moves it to the end of the file"
        : `with “${GROW_SETTING}” on, Save moves it to the end of the file`),
  },
  {
    words:
      /^(?:.*?: )?entry (\d+)'s place holds part of the records of entry (\d+), which a write in place would change; --grow moves it to the end of the file$/,
    say: (m, how) =>
      `entry ${m[1]} cannot be written in its place without changing entry ${m[2]}, whose ` +
      "pictures overlap it; " +
      (how.grow
        ? "Save moves it to the end of the file"
        : `with “${GROW_SETTING}” on, Save moves it to the end of the file`),
  },
  {
    words: /^(.*?): read-only: vek serve --read-only saves nothing$/,
    say: (m) =>
      `${m[1]} is open read-only here, so nothing is saved; to edit it, stop the server and ` +
      `start \`vek serve ${m[1]}\` without --read-only`,
  },
  {
    words: /^(?:.*?: )?(entry \d+) was changed by another program$/,
    say: (m) => `${m[1]} was changed by another program since you opened it`,
  },
];

/** A refusal's `error` in the page's words; words it does not know are shown as they are. */
export function inPageWords(error, how = {}) {
  for (const { words, say } of TRANSLATIONS) {
    const match = words.exec(error);
    if (match) return say(match, how);
  }
  return error;
}

/** What a read-only page answers to a change tried: `file` is the file served. */
export const readOnlyText = (file) =>
  `${file} is open read-only here, so this change is not made; to edit it, stop the server ` +
  `and start \`vek serve ${file}\` without --read-only`;

/**
 * Shows `text`; `kind` is "error", "conflict", "info" or "done"; `actions` are buttons
 * [{label, run}]; `picture` {width, height, pixels, lut, caption} is drawn beside it;
 * `lasting` keeps the close button away (the server has stopped: nothing to dismiss).
 */
export function showMessage(
  text,
  { kind = "info", actions = [], picture = null, lasting = false } = {},
) {
  const message = document.createElement("div");
  message.className = `message message-${kind}`;
  const words = document.createElement("span");
  words.className = "message-text";
  words.textContent = text;
  message.append(words);
  if (picture) message.append(figure(picture));
  for (const action of actions) {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = action.label;
    button.addEventListener("click", () => {
      clearMessage();
      action.run();
    });
    message.append(button);
  }
  if (!lasting) {
    const close = document.createElement("button");
    close.type = "button";
    close.className = "message-close";
    close.textContent = "×";
    close.setAttribute("aria-label", "Dismiss");
    close.addEventListener("click", clearMessage);
    message.append(close);
  }
  box().replaceChildren(message);
  if (actions.length) message.querySelector("button").focus({ preventScroll: true });
}

export function clearMessage() {
  box().replaceChildren();
}

function figure({ width, height, pixels, lut, caption }) {
  const figure = document.createElement("figure");
  figure.className = "message-picture";
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const scale = Math.max(1, Math.floor(96 / Math.max(width, height)));
  canvas.style.width = `${Math.min(width * scale, 160)}px`;
  const context = canvas.getContext("2d");
  drawIndices(context, context.createImageData(width, height), pixels, lut);
  const text = document.createElement("figcaption");
  text.textContent = caption;
  figure.append(canvas, text);
  return figure;
}
