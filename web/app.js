// The page of `vek serve`: the grid of entries, the palette chooser, one entry large with its
// tools, and saving back through the server. Nothing is lost: every change (a dropped picture
// too) is the editor's, saved only by Save, kept in the browser's storage until then, and
// the page asks before anything would drop it.

import { Animation } from "./animation.js";
import * as api from "./api.js";
import { ask } from "./dialog.js";
import { Editor } from "./editor.js";
import { Grid } from "./grid.js";
import { pixelsFromPicture } from "./import.js";
import {
  GROW_SETTING,
  clearMessage,
  inPageWords,
  readOnlyText,
  serverGoneText,
  showMessage,
} from "./messages.js";
import { watchFile } from "./live.js";
import { Listing } from "./listing.js";
import { OnionSkin } from "./onion.js";
import { greyPalette, lookupTable, parsePalette } from "./palette.js";
import { isServerGone, onServerGone, serverBack, serverGone } from "./server_gone.js";
import { UnsavedStore, fileIdentity } from "./unsaved.js";

// Unsaved pixels are written to storage this long after the last change.
const KEEP_AFTER_MS = 200;
const $ = (id) => document.getElementById(id);

const page = {
  /** The file's facts (/api/summary); its entries' items are in `listing`. */
  file: null,
  listing: null,
  palettes: [],
  palette: null,
  lut: null,
  saving: false,
  unsaved: null,
  /** "index:version" of the open entry's last change by another program the page told of. */
  toldChange: null,
};

const editor = new Editor(
  { view: $("view"), scroller: $("view-scroller"), sizer: $("view-sizer"), info: $("pixel-info") },
  { onChange: showEditorState },
);
const grid = new Grid($("grid"), $("grid-sizer"), {
  onOpen: openEntry,
  onDrop: takePicture,
  onPainted: () => performance.mark("vek:first-screen"),
});
grid.onError = (error) => showMessage(error, { kind: "error" });
const pixelsOf = (first, last) => grid.pixelsOf(first, last);
const animation = new Animation(
  {
    view: $("animation-view"),
    from: $("animation-from"),
    to: $("animation-to"),
    fps: $("animation-fps"),
    play: $("animation-play"),
    note: $("animation-note"),
  },
  {
    pixelsOf,
    live: () => (editor.pixels ? { index: editor.index, pixels: editor.pixels } : null),
  },
);
const onion = new OnionSkin(editor, pixelsOf);

onServerGone(showServerGone, showServerBack);
boot();

// The page's editor, for whoever looks at the page from outside it (its tests among them).
export { editor };

async function boot() {
  const session = await api.startSession();
  if (!session.ok) return showMessage(session.error, { kind: "error" });
  const [file, palettes] = await Promise.all([api.fetchSummary(), api.fetchPalettes()]);
  if (!file.ok) return failed(file);
  page.palettes = palettes.ok
    ? palettes.palettes.map((p) => ({ ...p, rgb: Uint8Array.from(p.rgb), server: true }))
    : [{ id: "grey", name: "grey", rgb: greyPalette(), server: true }];
  if (!palettes.ok) showMessage(palettes.error, { kind: "error" });
  fillPaletteChooser();
  const first = ["given", "recorded"].map((id) => page.palettes.find((p) => p.id === id));
  usePalette(first.find(Boolean) ?? page.palettes[0]);
  takeListing(file.summary);
  document.body.classList.toggle("read-only", page.file.read_only);
  $("read-only-note").hidden = !page.file.read_only;
  editor.editable = !page.file.read_only;
  // A file with no spare room (one vek pack made) needs room for nearly every change.
  $("grow").checked = !page.file.spare_room;
  $("onion").disabled = !onion.available;
  page.unsaved = new UnsavedStore(fileIdentity(page.file));
  listen();
  watchFile({
    since: page.file.version,
    onChange: lookForChanges,
    onLost: serverGone,
    onBack: serverBack,
  });
  document.body.dataset.ready = "true";
  offerKept();
}

/** Shows a refusal in the page's words; a server that cannot be reached is gone. */
function failed(got) {
  if (got.status === 0) return serverGone();
  showMessage(inPageWords(got.error, { grow: $("grow").checked }), { kind: "error" });
}

function showServerGone() {
  keepNow();
  document.body.classList.add("server-gone");
  showMessage(serverGoneText(page.file?.file ?? "FILE"), { kind: "error", lasting: true });
  showEditorState();
}

function showServerBack() {
  document.body.classList.remove("server-gone");
  clearMessage();
  showEditorState();
}

