// The console page in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, against a real lintavo_backend pointed at lintavo_sandbox
// (both started here, on free loopback ports, in a fresh home folder).
//   node tests/browser/console.mjs <bin dir> <artifact dir>
// Saves a screenshot of each state in the artifact folder. Exits 77 (a skip)
// when Chromium or puppeteer-core is missing; any failed check exits 1.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import assert from "node:assert/strict";

import { freePort, startSandboxAndBackend } from "../support/programs.mjs";

const [binDir, artifacts] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.LNV_CHROMIUM || "/usr/bin/chromium";
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.log("SKIP: puppeteer-core is not installed (scripts/bootstrap installs it)");
  process.exit(77);
}
if (!existsSync(chromium)) {
  console.log(`SKIP: no Chromium at ${chromium} (scripts/bootstrap installs Debian's chromium)`);
  process.exit(77);
}
mkdirSync(artifacts, { recursive: true });

const LIMIT_MS = 20000;  // for anything the page should show within a few refreshes
const children = [];
const closers = [];  // servers of the test's own, closed at the end
const home = mkdtempSync(path.join(tmpdir(), "lnv-browser-"));
const programs = { binDir, home, children };
let browser;

async function waitForHello(base) {
  const deadline = Date.now() + LIMIT_MS;
  while (Date.now() < deadline) {
    try {
      if ((await fetch(`${base}/api/hello`)).status === 200) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the back end did not answer /api/hello");
}

const text = (page, name) => page.$eval(`[data-f="${name}"]`, (el) => el.textContent);

// Waits until the page shows `expected` (a string it contains, or a test) in a field.
async function waitForField(page, name, expected) {
  const deadline = Date.now() + LIMIT_MS;
  let shown;
  while (Date.now() < deadline) {
    shown = await text(page, name);
    if (typeof expected === "function" ? expected(shown) : shown.includes(expected)) return shown;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`field ${name} shows "${shown}", expected ${expected}`);
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });
}

// Sends the translation form; without a token it goes with the one the form holds.
async function translate(page, token, words) {
  if (token !== undefined) await page.$eval('#try [name="token"]', (el, v) => { el.value = v; }, token);
  await page.$eval('[name="text"]', (el, v) => { el.value = v; }, words);
  const answered = page.waitForResponse((r) => r.url().endsWith("/api/v1/trans/text"));
  await page.click('#try button[type="submit"]');
  await answered;
  await waitForField(page, "answerTime", "ms");
  return { status: await text(page, "answerStatus"), body: await text(page, "answerBody") };
}

// The words of the page's running text (machine values and hidden parts
// left out) that the layout split over two lines.
const brokenWords = (page) => page.evaluate(() => {
  const broken = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (el.closest(".code, .log, pre, script") || el.getClientRects().length === 0) continue;
    for (const m of node.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) broken.push(m[0]);
    }
  }
  return broken;
});

async function switchLanguage(page, title) {
  await page.click("#lang");
  assert.equal(await page.$eval("h1", (el) => el.textContent), title);
}

