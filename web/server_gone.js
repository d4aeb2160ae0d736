// The one place the page learns that its server has stopped, however it noticed: a request
// that reached nobody, or the stream of changes ending. Whoever notices calls serverGone();
// the page says what to do once.

let told = false;
const listeners = [];

/** Runs `then()` when the server is found gone. */
export function onServerGone(then) {
  listeners.push(then);
}

/** Says the server has stopped; a second call changes nothing. */
export function serverGone() {
  if (told) return;
  told = true;
  for (const then of listeners) then();
}

/** Whether the server was found gone. */
export const isServerGone = () => told;
