// Where the page's token goes, in headless Chromium: two servers in one browser both keep
// working, another server on a loopback port gets nothing from the browser that reads or
// changes the file, a page opened by --open trades its code for the token, and an address
// without the token says how to get the right one.
//   VEK=... GRAB_VEK=... VEK_ARTIFACTS=... VEK_NODE_MODULES=... node --test server_test.mjs

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startServer, launchBrowser } from "./harness.mjs";
import { testPicture, vekFile } from "./vek_file.mjs";

const VEK = process.env.VEK;
const GRAB_VEK = process.env.GRAB_VEK;
const ARTIFACTS = process.env.VEK_ARTIFACTS ?? join(tmpdir(), "vek-page-shots");
const W = 16;
const H = 12;

const dir = mkdtempSync(join(tmpdir(), "vek-server-"));
const files = ["one.vek", "two.vek"].map((name) => join(dir, name));
let browser;

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  files.forEach((path, f) =>
    writeFileSync(path, vekFile(W, H, [0, 1, 2].map((i) => testPicture(W, H, i + 10 * f)))),
  );
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  rmSync(dir, { recursive: true, force: true });
});

function grab(path, index) {
  const out = join(dir, "grabbed.raw");
  execFileSync(GRAB_VEK, [path, String(index), out], { stdio: "pipe" });
  return new Uint8Array(readFileSync(out));
}

const tokenOf = (url) => new URL(url).hash.replace("#token=", "");

/** Opens `url` in a new tab of `context` and waits until the page is ready. */
async function openIn(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  return page;
}

/** Entry `index` with its first pixel set to `value`, saved through the page's own routes. */
const saveFirstPixel = (page, index, value) =>
  page.evaluate(
    async ([index, value]) => {
      const api = await import("/api.js");
      const entry = await api.fetchEntry(index);
      if (!entry.ok) return entry.error;
      entry.pixels[0] = value;
      const saved = await api.saveEntry(index, entry.version, entry.pixels, { grow: true });
      return saved.ok ? "saved" : saved.error;
    },
    [index, value],
  );

/** A plain server on another loopback port that keeps every request's headers. */
async function recordingServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push({ method: req.method, url: req.url, headers: req.headers });
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end("<html><body>another server</body></html>");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { seen, port: server.address().port, close: () => server.close() };
}

/** Sends `method path` to 127.0.0.1:port with exactly `headers`: {status, body}. */
function replay(port, method, path, headers, body = null) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.on("data", (data) => (text += data));
      res.on("end", () => resolve({ status: res.statusCode, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

describe("the token in the browser", () => {
  let servers;
  let context;
  let pages;

  before(async () => {
    servers = await Promise.all(files.map((path) => startServer(VEK, [path])));
    context = await browser.newContext({ viewport: { width: 1024, height: 640 } });
    pages = [];
    for (const server of servers) pages.push(await openIn(context, server.url));
  });
  after(async () => {
    await context.close();
    await Promise.all(servers.map((server) => server.stop()));
  });

  test("leaves the address bar and sets no cookie", async () => {
    for (const [i, page] of pages.entries()) {
      assert.equal(new URL(page.url()).hash, "", "the fragment is taken out");
      const kept = await page.evaluate(() => sessionStorage.getItem("vek-token"));
      assert.equal(kept, tokenOf(servers[i].url));
    }
    assert.deepEqual(await context.cookies(), []);
  });

  test("two servers in one browser both save, before and after a reload", async () => {
    for (const round of [1, 2]) {
      for (const [i, page] of pages.entries()) {
        assert.equal(await saveFirstPixel(page, 1, 100 + 10 * round + i), "saved");
        assert.equal(grab(files[i], 1)[0], 100 + 10 * round + i, `file ${i}, round ${round}`);
      }
      for (const page of pages) await page.reload();
      for (const page of pages) await page.waitForSelector("body[data-ready=true]");
    }
    await pages[0].screenshot({ path: join(ARTIFACTS, "server-two-servers.png") });
  });

  test("another loopback server gets nothing that reads or changes the file", async () => {
    const other = await recordingServer();
    try {
      const visitor = await context.newPage();
      await visitor.goto(`http://127.0.0.1:${other.port}/`);
      await visitor.goto(`http://127.0.0.1:${other.port}/api/file`);
      await visitor.close();
      assert.ok(other.seen.length >= 2, `it saw ${other.seen.length} requests`);
      const before = files.map((path) => readFileSync(path));
      for (const seen of other.seen) {
        const text = JSON.stringify(seen);
        for (const server of servers) assert.ok(!text.includes(tokenOf(server.url)), text);
        for (const server of servers) {
          const port = new URL(server.url).port;
          const fixedHost = { ...seen.headers, host: `127.0.0.1:${port}` };
          for (const headers of [seen.headers, fixedHost]) {
            const read = await replay(port, "GET", "/api/file", headers);
            assert.equal(read.status, 403, JSON.stringify(headers));
            assert.equal(read.body, "");
            const { "content-length": _, ...rest } = headers;
            const write = await replay(
              port,
              "PUT",
              "/api/entries/0",
              { ...rest, "if-match": '"x"', "content-type": "application/octet-stream" },
              Buffer.alloc(W * H, 7),
            );
            assert.equal(write.status, 403, JSON.stringify(headers));
          }
        }
      }
      files.forEach((path, i) => assert.deepEqual(readFileSync(path), before[i]));
    } finally {
      other.close();
    }
  });
});

describe("an address without the token", () => {
  test("says in one line how to get the right one", async () => {
    const server = await startServer(VEK, [files[0]]);
    const context = await browser.newContext();
    try {
      const page = await context.newPage();
      await page.goto(server.url.replace(/#.*/, ""));
      await page.waitForSelector("#messages .message-text");
      const text = await page.locator("#messages .message-text").textContent();
      assert.match(text, /needs the address vek serve printed/);
      await page.screenshot({ path: join(ARTIFACTS, "server-no-token.png") });
    } finally {
      await context.close();
      await server.stop();
    }
  });
});

describe("vek serve --open", () => {
  test("the page trades its one-time code for the token, once", async () => {
    const bin = join(dir, "bin");
    mkdirSync(bin, { recursive: true });
    const opened = join(bin, "opened");
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" >"${opened}.part"\nmv "${opened}.part" "${opened}"\n`);
    chmodSync(join(bin, "xdg-open"), 0o755);
    const child = spawn(VEK, ["serve", files[0], "--port", "0", "--open"], {
      stdio: ["ignore", "pipe", "inherit"],
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}` },
    });
    const ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    const context = await browser.newContext();
    try {
      // Looked for until it is there, within a bound far beyond the milliseconds it takes.
      const deadline = Date.now() + 30000;
      while (!existsSync(opened) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      assert.ok(existsSync(opened), "the browser was never started");
      const url = readFileSync(opened, "utf8");
      assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/\?code=[0-9a-f]{32}$/);
      const page = await openIn(context, url);
      assert.equal(new URL(page.url()).search, "", "the code is taken out of the address");
      const listed = await page.evaluate(async () => (await import("/api.js")).fetchFile());
      assert.equal(listed.ok, true);
      // The same address a second time: the code is used up, and the page says so.
      const again = await context.newPage();
      await again.goto(url);
      await again.waitForSelector("#messages .message-text");
      assert.match(await again.locator("#messages .message-text").textContent(), /code is used/);
    } finally {
      await context.close();
      child.kill("SIGTERM");
      assert.equal(await ended, 0);
    }
  });
});