/** Takes the facts of a file new to the page (or of another shape): its items are read anew. */
function takeListing(file) {
  page.file = file;
  page.listing = new Listing(file);
  $("file-name").textContent = file.file;
  $("file-size").textContent = `${file.entry_count} entries of ${file.width} × ${file.height}`;
  document.title = `${file.file} — vek serve`;
  grid.setListing(page.listing, page.lut);
  animation.setFile(file, page.lut);
  onion.setFile(file, page.lut);
}

// ---- palettes

function fillPaletteChooser() {
  const chooser = $("palette");
  chooser.replaceChildren(
    ...page.palettes.map((p) => new Option(p.server ? `${p.name} (${p.id})` : p.name, p.id)),
  );
}

function usePalette(palette) {
  page.palette = palette;
  page.lut = lookupTable(palette.rgb);
  $("palette").value = palette.id;
  grid.setPalette(page.lut);
  editor.setPalette(palette.rgb, page.lut);
  if (page.file) {
    animation.setFile(page.file, page.lut);
    onion.setFile(page.file, page.lut);
  }
  updateDownloads();
}

async function openPaletteFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const parsed = parsePalette(bytes, file.name);
  if (parsed.error) return showMessage(inPageWords(parsed.error), { kind: "error" });
  const id = `disk:${file.name}`;
  page.palettes = page.palettes.filter((p) => p.id !== id);
  page.palettes.push({ id, name: `${file.name} (opened)`, rgb: parsed.rgb, server: false });
  fillPaletteChooser();
  changePalette(id);
}

function changePalette(id) {
  const start = performance.now();
  const palette = page.palettes.find((p) => p.id === id);
  if (!palette) return;
  usePalette(palette);
  // Measured once the frame with the new colours has been made.
  requestAnimationFrame(() => setTimeout(() => performance.measure("vek:palette", { start })));
}

// ---- the entry large

/**
 * Opens entry `index` (again, when it is the open one: read from the file anew). Unsaved
 * changes are dropped only when the user says so. Gives whether the entry was opened.
 */
async function openEntry(index, { focus = false } = {}) {
  if (editor.pixels && editor.dirty) {
    const answer = await askBeforeLeaving(index);
    if (answer === "stay") {
      $("view-scroller").focus();
      return false;
    }
    if (answer === "save" && !(await save())) return false;
    if (answer === "drop") page.unsaved.forget(editor.index);
  }
  clearMessage();
  const got = await api.fetchEntry(index);
  const { width, height } = page.file;
  // A broken entry cannot be read, but it has a version: it opens blank, to be replaced.
  const broken = !got.ok && got.status === 422 && got.body.version;
  if (!got.ok && !broken) {
    failed(got);
    return false;
  }
  if (broken) {
    editor.open(index, width, height, new Uint8Array(width * height), got.body.version);
    showMessage(`${got.error}; it is shown blank, and a save replaces it`, { kind: "error" });
  } else {
    editor.open(index, width, height, got.pixels, got.version);
    grid.store(index, got.pixels, got.version);
  }
  showEntryState(index);
  updateDownloads();
  onion.follow();
  if (focus) $("view-scroller").focus();
  return true;
}

/** Shows the open entry's state in words, once its item has come. */
async function showEntryState(index) {
  const item = page.listing.item(index) ?? (await page.listing.itemOf(index));
  if (editor.index === index) $("entry-state").textContent = item?.state ?? "";
}

/** Asks what becomes of the open entry's changes before entry `index` is opened. */
function askBeforeLeaving(index) {
  const open = editor.index;
  const same = open === index;
  const text = same
    ? `Reading entry ${open} again from the file drops the changes you made to it.`
    : `Opening entry ${index} drops the changes you made to entry ${open}, unless you save them first.`;
  const choices = [{ label: `Keep editing entry ${open}`, value: "stay", primary: true }];
  if (!same && !page.file.read_only && !isServerGone()) {
    choices.push({ label: `Save entry ${open}, then open entry ${index}`, value: "save" });
  }
  choices.push({
    label: same ? "Drop my changes and read it again" : `Drop my changes and open entry ${index}`,
    value: "drop",
  });
  return ask(`Entry ${open} has changes that are not saved`, text, choices, { cancel: "stay" });
}

function showEditorState() {
  const open = Boolean(editor.pixels);
  const dirty = open && editor.dirty;
  $("entry-title").textContent = open
    ? `entry ${editor.index}${dirty ? " (changed)" : ""}`
    : "no entry open";
  $("undo").disabled = !editor.undoStack.length;
  $("redo").disabled = !editor.redoStack.length;
  $("save").disabled = !dirty || page.saving || page.file?.read_only || isServerGone();
  grid.setUnsaved(dirty ? editor.index : null);
  keepLater(dirty);
  $("zoom").value = String(editor.zoom);
  $("zoom").setAttribute("aria-valuetext", `${editor.zoom}×`);
  $("zoom-value").textContent = `${editor.zoom}×`;
}

