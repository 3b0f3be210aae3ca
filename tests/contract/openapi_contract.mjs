// The back end's answers checked against docs/openapi.yaml: a real
// lintavo_backend pointed at lintavo_sandbox (both started here, on free
// loopback ports, in a fresh home folder) answers a table of requests, and
// each answer's status, described headers and body must be what the
// document gives for its method and path (its schemas through ajv).
//   node tests/contract/openapi_contract.mjs <bin dir> <openapi.yaml>
// First it checks that the checker itself catches wrong answers. Exits 1 on
// any violation, 77 (a skip) when ajv or yaml is missing.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";

import { startSandboxAndBackend } from "../support/programs.mjs";

const [binDir, apiFile] = process.argv.slice(2).map((p) => path.resolve(p));
let Ajv, YAML;
try {
  Ajv = (await import("ajv/dist/2020.js")).default;
  YAML = (await import("yaml")).default;
} catch {
  console.log("SKIP: ajv or yaml is not installed (scripts/bootstrap installs them)");
  process.exit(77);
}

const api = YAML.parse(readFileSync(apiFile, "utf8"), { maxAliasCount: -1 });
const ajv = new Ajv({ strict: false, validateSchema: false, allErrors: true });
ajv.addSchema(api, "openapi");
// Query values are texts: a parameter typed a number must accept the text of one.
const queryAjv = new Ajv({ strict: false, validateSchema: false, coerceTypes: true });
queryAjv.addSchema(api, "openapi");

// The methods the server's parser knows; any other is refused with 501.
const knownMethods = new Set(`DELETE GET HEAD POST PUT CONNECT OPTIONS TRACE COPY LOCK MKCOL MOVE PROPFIND
  PROPPATCH SEARCH UNLOCK BIND REBIND UNBIND ACL REPORT MKACTIVITY CHECKOUT MERGE M-SEARCH NOTIFY SUBSCRIBE
  UNSUBSCRIBE PATCH PURGE MKCALENDAR LINK UNLINK`.split(/\s+/));

