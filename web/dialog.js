// The page's own questions: a modal dialog with a sentence and a button for each answer,
// rather than the browser's confirm(), so that the words and the answers are the page's.

const $ = (id) => document.getElementById(id);

/**
 * Asks `text` under `title`; `choices` are [{label, value, primary}]. Resolves to the value of
 * the button pressed, or to `cancel` when the dialog is closed with Escape.
 */
export function ask(title, text, choices, { cancel = null } = {}) {
  const dialog = $("question");
  $("question-title").textContent = title;
  $("question-text").textContent = text;
  const buttons = choices.map(({ label, value, primary }) => {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = label;
    button.dataset.value = String(value);
    if (primary) button.classList.add("primary");
    return button;
  });
  $("question-choices").replaceChildren(...buttons);
  return new Promise((resolve) => {
    const done = (value) => {
      dialog.removeEventListener("cancel", cancelled);
      if (dialog.open) dialog.close();
      resolve(value);
    };
    const cancelled = (event) => {
      event.preventDefault();
      done(cancel);
    };
    dialog.addEventListener("cancel", cancelled);
    buttons.forEach((button, i) =>
      button.addEventListener("click", () => done(choices[i].value), { once: true }),
    );
    dialog.showModal();
    (buttons.find((b) => b.classList.contains("primary")) ?? buttons[0])?.focus();
  });
}