// ---- saving

/**
 * Puts the edited picture back; `grow` (or the setting) lets the server move it to the end of
 * the file. Gives whether it was saved.
 */
async function save({ grow = $("grow").checked } = {}) {
  if (page.file.read_only) return showMessage(readOnlyText(page.file.file), { kind: "error" });
  if (!editor.pixels || page.saving || !editor.dirty) return false;
  const start = performance.now();
  const index = editor.index;
  const pixels = editor.pixels.slice();
  page.saving = true;
  showEditorState();
  const got = await api.saveEntry(index, editor.version, pixels, { grow });
  page.saving = false;
  if (!got.ok) {
    showEditorState();
    refused(got, index, () => save({ grow: true }));
    return false;
  }
  saved(index, got.result, pixels);
  if (editor.index === index) editor.markSaved(got.result.version, pixels);
  if (!editor.dirty) page.unsaved.forget(index);
  showMessage(`saved entry ${index}${got.result.grown ? ", moved to the end of the file" : ""}`, {
    kind: "done",
  });
  performance.measure("vek:save", { start });
  return true;
}

/** The server took entry `index`: its listing item and, when known, its pixels. */
function saved(index, result, pixels) {
  const item = { ...page.listing.item(index), ...result.entry, version: result.version };
  page.listing.take(index, item);
  grid.relabel(index);
  if (pixels) grid.store(index, pixels, result.version);
  if (editor.index === index) showEntryState(index);
}

/** Shows a refusal in the page's words, with what can be done about it. */
function refused(got, index, retryWithGrow) {
  if (got.status === 409 && got.body.can_grow) {
    return showMessage(inPageWords(got.error, { grow: false }), {
      kind: "error",
      actions: [
        { label: "Save it at the end of the file", run: retryWithGrow },
        {
          label: `Turn on “${GROW_SETTING}” and save`,
          run: () => {
            $("grow").checked = true;
            retryWithGrow();
          },
        },
      ],
    });
  }
  if (got.status === 412) {
    // Told here: the look at other programs' changes does not tell it again.
    page.toldChange = `${index}:${got.body.version}`;
    return conflict(index, got.error);
  }
  failed(got);
}

/** Another program changed the entry: says so and shows the picture it holds now. */
async function conflict(index, error) {
  const theirs = await api.fetchEntry(index);
  if (!theirs.ok) return failed(theirs);
  error = inPageWords(error);
  const { width, height } = page.file;
  grid.store(index, theirs.pixels, theirs.version);
  const mine = editor.index === index && editor.dirty;
  showMessage(error, {
    kind: "conflict",
    picture: { width, height, pixels: theirs.pixels, lut: page.lut, caption: "what it holds now" },
    actions: mine
      ? [
          { label: "Take theirs (drop my changes)", run: () => takeTheirs(index, theirs) },
          { label: "Keep mine (Save replaces theirs)", run: () => keepMine(index, theirs) },
        ]
      : [{ label: "Show it", run: () => takeTheirs(index, theirs) }],
  });
}

function takeTheirs(index, theirs) {
  editor.open(index, page.file.width, page.file.height, theirs.pixels, theirs.version);
  clearMessage();
}

function keepMine(index, theirs) {
  if (editor.index === index) editor.version = theirs.version;
  showMessage(`your picture of entry ${index} is kept; Save puts it over the new one`, {
    kind: "info",
  });
}

/**
 * Takes a picture dropped or chosen for entry `index` as a change to it in the editor (opening
 * the entry first, asking if another has unsaved changes): undone by Undo, kept only by Save.
 */
async function takePicture(index, file) {
  if (page.file.read_only) return showMessage(readOnlyText(page.file.file), { kind: "error" });
  if (editor.index !== index || !editor.pixels) {
    if (!(await openEntry(index))) return;
    grid.select(index);
  }
  const { width, height } = page.file;
  const got = await pixelsFromPicture(file, page.palette.rgb, { width, height }, editor.pixels);
  if (got.error) return showMessage(got.error, { kind: "error" });
  editor.replace(got.pixels, `${file.name} dropped`);
  showMessage(`entry ${index} shows ${file.name}, not saved: Save keeps it, Undo takes it back`, {
    kind: "info",
  });
}

