// The console: reads GET /api/v1/status every few seconds and shows it, and
// sends one text translation through the real endpoint. No framework, no
// build step, nothing fetched from elsewhere. The token typed into the form
// stays in the form: it is never stored.
"use strict";

const REFRESH_MS = 2000;

const TEXTS = {
  zh: {
    title: "lintavo 本地翻译服务", switch: "English", loading: "正在读取状态…",
    failed: "读取状态失败：", updated: "状态更新于 ",
    service: "服务", version: "版本", build: "构建", uptime: "已运行", address: "监听地址", dataDir: "数据目录",
    user: "用户", userId: "用户 ID", userName: "用户名", balance: "余额(字符)", nobody: "尚无用户登录",
    channels: "翻译渠道", working: "上次初始化可用", codeTables: "语言代码表",
    notProbed: "尚未初始化", noneWorking: "没有可用渠道", loaded: "已加载", notLoaded: "未加载",
    bills: "账单", waiting: "待结算", lastPass: "上次结算", nextPass: "下次结算", setAside: "已搁置",
    rows: "条", chars: "字符", noPass: "尚未结算", refused: "被拒绝",
    outcomes: { "no-user": "无用户", nothing: "没有账单", settled: "已结算", failed: "失败" },
    accountServer: "账户服务器", reachable: "连接", unknown: "尚未连接", up: "可达", down: "不可达",
    process: "进程", memory: "内存", threads: "线程", connections: "连接数", proxyPorts: "代理端口", none: "无",
    log: "最近的警告和错误", noLog: "没有警告或错误。",
    try: "试译", channel: "渠道", from: "源语言", to: "目标语言", text: "原文",
    token: "令牌 (x-token，只保存在本页内存中)", translate: "翻译", status: "状态", took: "耗时",
    networkError: "无法连接本服务",
    ago: (s) => `${s} 秒前`, inS: (s) => `${s} 秒后`,
    duration: (h, m, s) => (h ? `${h} 小时 ` : "") + (h || m ? `${m} 分 ` : "") + `${s} 秒`,
  },
  en: {
    title: "lintavo local translation service", switch: "中文", loading: "Reading the status…",
    failed: "Could not read the status: ", updated: "Status as of ",
    service: "Service", version: "Version", build: "Build", uptime: "Up for", address: "Listening on", dataDir: "Data folder",
    user: "User", userId: "User id", userName: "Name", balance: "Balance (characters)", nobody: "nobody has signed in yet",
    channels: "Channels", working: "Working at the last initialisation", codeTables: "Language code tables",
    notProbed: "not initialised yet", noneWorking: "none working", loaded: "loaded", notLoaded: "not loaded",
    bills: "Bills", waiting: "Waiting", lastPass: "Last settlement", nextPass: "Next settlement", setAside: "Set aside",
    rows: "rows", chars: "characters", noPass: "none yet", refused: "refused",
    outcomes: { "no-user": "no user", nothing: "nothing to send", settled: "settled", failed: "failed" },
    accountServer: "Account server", reachable: "Reachable", unknown: "not called yet", up: "reachable", down: "unreachable",
    process: "Process", memory: "Memory", threads: "Threads", connections: "Connections", proxyPorts: "Proxy ports", none: "none",
    log: "Last warnings and errors", noLog: "No warnings or errors.",
    try: "Try a translation", channel: "Channel", from: "From", to: "To", text: "Text",
    token: "Token (x-token, kept in this page's memory only)", translate: "Translate", status: "Status", took: "Took",
    networkError: "this service cannot be reached",
    ago: (s) => `${s} s ago`, inS: (s) => `in ${s} s`,
    duration: (h, m, s) => (h ? `${h} h ` : "") + (h || m ? `${m} min ` : "") + `${s} s`,
  },
};

let lang = localStorage.getItem("lnv-lang") === "en" ? "en" : "zh";
let last = null;        // the last status read
let lastError = null;   // why the last read failed
let renders = 0;

const t = (key) => TEXTS[lang][key];
const field = (name) => document.querySelector(`[data-f="${name}"]`);

function set(name, text, tone) {
  const el = field(name);
  el.textContent = text;
  el.className = tone || "";
}

function uptime(seconds) {
  return t("duration")(Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60);
}

function megabytes(bytes) {
  return `${(bytes / 1048576).toFixed(1)} MiB`;
}

function when(unixSeconds, agoSeconds) {
  return `${new Date(unixSeconds * 1000).toLocaleTimeString(lang === "zh" ? "zh-CN" : "en-GB")} (${t("ago")(agoSeconds)})`;
}

