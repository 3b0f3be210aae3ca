// The console: reads GET /api/v1/status every few seconds and shows it, runs
// the initialisation and sends one text translation through the real
// endpoints. No framework, no build step, nothing fetched from elsewhere.
// The token typed into the forms stays in the forms: it is never stored.
"use strict";

const REFRESH_MS = 2000;

// Each language's texts; counted things are functions of the count, since
// English has a singular and a plural and Chinese has neither.
const TEXTS = {
  zh: {
    title: "lintavo 本地翻译服务", switch: "English", loading: "正在读取状态…",
    failed: "读取状态失败：", updated: "状态更新于 ", toInit: "初始化 ↓", toTry: "试译 ↓",
    service: "服务", version: "版本", build: "构建", uptime: "已运行", address: "监听地址", dataDir: "数据目录",
    user: "用户", userId: "用户 ID", userName: "用户名", balance: "余额(字符)", nobody: "尚无用户登录",
    channels: "翻译渠道", working: "上次初始化可用", codeTables: "语言代码表",
    notProbed: "尚未初始化", noneWorking: "没有可用渠道", loaded: "已加载", notLoaded: "未加载",
    bills: "账单", waiting: "待结算", lastPass: "上次结算", nextPass: "下次结算", setAside: "已搁置",
    noPass: "尚未结算",
    rows: (n) => `${n} 条`, chars: (n) => `${n} 字符`, and: "，",
    pass: {
      "no-user": () => "尚无登录用户",
      nothing: () => "没有待结算的账单",
      settled: (p) => (p.settled === p.found ? `已结算 ${p.settled} 条` : `已结算 ${p.settled} 条（共 ${p.found} 条）`) +
                      (p.refused ? `，${p.refused} 条被拒绝` : ""),
      failed: (p) => (p.found ? `失败，${p.found} 条留待下次结算` : "失败"),
    },
    accountServer: "账户服务器", reachable: "连接", unknown: "尚未连接", up: "可达", down: "不可达",
    process: "进程", memory: "内存", threads: "线程", connections: "连接数", proxyPorts: "代理端口", none: "无",
    log: "最近的警告和错误", noLog: "没有警告或错误。",
    init: "初始化", baseUrl: "账户服务器地址", initialise: "初始化",
    initNote: "桌面客户端登录后做这一步：指定账户服务器，加载语言代码表，探测哪些渠道可用。",
    try: "试译", channel: "渠道", from: "源语言", to: "目标语言", text: "原文",
    token: "令牌 (x-token，只保存在本页内存中)", translate: "翻译", status: "状态", took: "耗时",
    networkError: "无法连接本服务",
    initNoAnswer: "没有回答：本服务未运行，或无法从该地址加载语言代码表而关闭了请求",
    ago: (s) => `（${s} 秒前）`, inS: (s) => `${s} 秒后`,
    duration: (h, m, s) => (h ? `${h} 小时 ` : "") + (h || m ? `${m} 分 ` : "") + `${s} 秒`,
  },
  en: {
    title: "lintavo local translation service", switch: "中文", loading: "Reading the status…",
    failed: "Could not read the status: ", updated: "Status as of ",
    toInit: "Initialise ↓", toTry: "Try a translation ↓",
    service: "Service", version: "Version", build: "Build", uptime: "Up for", address: "Listening on", dataDir: "Data folder",
    user: "User", userId: "User id", userName: "Name", balance: "Balance (characters)", nobody: "nobody has signed in yet",
    channels: "Channels", working: "Working at the last initialisation", codeTables: "Language code tables",
    notProbed: "not initialised yet", noneWorking: "none working", loaded: "loaded", notLoaded: "not loaded",
    bills: "Bills", waiting: "Waiting", lastPass: "Last settlement", nextPass: "Next settlement", setAside: "Set aside",
    noPass: "none yet",
    rows: (n) => `${n} ${n === 1 ? "row" : "rows"}`, chars: (n) => `${n} ${n === 1 ? "character" : "characters"}`,
    and: ", ",
    pass: {
      "no-user": () => "no user signed in yet",
      nothing: () => "no bills to settle",
      settled: (p) => (p.settled === p.found ? `settled ${TEXTS.en.rows(p.settled)}`
                                             : `settled ${p.settled} of ${TEXTS.en.rows(p.found)}`) +
                      (p.refused ? `, ${p.refused} refused` : ""),
      failed: (p) => (p.found ? `failed, ${TEXTS.en.rows(p.found)} kept for the next pass` : "failed"),
    },
    accountServer: "Account server", reachable: "Reachable", unknown: "not called yet", up: "reachable", down: "unreachable",
    process: "Process", memory: "Memory", threads: "Threads", connections: "Connections", proxyPorts: "Proxy ports", none: "none",
    log: "Last warnings and errors", noLog: "No warnings or errors.",
    init: "Initialise the channels", baseUrl: "Account server address", initialise: "Initialise",
    initNote: "The desktop client does this once a user signs in: it points the service at the account " +
              "server, loads the language code tables and finds out which channels work.",
    try: "Try a translation", channel: "Channel", from: "From", to: "To", text: "Text",
    token: "Token (x-token, kept in this page's memory only)", translate: "Translate", status: "Status", took: "Took",
    networkError: "this service cannot be reached",
    initNoAnswer: "no answer: this service is not running, or it closed the request because " +
                  "the language code tables could not be loaded from that address",
    ago: (s) => ` (${s} s ago)`, inS: (s) => `in ${s} s`,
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
  el.classList.toggle("good", tone === "good");
  el.classList.toggle("bad", tone === "bad");
}

function uptime(seconds) {
  return t("duration")(Math.floor(seconds / 3600), Math.floor(seconds / 60) % 60, seconds % 60);
}

function megabytes(bytes) {
  return `${(bytes / 1048576).toFixed(1)} MiB`;
}

function when(unixSeconds, agoSeconds) {
  return new Date(unixSeconds * 1000).toLocaleTimeString(lang === "zh" ? "zh-CN" : "en-GB") + t("ago")(agoSeconds);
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
  else set("working", ch.working.length ? ch.working.join(", ") + t("ago")(ch.probedAgoSeconds) : t("noneWorking"),
           ch.working.length ? "good" : "bad");
  set("codeTables", ch.codeTables ? t("loaded") : t("notLoaded"), ch.codeTables ? "good" : "");

  const b = s.bills;
  set("waiting", b.waiting === null ? b.storeError : t("rows")(b.waiting) + t("and") + t("chars")(b.characters),
      b.waiting === null ? "bad" : "");
  const p = b.lastPass;
  if (!p) set("lastPass", t("noPass"));
  else {
    const outcome = t("pass")[p.outcome];
    let text = (outcome ? outcome(p) : p.outcome) + t("and") + when(p.at, p.agoSeconds);
    if (p.error) text += ` — ${p.error}`;
    set("lastPass", text, p.outcome === "failed" ? "bad" : "");
  }
  set("nextPass", b.nextPassInSeconds === null ? "—" : t("inS")(b.nextPassInSeconds));
  set("setAside", t("rows")(b.setAside), b.setAside ? "bad" : "");

  const a = s.accountServer;
  if (a.reachable === null) set("reachable", t("unknown"));
  else set("reachable", (a.reachable ? t("up") : t("down")) + t("and") + when(a.at, a.agoSeconds) + (a.error ? " — " + a.error : ""),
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

// Posts one form's JSON body with its token and shows the answer, its status
// and the time it took under the form, or why there is none. The button
// waits for the answer.
async function send(event, route, body, shown) {
  event.preventDefault();
  const form = event.target;
  const button = form.querySelector("button");
  button.disabled = true;
  const started = performance.now();
  let status, text;
  try {
    const answer = await fetch(route, {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-token": form.elements.token.value },
      body: JSON.stringify(body),
    });
    status = answer.status;
    text = await answer.text();
    try { text = JSON.stringify(JSON.parse(text), null, 2); } catch { /* not JSON: shown as it came */ }
  } catch (e) {
    status = "—";
    text = `${t(shown.noAnswer)} (${e.message})`;
  }
  button.disabled = false;
  document.getElementById(shown.box).hidden = false;
  set(shown.status, String(status), status === 200 ? "good" : "bad");
  set(shown.time, `${Math.round(performance.now() - started)} ms`);
  set(shown.body, text);
  refresh();
}

document.getElementById("init").addEventListener("submit", (event) => {
  const baseUrl = event.target.elements.baseUrl.value;
  send(event, "/api/v1/trans/init", { baseUrl },
       { box: "initAnswer", status: "initStatus", time: "initTime", body: "initBody", noAnswer: "initNoAnswer" });
});
document.getElementById("try").addEventListener("submit", (event) => {
  const v = event.target.elements;
  send(event, "/api/v1/trans/text", { channel: v.channel.value, from: v.from.value, to: v.to.value, text: v.text.value },
       { box: "answer", status: "answerStatus", time: "answerTime", body: "answerBody", noAnswer: "networkError" });
});
// The two forms take the same token: what is typed into one appears in the other.
const tokens = document.querySelectorAll('input[name="token"]');
for (const input of tokens) {
  input.addEventListener("input", () => {
    for (const other of tokens) if (other !== input) other.value = input.value;
  });
}
document.getElementById("lang").addEventListener("click", () => {
  lang = lang === "zh" ? "en" : "zh";
  localStorage.setItem("lnv-lang", lang);
  render();
});
refresh();