const pointer = (parts) => "#/" + parts.map((p) => String(p).replace(/~/g, "~0").replace(/\//g, "~1")).join("/");

// Follows a local $ref; answers the object and its JSON pointer.
function deref(node, at) {
  while (node && node.$ref) {
    at = node.$ref;
    node = at.slice(2).split("/").map((p) => p.replace(/~1/g, "/").replace(/~0/g, "~"))
      .reduce((n, key) => n?.[key], api);
  }
  return { node, at };
}

// The documented operation of a method and path: a path key, or one whose
// template segment stands for the rest of the path.
function operationOf(method, target) {
  const url = target.split("?")[0];
  for (const [key, item] of Object.entries(api.paths)) {
    const pattern = new RegExp("^" + key.replace(/[.*+?^$()|[\]\\]/g, "\\$&").replace(/\{[^}]+\}/g, ".+") + "$");
    if (pattern.test(url) && item[method.toLowerCase()])
      return { node: item[method.toLowerCase()], at: pointer(["paths", key, method.toLowerCase()]) };
  }
  return null;
}

// The response object the document gives for a request and a status.
function described(method, target, status) {
  const unrouted = (name) => ({ node: api["x-unrouted"]?.[name], at: pointer(["x-unrouted", name]), name });
  if (!knownMethods.has(method)) return status === 501 ? unrouted("unknownMethod") : null;
  if (method === "OPTIONS") return status === 204 ? unrouted("options") : null;
  const op = operationOf(method, target);
  if (!op) return status === 404 ? unrouted("noRoute") : null;
  const responses = op.node.responses;
  const key = String(status) in responses ? String(status) : "default" in responses ? "default" : null;
  if (!key) return null;
  return deref(responses[key], `${op.at}/responses/${key}`);
}

const schemaAt = (at) => ajv.compile({ $ref: "openapi" + at });
const mediaType = (contentType) => (contentType || "").split(";")[0].trim().toLowerCase();

// The query parameters the route accepted that its operation does not.
function queryProblems(req) {
  const op = knownMethods.has(req.method) && operationOf(req.method, req.target);
  if (!op) return [];
  const query = new URLSearchParams(req.target.split("?")[1] || "");
  const problems = [];
  (op.node.parameters || []).forEach((parameter, i) => {
    if (parameter.in !== "query" || !query.has(parameter.name)) return;
    const validate = queryAjv.compile({ $ref: `openapi${op.at}/parameters/${i}/schema` });
    if (!validate(query.get(parameter.name)))
      problems.push(`${req.method} ${req.target}: query ${parameter.name}: ${queryAjv.errorsText(validate.errors)}`);
  });
  return problems;
}

// The violations of one answer: [] when the document describes it.
function check(req, res) {
  const what = `${req.method} ${req.target} -> ${res.status}`;
  // A request the route served must be one the document allows.
  if (res.status < 400) { const q = queryProblems(req); if (q.length) return q; }
  const response = described(req.method, req.target, res.status);
  if (!response || !response.node) return [`${what}: status not described`];
  const problems = [];
  for (const [name, header] of Object.entries(response.node.headers || {})) {
    const { node, at } = deref(header, `${response.at}/headers/${name}`);
    const value = res.headers[name.toLowerCase()];
    if (value === undefined) { problems.push(`${what}: no ${name} header`); continue; }
    if (node.schema) {
      const validate = schemaAt(`${at}/schema`);
      if (!validate(value)) problems.push(`${what}: header ${name}: ${value}: ${ajv.errorsText(validate.errors)}`);
    }
  }
  const content = response.node.content;
  if (res.body.length === 0) {
    // An empty body where one is described: only a text schema may allow it.
    if (!content || req.method === "HEAD") return problems;
    const allows = Object.keys(content).some((k) => k.startsWith("text/") && content[k].schema &&
      schemaAt(`${response.at}/content/${pointer([k]).slice(2)}/schema`)(""));
    return allows ? problems : [...problems, `${what}: an empty body where content is described`];
  }
  if (!content) return [...problems, `${what}: a body where none is described`];
  const type = mediaType(res.headers["content-type"]);
  const key = Object.keys(content).find((k) => k === type) ||
    Object.keys(content).find((k) => k.endsWith("/*") && (k === "*/*" || type.startsWith(k.slice(0, -1))));
  if (!key) return [...problems, `${what}: Content-Type ${type} not described`];
  if (!content[key].schema) return problems;
  const validate = schemaAt(`${response.at}/content/${pointer([key]).slice(2)}/schema`);
  let value = res.body.toString("utf8");
  if (type === "application/json") {
    try { value = JSON.parse(value); } catch { return [...problems, `${what}: body is not JSON`]; }
  } else if (!type.startsWith("text/")) {
    return problems;  // a binary body: its type is all the document says
  }
  if (!validate(value)) problems.push(`${what}: body ${res.body.toString("utf8").slice(0, 200)}: ${ajv.errorsText(validate.errors)}`);
  return problems;
}

// The checker first: answers that break the document must be caught.
const cors = {
  "access-control-allow-origin": "*", "access-control-allow-headers": "*",
  "access-control-expose-headers": "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Cache-Control, Content-Language, Content-Type",
  "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, HEAD, UPDATE, OPTIONS",
  "access-control-allow-private-network": "true", "access-control-allow-credentials": "true",
};
const json = (status, value, headers = cors) =>
  ({ status, headers: { ...headers, "content-type": "application/json" }, body: Buffer.from(JSON.stringify(value)) });
const hello = { method: "GET", target: "/api/hello" };
const wrong = [
  ["a wrong type in the body", hello, json(200, { code: 0, msg: "", data: 5 })],
  ["an undescribed member", hello, json(200, { code: 0, msg: "", data: "hello", extra: 1 })],
  ["an undescribed status", hello, json(201, { code: 0, msg: "", data: "hello" })],
  ["a missing cross-origin header", hello, json(200, { code: 0, msg: "", data: "hello" }, { ...cors, "access-control-allow-origin": undefined })],
  ["a wrong not-found envelope", { method: "GET", target: "/nope" }, json(404, { code: 0, msg: "not found 'GET:/nope'", data: null })],
  ["a preflight without its max age", { method: "OPTIONS", target: "/api/hello" }, { status: 204, headers: cors, body: Buffer.alloc(0) }],
  ["a refusal of an unknown method with another status", { method: "UPDATE", target: "/api/hello" }, json(404, { code: 404, msg: "not found 'UPDATE:/api/hello'", data: null })],
];
let failed = false;
for (const [name, req, res] of wrong) {
  for (const key of Object.keys(res.headers)) if (res.headers[key] === undefined) delete res.headers[key];
  if (check(req, res).length === 0) { console.log(`FAIL: the checker let ${name} pass`); failed = true; }
}
const right = json(200, { code: 0, msg: "", data: "hello lumen-kit" });
if (check(hello, right).length) { console.log(`FAIL: the checker refused a right answer: ${check(hello, right)}`); failed = true; }
if (failed) process.exit(1);

// One request on its own connection, as written: method, target, header
// lines and body are sent byte for byte.
function send(port, { method, target, headers = {}, body = "", raw }) {
  const bytes = raw ?? Buffer.concat([
    Buffer.from(`${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n` +
      Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join("") +
      (body || method === "POST" || method === "DELETE" ? `Content-Length: ${Buffer.byteLength(body)}\r\n` : "") + "\r\n"),
    Buffer.from(body)]);
  return new Promise((resolve, reject) => {
    const socket = connect(port, "127.0.0.1", () => socket.end(bytes));
    const chunks = [];
    socket.setTimeout(30000, () => socket.destroy(new Error(`${method} ${target}: no answer`)));
    socket.on("data", (d) => chunks.push(d));
    socket.on("error", reject);
    socket.on("close", () => {
      const all = Buffer.concat(chunks);
      const end = all.indexOf("\r\n\r\n");
      if (end < 0) return reject(new Error(`${method} ${target}: no answer head`));
      const [statusLine, ...lines] = all.subarray(0, end).toString("latin1").split("\r\n");
      const res = { status: Number(statusLine.split(" ")[1]), headers: {}, body: all.subarray(end + 4) };
      for (const line of lines) {
        const colon = line.indexOf(":");
        res.headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
      }
      if (method === "HEAD") res.body = Buffer.alloc(0);
      if (res.headers["transfer-encoding"] === "chunked") {
        const parts = [];
        for (let rest = res.body; ;) {
          const line = rest.indexOf("\r\n");
          const size = parseInt(rest.subarray(0, line).toString(), 16);
          if (!size) break;
          parts.push(rest.subarray(line + 2, line + 2 + size));
          rest = rest.subarray(line + 4 + size);
        }
        res.body = Buffer.concat(parts);
      }
      resolve(res);
    });
  });
}

const LIMIT_MS = 20000;
const children = [];
const home = mkdtempSync(path.join(tmpdir(), "lnv-contract-"));
const programs = { binDir, home, children };

async function waitForHello(port) {
  const deadline = Date.now() + LIMIT_MS;
  while (Date.now() < deadline) {
    try {
      if ((await send(port, hello)).status === 200) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the back end did not answer /api/hello");
}

try {
  const { token, spentToken, sandbox, port } = await startSandboxAndBackend(programs);
  await waitForHello(port);

  const jsonHeaders = (t) => ({ "Content-Type": "application/json", ...(t ? { "x-token": t } : {}) });
  const post = (target, value, t = token) =>
    ({ method: "POST", target, headers: jsonHeaders(t), body: typeof value === "string" ? value : JSON.stringify(value) });
  const crossSite = (req) => ({ ...req, headers: { ...req.headers, "Sec-Fetch-Site": "cross-site", Origin: "https://example.com" } });
  const text = { channel: "youdao", from: "en", to: "zh-CHS", text: "hello" };
  const proxy = { ip: "10.0.0.5", port: "1080", name: "amy", password: "pw", type: "socks5", enableSystemNode: false };
  const voice = { channel: "google", to: "zh-CN", file: Buffer.from("good morning").toString("base64") };
  const half = (texts) => ({ from: "en", to: "zh-CHS", texts });
  const status = { method: "GET", target: "/api/v1/status" };
  // [request, expected status]: the expected status keeps the table honest
  // (each row provokes the answer it is there for); the document decides
  // whether the answer is right.
  const table = [
    [hello, 200],
    [{ method: "POST", target: "/api/hello" }, 404],
    [{ method: "GET", target: "/no/such/path" }, 404],
    [{ method: "DELETE", target: "/api/v1/status" }, 404],
    [{ method: "OPTIONS", target: "/api/v1/trans/text" }, 204],
    [{ method: "OPTIONS", target: "/no/such/path" }, 204],
    [{ method: "UPDATE", target: "/api/hello" }, 501],
    [{ method: "get", target: "/api/hello" }, 501],
    [{ raw: Buffer.from("GET /api/hello HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"), method: "GET", target: "/api/hello" }, 400],
    [{ method: "GET", target: "/api/hello", body: "abc" }, 413],
    [{ method: "GET", target: "/api/hello", headers: { "X-Big": "a".repeat(70 * 1024) } }, 431],
    [{ method: "GET", target: "/" }, 302],
    [{ method: "GET", target: "/?b=2&a=1", headers: { "User-Agent": "Electron/30" } }, 302],
    ...["app", "browser", "mobile"].flatMap((f) => [
      [{ method: "GET", target: `/${f}/` }, 200],
      [{ method: "HEAD", target: `/${f}/` }, 200],
      [{ method: "GET", target: `/${f}/index.html` }, 200],
      [{ method: "GET", target: `/${f}` }, 404],
      [{ method: "GET", target: `/${f}/missing.js` }, 404],
      [{ method: "HEAD", target: `/${f}/missing.js` }, 404],
    ]),
    [{ method: "GET", target: "/browser/../secret" }, 404],
    [{ method: "GET", target: "/debug/pprof/" }, 200],
    [{ method: "GET", target: "/debug/pprof" }, 404],
    [{ method: "GET", target: "/debug/pprof/cmdline" }, 200],
    [{ method: "GET", target: "/debug/pprof/symbol?0x1+zz" }, 200],
    [{ method: "GET", target: "/debug/pprof/symbol" }, 200],
    [{ method: "GET", target: "/debug/pprof/trace?seconds=abc" }, 200],
    [crossSite({ method: "GET", target: "/debug/pprof/trace" }), 403],
    [crossSite({ method: "GET", target: "/debug/pprof/cmdline" }), 403],
    [status, 200],
    [crossSite(status), 403],
    // The quick start's calls.
    [post("/api/v1/trans/init", { baseUrl: `${sandbox}/api/v1` }), 200],
    [post("/api/v1/trans/text", text), 200],
    [post("/api/v1/trans/text", { ...text, sendConfirm: true }), 200],
    [post("/api/v1/trans/voice", voice), 200],
    [post("/api/v1/ip", proxy, null), 200],
    [{ ...post("/api/v1/ip", proxy, null), method: "DELETE" }, 200],
    // The refusals of the translation routes.
    [post("/api/v1/trans/text", text, null), 401],
    [post("/api/v1/trans/text", text, "not-a-token"), 401],
    [post("/api/v1/trans/text", "{not json"), 200],
    [post("/api/v1/trans/text", { ...text, channel: "nowhere" }), 400],
    [post("/api/v1/trans/text", { ...text, to: "auto" }), 400],
    [post("/api/v1/trans/text", { channel: "youdao", to: "zh-CHS" }), 400],
    [post("/api/v1/trans/text", text, spentToken), 0],
    [post("/api/v1/trans/batch", { channel: "youdao", send: half(["hi", null]), receive: half([]) }), 200],
    [post("/api/v1/trans/batch", "[]"), 200],
    [post("/api/v1/trans/batch", { channel: "" }), 400],
    [post("/api/v1/trans/voice", { ...voice, file: "***" }), 500],
    [post("/api/v1/trans/voice", { ...voice, to: "" }), 500],
    [post("/api/v1/trans/image", { channel: "youdao", from: "en", to: "zh-CHS", format: "png", file: "" }), 200],
    [post("/api/v1/trans/image", { channel: "youdao", from: "en", to: "zh-CHS", format: "png", file: Buffer.from("png").toString("base64") }), 0],
    [post("/api/v1/trans/init", {}), 400],
    [post("/api/v1/trans/ai", { type: 1, texts: [{ text: "hello", type: 1 }] }), 0],
    [post("/api/v1/trans/ai", { type: 0, texts: [] }), 400],
    [post("/api/v1/trans/notify", { title: "", content: "" }), 400],
    [post("/api/v1/ip", "{not json", null), 0],
    [crossSite(post("/api/v1/ip", proxy, null)), 403],
    [crossSite({ method: "GET", target: "/api/exit" }), 403],
    [{ method: "POST", target: "/api/v1/trans/text", headers: jsonHeaders(token), body: "x".repeat(1024 * 1024 + 1) }, 413],
    // Last: the exit ends the back end.
    [{ method: "GET", target: "/api/exit" }, 200],
  ];
  let violations = 0;
  for (const [req, expected] of table) {
    const res = await send(port, req);
    const problems = check(req, res);
    if (expected && res.status !== expected) problems.push(`${req.method} ${req.target}: ${res.status}, the table expects ${expected}`);
    if (process.env.LNV_CONTRACT_VERBOSE) console.log(req.method, req.target, res.status, res.body.toString().slice(0, 300));
    for (const p of problems) console.log(`VIOLATION: ${p}`);
    violations += problems.length;
  }
  console.log(`${table.length} requests, ${violations} violations`);
  process.exitCode = violations ? 1 : 0;
} catch (e) {
  console.log(`FAIL: ${e.stack || e}`);
  process.exitCode = 1;
} finally {
  for (const child of children) child.kill();
  rmSync(home, { recursive: true, force: true });
}
