// The page of `vek serve`: the grid of entries, the palette chooser, one entry large with its
// tools, and saving back through the server, which refuses in the words `vek put` uses.

import * as api from "./api.js";
import { Editor } from "./editor.js";
import { Grid } from "./grid.js";
import { pixelsFromPng } from "./import.js";
import { watchFile } from "./live.js";
import { showMessage, clearMessage } from "./messages.js";
import { greyPalette, lookupTable, parsePalette, pngChunks } from "./palette.js";

const $ = (id) => document.getElementById(id);

const page = {
  file: null,
  palettes: [],
  palette: null,
  lut: null,
  saving: false,
  /** "index:version" of the open entry's last change by another program the page told of. */
  toldChange: null,
};

const editor = new Editor(
  { view: $("view"), scroller: $("view-scroller"), sizer: $("view-sizer"), info: $("pixel-info") },
  { onChange: showEditorState },
);
const grid = new Grid($("grid"), $("grid-sizer"), {
  onOpen: openEntry,
  onDrop: replaceFromPng,
  onPainted: () => performance.mark("vek:first-screen"),
});
grid.onError = (error) => showMessage(error, { kind: "error" });

boot();

async function boot() {
  const session = await api.startSession();
  if (!session.ok) return showMessage(session.error, { kind: "error" });
  const [file, palettes] = await Promise.all([api.fetchFile(), api.fetchPalettes()]);
  if (!file.ok) return showMessage(file.error, { kind: "error" });
  page.palettes = palettes.ok
    ? palettes.palettes.map((p) => ({ ...p, rgb: Uint8Array.from(p.rgb), server: true }))
    : [{ id: "grey", name: "grey", rgb: greyPalette(), server: true }];
  if (!palettes.ok) showMessage(palettes.error, { kind: "error" });
  fillPaletteChooser();
  const first = ["given", "recorded"].map((id) => page.palettes.find((p) => p.id === id));
  usePalette(first.find(Boolean) ?? page.palettes[0]);
  takeListing(file.file);
  document.body.classList.toggle("read-only", page.file.read_only);
  $("read-only-note").hidden = !page.file.read_only;
  editor.editable = !page.file.read_only;
  listen();
  watchFile({
    since: page.file.version,
    onChange: lookForChanges,
    onLost: () =>
      showMessage(
        "the server stopped: your changes are kept in this page; " +
          `start vek serve ${page.file.file} again and reload`,
        { kind: "error" },
      ),
    onBack: clearMessage,
  });
  document.body.dataset.ready = "true";
}

function takeListing(file) {
  page.file = file;
  $("file-name").textContent = file.file;
  $("file-size").textContent = `${file.entry_count} entries of ${file.width} × ${file.height}`;
  document.title = `${file.file} — vek serve`;
  grid.setFile(file, page.lut);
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
  updateDownloads();
}

async function openPaletteFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const parsed = parsePalette(bytes, file.name);
  if (parsed.error) return showMessage(parsed.error, { kind: "error" });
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

async function openEntry(index, { focus = false, dropChanges = false } = {}) {
  // Changes not saved are dropped only when the user says so.
  if (editor.dirty && editor.index !== index && !dropChanges) {
    return showMessage(`entry ${editor.index} has changes that are not saved`, {
      kind: "conflict",
      actions: [
        {
          label: `Drop them and open entry ${index}`,
          run: () => openEntry(index, { focus, dropChanges: true }),
        },
        { label: `Stay on entry ${editor.index}`, run: () => $("view-scroller").focus() },
      ],
    });
  }
  clearMessage();
  const got = await api.fetchEntry(index);
  const { width, height } = page.file;
  // A broken entry cannot be read, but it has a version: it opens blank, to be replaced.
  const broken = !got.ok && got.status === 422 && got.body.version;
  if (!got.ok && !broken) return showMessage(got.error, { kind: "error" });
  if (broken) {
    editor.open(index, width, height, new Uint8Array(width * height), got.body.version);
    showMessage(`${got.error}; it is shown blank, and a save replaces it`, { kind: "error" });
  } else {
    editor.open(index, width, height, got.pixels, got.version);
    grid.store(index, got.pixels, got.version);
  }
  $("entry-state").textContent = page.file.entries[index]?.state ?? "";
  updateDownloads();
  if (focus) $("view-scroller").focus();
}

function showEditorState() {
  const open = Boolean(editor.pixels);
  const dirty = open && editor.dirty;
  $("entry-title").textContent = open
    ? `entry ${editor.index}${dirty ? " (changed)" : ""}`
    : "no entry open";
  $("undo").disabled = !editor.undoStack.length;
  $("redo").disabled = !editor.redoStack.length;
  $("save").disabled = !open || page.saving;
  $("zoom").value = String(editor.zoom);
  $("zoom").setAttribute("aria-valuetext", `${editor.zoom}×`);
  $("zoom-value").textContent = `${editor.zoom}×`;
}

// ---- saving

/** Puts the edited picture back; `grow` lets the server move it to the end of the file. */
async function save({ grow = false } = {}) {
  if (!editor.pixels || page.file.read_only || page.saving) return;
  const start = performance.now();
  const index = editor.index;
  const pixels = editor.pixels.slice();
  page.saving = true;
  showEditorState();
  const got = await api.saveEntry(index, editor.version, pixels, { grow });
  page.saving = false;
  if (!got.ok) {
    showEditorState();
    return refused(got, index, () => save({ grow: true }));
  }
  saved(index, got.result, pixels);
  if (editor.index === index) editor.markSaved(got.result.version, pixels);
  showMessage(`saved entry ${index}${got.result.grown ? ", moved to the end of the file" : ""}`, {
    kind: "done",
  });
  performance.measure("vek:save", { start });
}