// ---- unsaved changes kept in the browser's storage

let keepTimer = null;

/** Writes the open entry's unsaved pixels to storage soon, or drops them when it has none. */
function keepLater(dirty) {
  if (!page.unsaved || !editor.pixels) return;
  if (!dirty) {
    clearTimeout(keepTimer);
    keepTimer = null;
    page.unsaved.forget(editor.index);
    return;
  }
  if (keepTimer === null) keepTimer = setTimeout(keepNow, KEEP_AFTER_MS);
}

function keepNow() {
  clearTimeout(keepTimer);
  keepTimer = null;
  if (!page.unsaved || !editor.pixels || !editor.dirty) return;
  if (!page.unsaved.keep(editor.index, editor.version, editor.pixels)) {
    showMessage(
      `the browser's storage is full: the changes to entry ${editor.index} are not kept ` +
        "if this page closes; save them",
      { kind: "error" },
    );
  }
}

/** Offers back the changes a page before this one kept and did not save. */
async function offerKept() {
  const kept = page.unsaved.list().filter((k) => k.index < page.file.entry_count);
  if (!kept.length) return;
  const item = kept[0];
  const more = kept.length > 1 ? ` (${kept.length - 1} more entries have some too)` : "";
  const moved = (await page.listing.itemOf(item.index))?.version !== item.version;
  showMessage(
    `entry ${item.index} has changes this page kept that were not saved${more}` +
      (moved ? "; the entry was changed in the file since, so Save asks which to keep" : ""),
    {
      kind: "conflict",
      actions: [
        { label: `Open entry ${item.index} with them`, run: () => restoreKept(item) },
        {
          label: "Drop them",
          run: () => {
            page.unsaved.forget(item.index);
            offerKept();
          },
        },
      ],
    },
  );
}

async function restoreKept(item) {
  const pixels = page.unsaved.pixels(item.key);
  const { width, height } = page.file;
  if (!pixels || pixels.length !== width * height) {
    page.unsaved.forget(item.index);
    return showMessage(`the changes kept for entry ${item.index} cannot be read back`, {
      kind: "error",
    });
  }
  if (!(await openEntry(item.index, { focus: true }))) return;
  // Made on the version they were made on: a save over a newer one is refused and asks.
  editor.version = item.version;
  editor.replace(pixels, "changes kept in this page");
  showMessage(`entry ${item.index} shows the changes kept in this page: Save keeps them`, {
    kind: "info",
  });
}

// ---- downloads

function updateDownloads() {
  const sheet = $("sheet-download");
  const entry = $("entry-download");
  const server = page.palette?.server;
  sheet.href = server ? api.sheetPngUrl(page.palette.id) : "#";
  sheet.classList.toggle("unavailable", !server);
  sheet.title = server
    ? "The contact sheet of every entry"
    : "The server draws the sheet with its own palettes only";
  entry.hidden = !editor.pixels;
  if (!editor.pixels) return;
  entry.download = `entry-${editor.index}.png`;
  entry.href = server ? api.entryPngUrl(editor.index, page.palette.id) : "#";
}