function render() {
  document.documentElement.lang = lang === "zh" ? "zh-CN" : "en";
  for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
  const state = document.getElementById("state");
  if (lastError) {
    state.textContent = t("failed") + lastError;
    state.className = "note bad";
  } else if (last) {
    state.textContent = t("updated") + new Date().toLocaleTimeString(lang === "zh" ? "zh-CN" : "en-GB");
    state.className = "note";
  }
  if (!last) return;
  const s = last;
  set("version", s.version);
  set("build", s.build);
  set("uptime", uptime(s.uptimeSeconds));
  set("address", s.address);
  set("dataDir", s.dataDir);

  set("userId", s.user ? s.user.id : t("nobody"));
  set("userName", s.user && s.user.name !== null ? s.user.name : "—");
  set("balance", s.user ? String(s.user.balance) : "—");

  const ch = s.channels;
  if (ch.working === null) set("working", t("notProbed"));
  else set("working", ch.working.length ? `${ch.working.join(", ")} (${t("ago")(ch.probedAgoSeconds)})` : t("noneWorking"),
           ch.working.length ? "good" : "bad");
  set("codeTables", ch.codeTables ? t("loaded") : t("notLoaded"), ch.codeTables ? "good" : "");

  const b = s.bills;
  set("waiting", b.waiting === null ? b.storeError : `${b.waiting} ${t("rows")}, ${b.characters} ${t("chars")}`,
      b.waiting === null ? "bad" : "");
  const p = b.lastPass;
  if (!p) set("lastPass", t("noPass"));
  else {
    let text = `${t("outcomes")[p.outcome] || p.outcome}, ${p.settled}/${p.found} ${t("rows")}`;
    if (p.refused) text += ` (${t("refused")} ${p.refused})`;
    text += `, ${when(p.at, p.agoSeconds)}`;
    if (p.error) text += ` — ${p.error}`;
    set("lastPass", text, p.outcome === "failed" ? "bad" : "");
  }
  set("nextPass", b.nextPassInSeconds === null ? "—" : t("inS")(b.nextPassInSeconds));
  set("setAside", String(b.setAside), b.setAside ? "bad" : "");

  const a = s.accountServer;
  if (a.reachable === null) set("reachable", t("unknown"));
  else set("reachable", `${a.reachable ? t("up") : t("down")}, ${when(a.at, a.agoSeconds)}${a.error ? " — " + a.error : ""}`,
           a.reachable ? "good" : "bad");

  set("memory", megabytes(s.process.residentBytes));
  set("threads", String(s.process.threads));
  set("connections", String(s.process.connections));
  set("proxyPorts", s.proxyPorts.length ? s.proxyPorts.join(", ") : t("none"));

  const log = document.getElementById("log");
  log.replaceChildren(...s.log.map((entry) => {
    const li = document.createElement("li");
    li.className = entry.level;
    li.textContent = entry.line;
    return li;
  }));
  document.getElementById("noLog").hidden = s.log.length > 0;
  document.body.dataset.renders = String(++renders);
}

// Reads the status once; the next read is due REFRESH_MS after this one
// ends, so a slow answer never piles reads up. A call while a read is under
// way asks for another read as soon as it ends.
let reading = false;
let readAgain = false;
let nextRead;
async function refresh() {
  clearTimeout(nextRead);
  if (reading) {
    readAgain = true;
    return;
  }
  reading = true;
  try {
    const answer = await fetch("/api/v1/status", { cache: "no-store" });
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    last = await answer.json();
    lastError = null;
  } catch (e) {
    lastError = e.message;
  }
  reading = false;
  render();
  nextRead = setTimeout(refresh, readAgain ? 0 : REFRESH_MS);
  readAgain = false;
}

async function translate(event) {
  event.preventDefault();
  const form = event.target;
  const values = Object.fromEntries(new FormData(form));
  const body = { channel: values.channel, from: values.from, to: values.to, text: values.text };
  const started = performance.now();
  let status, text;
  try {
    const answer = await fetch("/api/v1/trans/text", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-token": values.token },
      body: JSON.stringify(body),
    });
    status = answer.status;
    text = await answer.text();
    try { text = JSON.stringify(JSON.parse(text), null, 2); } catch { /* not JSON: shown as it came */ }
  } catch (e) {
    status = "—";
    text = `${t("networkError")}: ${e.message}`;
  }
  document.getElementById("answer").hidden = false;
  set("answerStatus", String(status), status === 200 ? "good" : "bad");
  set("answerTime", `${Math.round(performance.now() - started)} ms`);
  set("answerBody", text);
  refresh();
}

document.getElementById("lang").addEventListener("click", () => {
  lang = lang === "zh" ? "en" : "zh";
  localStorage.setItem("lnv-lang", lang);
  render();
});
document.getElementById("try").addEventListener("submit", translate);
refresh();