try {
  // Long enough to see a bill wait, short enough to see it settled.
  const { token, spentToken, sandbox, port } =
      await startSandboxAndBackend(programs, { LNV_SETTLEMENT_PERIOD_MS: "6000" });
  const base = `http://127.0.0.1:${port}`;
  await waitForHello(base);

  // Another site's page, served from "localhost" (another site than
  // 127.0.0.1) on a port of its own, which Chromium is told to take for a
  // public address. Its local network checks are off: a user who allowed the
  // page to reach this machine, or a browser without such checks. The back
  // end alone must then refuse what the page may not do.
  const site = createHttpServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<!doctype html><title>another site</title><p>another site</p>");
  });
  await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
  const sitePort = site.address().port;
  closers.push(() => site.close());

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    // As root (the CI machine) Chromium's own sandbox cannot start; no
    // calls to the vendor's services, which this machine has no route to.
    args: [
      ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
      `--ip-address-space-overrides=127.0.0.1:${sitePort}=public`,
      "--disable-features=LocalNetworkAccessChecks",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--lang=zh-CN",
    ],
    // Its settings, crash reports and caches go to the test's home, not the user's.
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_CACHE_HOME: path.join(home, ".cache") },
  });
  const page = await browser.newPage();
  const problems = [];
  // Chromium logs each answer with an error status; the refusals the test
  // provokes from the translation route and the unanswered initialisation
  // are expected, anything else is not.
  page.on("console", (m) => {
    if (m.type() !== "error" && m.type() !== "warn") return;
    const url = m.location().url || "";
    const provoked = (/status of 40[13]/.test(m.text()) && url.endsWith("/api/v1/trans/text")) ||
                     (/ERR_EMPTY_RESPONSE/.test(m.text()) && url.endsWith("/api/v1/trans/init"));
    if (!provoked) problems.push(`console: ${m.text()} (${m.location().url})`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  // A status read still under way when the test navigates is aborted, which is no fault.
  // So is the initialisation the test sends to an address without an
  // account server, which the back end closes unanswered.
  page.on("requestfailed", (r) => {
    const provoked = r.url().endsWith("/api/v1/trans/init") && r.failure()?.errorText === "net::ERR_EMPTY_RESPONSE";
    if (r.failure()?.errorText !== "net::ERR_ABORTED" && !provoked) problems.push(`request failed: ${r.url()}`);
  });
  await page.setViewport({ width: 1280, height: 900 });

  // The start page redirects to the bundle, which shows the status endpoint's numbers.
  await page.goto(`${base}/`, { waitUntil: "networkidle0" });
  assert.match(page.url(), /\/browser\/\?f=[a-z0-9]{8}$/);
  const status = await (await fetch(`${base}/api/v1/status`)).json();
  await waitForField(page, "version", status.version);
  assert.equal(await text(page, "address"), status.address);
  assert.equal(await text(page, "address"), `127.0.0.1:${port}`);
  assert.equal(await text(page, "dataDir"), status.dataDir);
  assert.equal(await text(page, "userId"), "尚无用户登录");
  assert.equal(await text(page, "threads"), String(status.process.threads));
  assert.match(await page.$eval("h1", (el) => el.textContent), /本地翻译服务/);
  await shot(page, "1-status");

  // The first settlement passes find nobody signed in; in English nothing
  // is said in the wrong number and no word is split at the line's end.
  await waitForField(page, "lastPass", "尚无登录用户，");
  await switchLanguage(page, "lintavo local translation service");
  assert.equal(await text(page, "working"), "not initialised yet");
  assert.equal(await text(page, "codeTables"), "not loaded");
  assert.equal(await text(page, "waiting"), "0 rows, 0 characters");
  assert.equal(await text(page, "setAside"), "0 rows");
  assert.match(await text(page, "lastPass"), /^no user signed in yet, \d\d:\d\d:\d\d \(\d+ s ago\)$/);
  assert.deepEqual(await brokenWords(page), [], "words split at 1280 px");
  await shot(page, "2-fresh-en");
  await switchLanguage(page, "lintavo 本地翻译服务");

  // The desktop client's initialisation, through the page's form: the
  // answer with its channels, then the channels and the code tables in the cards.
  await page.type('#init [name="baseUrl"]', `${sandbox}/api/v1`);
  await page.type('#init [name="token"]', token);
  assert.equal(await page.$eval('#try [name="token"]', (el) => el.value), token, "the token is in both forms");
  const initialised = page.waitForResponse((r) => r.url().endsWith("/api/v1/trans/init"));
  await page.click('#init button[type="submit"]');
  assert.equal((await initialised).status(), 200);
  await waitForField(page, "initTime", "ms");
  assert.equal(await text(page, "initStatus"), "200");
  const { channels, msg } = JSON.parse(await text(page, "initBody"));
  assert.equal(msg, "success");
  assert.deepEqual([...channels].sort(), ["baidu", "deepl", "google", "youdao"]);
  await waitForField(page, "working", [...channels].sort().join(", "));
  assert.equal(await text(page, "codeTables"), "已加载");

  // A translation through the form with the token typed once: the answer,
  // then the user, the balance and the waiting bill.
  const done = await translate(page, undefined, "hello");
  assert.equal(done.status, "200");
  assert.match(done.body, /"msg": ".*hello/);
  await waitForField(page, "userId", "10001");
  assert.equal(await text(page, "userName"), "demo");
  await waitForField(page, "balance", "99995");
  await shot(page, "3-after-translation");

  // The settlement pass: the bill goes, the pass is shown.
  await waitForField(page, "lastPass", "已结算 1 条，");
  await waitForField(page, "waiting", "0 条，0 字符");
  assert.match(await text(page, "reachable"), /^可达，/);
  await shot(page, "4-after-settlement");

  // Refusals shown as they come: a bad token, and a user whose balance is spent.
  const bad = await translate(page, `${token}x`, "hello");
  assert.equal(bad.status, "401");
  assert.match(bad.body, /未登陆/);
  const spent = await translate(page, spentToken, "hello");
  assert.equal(spent.status, "403");
  assert.match(spent.body, /余额不足/);
  await waitForField(page, "userId", "10002");  // the last token the gate admitted
  assert.equal(await text(page, "balance"), "0");
  await shot(page, "5-refused");

  // English: one more bill of the first user, settled as one row.
  await switchLanguage(page, "lintavo local translation service");
  assert.equal((await translate(page, token, "good day")).status, "200");
  await waitForField(page, "userId", "10001");
  await waitForField(page, "lastPass", (shown) => shown.startsWith("settled 1 row, "));
  await waitForField(page, "waiting", "0 rows, 0 characters");
  assert.match(await text(page, "reachable"), /^reachable, /);
  assert.deepEqual(await brokenWords(page), [], "words split at 1280 px");
  await shot(page, "6-settled-en");

  // An address without an account server gives no code tables: the back end
  // closes the request unanswered, and the page says why there is no answer.
  // The sandbox's address again then puts everything back.
  const initialise = async (address) => {
    await page.$eval('#init [name="baseUrl"]', (el) => { el.value = ""; });
    await page.type('#init [name="baseUrl"]', address);
    await page.$eval('[data-f="initStatus"]', (el) => { el.textContent = ""; });
    await page.click('#init button[type="submit"]');
    return waitForField(page, "initStatus", (shown) => shown !== "");
  };
  assert.equal(await initialise(`http://127.0.0.1:${await freePort()}/api/v1`), "—");
  assert.match(await text(page, "initBody"), /^no answer: .* the language code tables could not be loaded/);
  assert.equal(await initialise(`${sandbox}/api/v1`), "200");
  assert.match(await text(page, "initBody"), /"msg": "success"/);

  // At a phone's width: the language choice is kept, nothing is wider than
  // the screen, no word is split, and the links at the top reach the forms.
  await page.setViewport({ width: 375, height: 812, isMobile: true, hasTouch: true });
  await page.goto(`${base}/mobile/`, { waitUntil: "networkidle0" });
  await waitForField(page, "userId", "10001");
  assert.equal(await page.$eval("h1", (el) => el.textContent), "lintavo local translation service",
               "the language choice is kept");
  const widest = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(widest <= 375, `the page is ${widest} px wide at 375`);
  assert.deepEqual(await brokenWords(page), [], "words split at 375 px");
  await shot(page, "7-phone-en");
  const onScreen = (id) => page.$eval(id, (el) => {
    const top = el.getBoundingClientRect().top;
    return top > -1 && top < window.innerHeight;  // a scrolled-to box may sit a fraction of a pixel above
  });
  for (const [link, target] of [["Try a translation ↓", "#translate"], ["Initialise ↓", "#initialise"]]) {
    await page.evaluate(() => window.scrollTo(0, 0));
    assert.equal(await onScreen(target), false, `${target} is below the first screen`);
    const [a] = await page.$$(`xpath/.//nav//a[text()="${link}"]`);
    assert.ok(a, `a link "${link}" at the top`);
    await a.tap();
    await page.waitForFunction((id) => location.hash === id, {}, target);
    assert.equal(await onScreen(target), true, `${target} is on the screen after its link`);
  }
  await shot(page, "8-phone-init");

  // Another site's page: every route allows any origin, but the status, the
  // exit, the diagnostics and the proxy ports answer it 403 before acting,
  // while the translation routes give it their usual answer.
  const other = await browser.newPage();
  await other.goto(`http://localhost:${sitePort}/`);
  const services = async () => (await (await fetch(`${sandbox}/daemon/config`)).json()).services?.length ?? 0;
  const servicesBefore = await services();
  const read = (url, init) => other.evaluate(async (u, i) => {
    try {
      const a = await fetch(u, i);
      return { status: a.status, body: await a.text(), origin: a.headers.get("access-control-allow-origin") };
    } catch (e) { return { error: e.message }; }
  }, url, init);
  // A no-cors fetch gives the page an opaque answer; the browser still sees its status.
  const exitAnswer = other.waitForResponse((r) => r.url() === `${base}/api/exit`);
  await other.evaluate((u) => fetch(u, { mode: "no-cors" }).then(() => "sent", (e) => e.message), `${base}/api/exit`);
  assert.equal((await exitAnswer).status(), 403, "the exit refused");
  const pprof = await read(`${base}/debug/pprof/cmdline`);
  assert.equal(pprof.status, 403, JSON.stringify(pprof));
  assert.doesNotMatch(pprof.body, /lintavo_backend/);
  const proxy = await read(`${base}/api/v1/ip`, {
    method: "POST", headers: { "Content-Type": "text/plain" },
    body: JSON.stringify({ ip: "1.2.3.4", port: "8080", name: "", password: "", type: "socks5" }),
  });
  assert.equal(proxy.status, 403, JSON.stringify(proxy));
  assert.equal(proxy.origin, "*", "the cross-origin headers stay on a refusal");
  assert.equal(await services(), servicesBefore, "the proxy daemon was not called");
  assert.equal((await read(`http://localhost:${port}/api/v1/status`)).status, 403);
  const translated = await read(`${base}/api/v1/trans/text`, {
    method: "POST", headers: { "x-token": token, "Content-Type": "application/json" },
    body: JSON.stringify({ channel: "youdao", from: "en", to: "zh-CHS", text: "hello" }),
  });
  assert.equal(translated.status, 200, JSON.stringify(translated));
  assert.equal(translated.origin, "*");
  assert.match(translated.body, /hello/);
  // The exit never started: the back end answers after its half second would have passed.
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal((await fetch(`${base}/api/hello`)).status, 200, "the back end is still up");

  assert.deepEqual(problems, [], "the console logged no error");
  console.log(`PASS: the console in Chromium; screenshots in ${artifacts}`);
} catch (e) {
  console.error(`FAIL: ${e.stack || e}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  for (const close of closers) close();
  for (const child of children) child.kill("SIGTERM");
  await new Promise((r) => setTimeout(r, 200));
  rmSync(home, { recursive: true, force: true });
}