/** Saves a blob under `name` through a link of its own. */
function saveBlob(blob, name) {
  const link = document.createElement("a");
  link.download = name;
  link.href = URL.createObjectURL(blob);
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

/** A picture the server draws, fetched with the token (a link alone carries none). */
async function downloadFromServer(event) {
  event.preventDefault();
  const link = event.currentTarget;
  const got = await api.fetchBlob(link.getAttribute("href"));
  if (!got.ok) return showMessage(got.error, { kind: "error" });
  saveBlob(got.blob, link.download);
}

/** With an opened palette, the page draws the entry's PNG itself. */
function downloadDrawnEntry(event) {
  if (!editor.pixels) return;
  if (page.palette.server) return downloadFromServer(event);
  event.preventDefault();
  const canvas = document.createElement("canvas");
  canvas.width = page.file.width;
  canvas.height = page.file.height;
  const context = canvas.getContext("2d");
  const image = context.createImageData(canvas.width, canvas.height);
  const words = new Uint32Array(image.data.buffer);
  editor.saved.forEach((value, i) => (words[i] = page.lut[value]));
  context.putImageData(image, 0, 0);
  canvas.toBlob((blob) => saveBlob(blob, `entry-${editor.index}.png`), "image/png");
}

// ---- changes made by other programs

let polling = false;

/**
 * Reads the file's facts again and the items of what is shown (the grid's screen, the open
 * entry), and takes in what changed; false when it could not look now.
 */
async function lookForChanges() {
  if (polling || document.visibilityState !== "visible" || page.saving || isServerGone()) {
    return false;
  }
  polling = true;
  const got = await api.fetchSummary();
  const ok = got.ok && (await noticeChanges(got.summary));
  polling = false;
  if (!got.ok && got.status === 0) serverGone();
  return ok;
}

async function noticeChanges(file) {
  const old = page.file;
  const reshaped =
    file.width !== old.width || file.height !== old.height || file.entry_count !== old.entry_count;
  if (reshaped) {
    takeListing(file);
  } else {
    page.file = file;
    page.listing.moved(file);
    grid.refresh();
  }
  const index = editor.index;
  const open = editor.pixels && index < file.entry_count;
  const item = open ? await page.listing.itemOf(index) : undefined;
  // Another entry opened meanwhile is read as it is now: nothing to tell of this one.
  if (!item || editor.index !== index) return true;
  showEntryState(index);
  if (item.version === editor.version || page.saving) return true;
  const told = `${index}:${item.version}`;
  if (editor.dirty && page.toldChange === told) return true;
  page.toldChange = told;
  if (editor.dirty) {
    showMessage(
      `entry ${index} was changed by another program; ` +
        "your changes are kept, and saving them will be refused",
      { kind: "conflict" },
    );
  } else {
    openEntry(index).then(() =>
      showMessage(`entry ${index} was changed by another program; it shows the new picture`, {
        kind: "info",
      }),
    );
  }
  return true;
}

// ---- events

function listen() {
  $("palette").addEventListener("change", (event) => changePalette(event.target.value));
  $("palette-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file) openPaletteFile(file);
  });
  $("replace-file").addEventListener("change", (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file && editor.pixels) takePicture(editor.index, file);
  });
  $("entry-download").addEventListener("click", downloadDrawnEntry);
  $("sheet-download").addEventListener("click", (event) => {
    if (page.palette.server) return downloadFromServer(event);
    event.preventDefault();
    showMessage("the sheet is drawn by the server: choose one of its palettes to download it", {
      kind: "info",
    });
  });
  $("thumb-size").addEventListener("change", (event) => {
    const value = event.target.value;
    grid.setScale(value === "fit" ? null : Number(value));
  });
  $("goto-form").addEventListener("submit", (event) => {
    event.preventDefault();
    goTo($("goto").value);
  });
  $("onion").addEventListener("change", (event) => onion.show(event.target.checked));
  $("zoom").addEventListener("input", (event) => editor.setZoom(Number(event.target.value)));
  $("undo").addEventListener("click", () => editor.undo());
  $("redo").addEventListener("click", () => editor.redo());
  $("save").addEventListener("click", () => save());
  const viewport = $("viewport");
  viewport.addEventListener("dragover", (event) => {
    if (!editor.pixels) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  viewport.addEventListener("drop", (event) => {
    const file = event.dataTransfer.files[0];
    if (!file || !editor.pixels) return;
    event.preventDefault();
    takePicture(editor.index, file);
  });
  document.addEventListener("keydown", shortcut);
  // Leaving or reloading with changes not saved asks first; they are kept in storage anyway.
  window.addEventListener("beforeunload", (event) => {
    keepNow();
    if (!editor.dirty || isServerGone()) return;
    event.preventDefault();
    event.returnValue = "";
  });
  window.addEventListener("pagehide", keepNow);
}

function tellReadOnly() {
  showMessage(readOnlyText(page.file.file), { kind: "error" });
}

/** Shows entry `text` in the grid and opens it. */
function goTo(text) {
  const index = Number(text);
  const count = page.file.entry_count;
  if (text === "" || !Number.isInteger(index) || index < 0 || index >= count) {
    return showMessage(`there is no entry ${text}: the entries are 0 to ${count - 1}`, {
      kind: "error",
    });
  }
  grid.select(index);
  openEntry(index);
}

function shortcut(event) {
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === "s") {
    event.preventDefault();
    if (page.file.read_only) return tellReadOnly();
    return save();
  }
  const typing = event.target.matches?.("input[type=number], input[type=text], select");
  if (typing) return;
  if (command && key === "z") {
    event.preventDefault();
    return event.shiftKey ? editor.redo() : editor.undo();
  }
  if (command && key === "y") {
    event.preventDefault();
    return editor.redo();
  }
  if (command || event.altKey) return;
  if (key === "+" || key === "=") return editor.setZoom(editor.zoom + 1);
  if (key === "-") return editor.setZoom(editor.zoom - 1);
  if (key === "escape") return $("grid").focus();
  if (key === "enter" && event.target === document.body && editor.pixels)
    $("view-scroller").focus();
}
