// Other programs' changes to the file, learned by looking at the file's version: a look when
// nothing changed is a 304 of a few hundred bytes, so the page looks often (every 100 ms while
// it is shown) and reads the file's facts and the pieces of the listing it shows only when
// the version moved. A look that cannot reach the server tells that the server stopped.

import { fetchVersion } from "./api.js";

const LOOK_MS = 100;

/**
 * From the version `since`, calls onChange() each time the file's version moves (a change it
 * could not take in now, saying false, is told again at the next look), and onLost(error)
 * once when the server cannot be reached (then onBack() when it answers again). Gives stop().
 */
export function watchFile({ since, onChange, onLost = () => {}, onBack = () => {} }) {
  // The version the page has: the listing's.
  let version = since ?? null;
  let lost = false;
  let timer = null;
  let stopped = false;

  async function look() {
    timer = null;
    if (stopped) return;
    if (document.visibilityState === "visible") {
      const got = await fetchVersion(version);
      if (!got.ok && got.status === 0) {
        if (!lost) onLost(got.error);
        lost = true;
      } else if (got.ok) {
        if (lost) onBack();
        lost = false;
        const moved = version !== null && got.version !== version;
        if (!moved || (await onChange()) !== false) version = got.version;
      }
    }
    if (!stopped) timer = setTimeout(look, LOOK_MS);
  }

  // Coming back to the page looks at once rather than at the next turn.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible" && timer !== null) {
      clearTimeout(timer);
      look();
    }
  });
  look();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}
