// The message line under the bar: one message at a time, in the server's words when it
// refused something, with the buttons of what can be done about it.

import { drawIndices } from "./grid.js";

const box = () => document.getElementById("messages");

/**
 * Shows `text`; `kind` is "error", "conflict", "info" or "done"; `actions` are buttons
 * [{label, run}]; `picture` {width, height, pixels, lut, caption} is drawn beside it.
 */
export function showMessage(text, { kind = "info", actions = [], picture = null } = {}) {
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
  const close = document.createElement("button");
  close.type = "button";
  close.className = "message-close";
  close.textContent = "×";
  close.setAttribute("aria-label", "Dismiss");
  close.addEventListener("click", clearMessage);
  message.append(close);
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
