// The tests' own programs (the back end, the sandbox), started from a build's
// bin folder for a Node test script, in a home of the test's.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import path from "node:path";

export const LIMIT_MS = 20000;  // for a program to get ready

// A loopback port nothing listens on now.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts `program` from `binDir` with `home` as its HOME and working folder
// (and `env` added), pushing it onto `children`, which the caller ends;
// resolves once `ready` matches its standard output (at once without one),
// with the match.
export function start({ binDir, home, children }, program, args, env, ready) {
  return new Promise((resolve, reject) => {
    const child = spawn(path.join(binDir, program), args, { cwd: home, env: { ...process.env, HOME: home, ...env } });
    children.push(child);
    let out = "";
    let err = "";
    const timer = setTimeout(() => reject(new Error(`${program} did not get ready: ${out}${err}`)), LIMIT_MS);
    child.stderr.on("data", (d) => { err += d; });
    child.stdout.on("data", (d) => {
      out += d;
      const m = ready && out.match(ready);
      if (m) { clearTimeout(timer); resolve({ child, match: m }); }
    });
    child.once("error", (e) => { clearTimeout(timer); reject(e); });
    child.once("exit", (code) => { clearTimeout(timer); reject(new Error(`${program} ended (${code}): ${err}`)); });
    if (!ready) { clearTimeout(timer); resolve({ child }); }
  });
}

// Starts the sandbox and a back end pointed at it (with `env` added) on free
// ports; resolves with the sandbox's two tokens, its address and the back
// end's port once both have started (the back end may still open its store).
export async function startSandboxAndBackend(programs, env = {}) {
  const sandboxPort = await freePort();
  const { match } = await start(programs, "lintavo_sandbox", ["-port", String(sandboxPort)], {},
                                /token: (\S+)\s+token without balance: (\S+)/);
  const [, token, spentToken] = match;
  const sandbox = `http://127.0.0.1:${sandboxPort}`;
  const port = await freePort();
  await start(programs, "lintavo_backend", ["-port", String(port)], {
    LNV_ACCOUNT_URL: `${sandbox}/api/v1`, LNV_ACCOUNT_TEST_URL: `${sandbox}/api/v1`,
    LNV_BAIDU_URL: `${sandbox}/baidu`, LNV_YOUDAO_URL: `${sandbox}/youdao`,
    LNV_DEEPL_FREE_URL: `${sandbox}/deepl-free`, LNV_DEEPL_PRO_URL: `${sandbox}/deepl-pro`,
    LNV_DEEPL_UPRO_URL: `${sandbox}/deepl-upro`, LNV_OPENAI_URL: `${sandbox}/openai/v1`,
    LNV_PROXY_DAEMON_URL: `${sandbox}/daemon`, LNV_VOLC_URL: `${sandbox}/bytedance`,
    ...env,
  });
  return { token, spentToken, sandbox, port };
}