/** The server took entry `index`: its listing item and, when known, its pixels. */
function saved(index, result, pixels) {
  const entries = page.file.entries.slice();
  entries[index] = { ...entries[index], ...result.entry, version: result.version };
  page.file = { ...page.file, entries };
  grid.setFile(page.file, page.lut);
  if (pixels) grid.store(index, pixels, result.version);
  if (editor.index === index) $("entry-state").textContent = entries[index].state;
}

/** Shows a refusal in the server's words, with what can be done about it. */
function refused(got, index, retryWithGrow) {
  if (got.status === 409 && got.body.can_grow) {
    return showMessage(got.error, {
      kind: "error",
      actions: [{ label: "Save with grow (move it to the end of the file)", run: retryWithGrow }],
    });
  }
  if (got.status === 412) {
    // Told here: the look at other programs' changes does not tell it again.
    page.toldChange = `${index}:${got.body.version}`;
    return conflict(index, got.error);
  }
  showMessage(got.error, { kind: "error" });
}

/** Another program changed the entry: says so and shows the picture it holds now. */
async function conflict(index, error) {
  const theirs = await api.fetchEntry(index);
  if (!theirs.ok) return showMessage(`${error}; ${theirs.error}`, { kind: "error" });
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

/** Replaces an entry by a PNG dropped or chosen: the server maps it, or the page does. */
async function replaceFromPng(index, file, { grow = false } = {}) {
  if (page.file.read_only) return showMessage("the file is served read-only", { kind: "error" });
  const bytes = new Uint8Array(await file.arrayBuffer());
  const version = page.file.entries[index].version;
  const colourType = pngChunks(bytes)?.[0]?.data?.[9];
  const byColour = colourType === 2 || colourType === 6;
  let body = new Blob([bytes], { type: "image/png" });
  let pixels = null;
  // The server knows its own palettes only: an opened one maps the colours here.
  if (byColour && !page.palette.server) {
    const mapped = await pixelsFromPng(body, file.name, page.palette.rgb, page.file);
    if (mapped.error) return showMessage(mapped.error, { kind: "error" });
    body = pixels = mapped.pixels;
  }
  const paletteId = page.palette.server ? page.palette.id : null;
  const got = await api.saveEntry(index, version, body, { grow, palette: paletteId });
  if (!got.ok) return refused(got, index, () => replaceFromPng(index, file, { grow: true }));
  saved(index, got.result, pixels);
  const fresh = await api.fetchEntry(index);
  if (fresh.ok) grid.store(index, fresh.pixels, fresh.version);
  let note = got.result.grown ? ", moved to the end of the file" : "";
  if (editor.index === index && fresh.ok) {
    if (editor.dirty)
      note += "; the changes you made to it are kept, and saving them will be refused";
    else editor.open(index, page.file.width, page.file.height, fresh.pixels, fresh.version);
  }
  showMessage(`entry ${index} replaced by ${file.name}${note}`, { kind: "done" });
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

/** Reads the listing and takes in what changed; false when it could not look now. */
async function lookForChanges() {
  if (polling || document.visibilityState !== "visible" || page.saving) return false;
  polling = true;
  const got = await api.fetchFile();
  polling = false;
  if (got.ok) noticeChanges(got.file);
  return got.ok;
}

function noticeChanges(file) {
  const old = page.file;
  const changed = file.entries.some(
    (e, i) => e.version !== old.entries[i]?.version || e.state !== old.entries[i]?.state,
  );
  if (!changed && file.entry_count === old.entry_count) return;
  const index = editor.index;
  const mine = editor.pixels && file.entries[index];
  const moved = mine && file.entries[index].version !== editor.version;
  takeListing(file);
  if (!moved || page.saving) return;
  const told = `${index}:${file.entries[index].version}`;
  if (editor.dirty && page.toldChange === told) return;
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
    if (file && editor.pixels) replaceFromPng(editor.index, file);
  });
  $("entry-download").addEventListener("click", downloadDrawnEntry);
  $("sheet-download").addEventListener("click", (event) => {
    if (page.palette.server) return downloadFromServer(event);
    event.preventDefault();
    showMessage("the sheet is drawn by the server: choose one of its palettes to download it", {
      kind: "info",
    });
  });
  $("zoom").addEventListener("input", (event) => editor.setZoom(Number(event.target.value)));
  $("undo").addEventListener("click", () => editor.undo());
  $("redo").addEventListener("click", () => editor.redo());
  $("save").addEventListener("click", () => save());
  const viewport = $("viewport");
  viewport.addEventListener("dragover", (event) => {
    if (!editor.pixels || page.file.read_only) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  viewport.addEventListener("drop", (event) => {
    const file = event.dataTransfer.files[0];
    if (!file || !editor.pixels) return;
    event.preventDefault();
    replaceFromPng(editor.index, file);
  });
  document.addEventListener("keydown", shortcut);
}

function shortcut(event) {
  const key = event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === "s") {
    event.preventDefault();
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
