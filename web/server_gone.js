// The one place the page learns that its server has stopped, however it noticed: a request
// that reached nobody, or the look at the file's version (web/live.js) failing. Whoever
// notices calls serverGone(); the page says what to do once, until serverBack().

let gone = false;
const goneListeners = [];
const backListeners = [];

/** Runs `then()` when the server is found gone; `back()` when it answers again. */
export function onServerGone(then, back = () => {}) {
  goneListeners.push(then);
  backListeners.push(back);
}

/** Says the server has stopped; a second call changes nothing. */
export function serverGone() {
  if (gone) return;
  gone = true;
  for (const then of goneListeners) then();
}

/** Says the server answers again (it was not gone for long). */
export function serverBack() {
  if (!gone) return;
  gone = false;
  for (const back of backListeners) back();
}

/** Whether the server is gone now. */
export const isServerGone = () => gone;
