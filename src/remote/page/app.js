// The status page: reads /api/status every two seconds and shows it as cards; its buttons do what the
// window's do. The token is entered once (or handed over in the address as #token=...) and kept in this
// origin's local storage, which the browser keeps apart by scheme, host and port (a cookie would reach every
// port of the host); every call carries it as a bearer header, the only way the server takes it.
"use strict";

const kRefreshMs = 2000;
const kSessionTexts = {
  capturing: "等待登录",
  playing: "运行中",
  session_lost: "会话已失效",
  network_down: "无法连接游戏服务",
};
const kTokenKey = "mossbell_token";

const $ = (id) => document.getElementById(id);
let gStatus = null;
let gStatusAt = 0;
let gTimer = null;

// Where storage is switched off, the token lasts as long as the page.
let gToken = "";

function token() {
  try {
    const hex = localStorage.getItem(kTokenKey) || gToken;
    return /^[0-9a-f]{64}$/.test(hex) ? hex : "";
  } catch (e) {
    return gToken;
  }
}

function keepToken(hex) {
  gToken = hex;
  try {
    localStorage.setItem(kTokenKey, hex);
  } catch (e) {
    // kept in the page only
  }
}

function forgetToken() {
  gToken = "";
  try {
    localStorage.removeItem(kTokenKey);
  } catch (e) {
    // nothing was kept
  }
}

// An earlier page kept the token in a cookie, which every port of the host received: it is expired.
function expireOldCookie() {
  if (/(?:^|;\s*)mossbell_token=/.test(document.cookie)) {
    document.cookie = `${kTokenKey}=; path=/; max-age=0; SameSite=Strict`;
  }
}

// A token handed over in the address is kept and taken out of the address (and the history) at once.
function tokenFromAddress() {
  const m = location.hash.match(/token=([0-9a-fA-F]{64})/);
  if (m) {
    keepToken(m[1].toLowerCase());
    history.replaceState(null, "", location.pathname + location.search);
  }
}

async function call(method, path, body) {
  const init = { method, headers: { Authorization: `Bearer ${token()}` }, cache: "no-store" };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  const reply = await fetch(path, init);
  if (reply.status === 401) {
    throw Object.assign(new Error("unauthorised"), { unauthorised: true });
  }
  if (!reply.ok) {
    throw new Error(`${method} ${path}: ${reply.status}`);
  }
  return reply.json();
}

function showLogin(bWrongToken) {
  $("cards").hidden = true;
  $("login").hidden = false;
  $("login-error").hidden = !bWrongToken;
  $("token").focus();
}

function showError(text) {
  $("error").textContent = text;
  $("error").hidden = !text;
}

function element(tag, props, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

// Seconds to a slot's next firing, counted down here between two readings.
function secondsLeft(slot) {
  if (slot.next === null || slot.next === undefined) {
    return null;
  }
  if (gStatus.paused || gStatus.session !== "playing") {
    return slot.next;
  }
  return Math.max(0, slot.next - Math.floor((Date.now() - gStatusAt) / 1000));
}

function slotRow(slot) {
  // The slot's action and caption, as the program's table of actions names them.
  const labels = (gStatus.labels && gStatus.labels.slots) || [];
  const info = labels.find((l) => l.slot === slot.slot) || { caption: `#${slot.slot}`, action: "" };
  const box = element("input", { type: "checkbox", checked: slot.on });
  box.dataset.slot = slot.slot;
  box.addEventListener("change", () => act("POST", `/api/switch/${slot.slot}`, { on: box.checked }));
  const run = element("button", { type: "button", textContent: "执行" });
  run.dataset.action = info.action;
  run.addEventListener("click", () => act("POST", `/api/run/${info.action}`, {}));
  const fill = element("span", { className: "fill" });
  const text = element("span", { className: "text" });
  const bar = element("div", { className: "bar" }, fill, text);
  const row = element("li", {}, element("label", {}, box, info.caption), run, bar);
  row.dataset.slot = slot.slot;
  return row;
}

function showSlots() {
  const list = $("slots");
  for (const slot of gStatus.slots) {
    let row = list.querySelector(`li[data-slot="${slot.slot}"]`);
    if (!row) {
      row = slotRow(slot);
      list.append(row);
    }
    const box = row.querySelector("input");
    if (document.activeElement !== box) {
      box.checked = slot.on;
    }
    const left = secondsLeft(slot);
    // A counting slot is counted down here; any other state shows the program's reason for it.
    const counting = slot.state === undefined || slot.state === "counting";
    const text = !slot.on ? "" : counting && gStatus.session !== "capturing" ? `${left} 秒` : slot.reason || "等待登录";
    const done = slot.on && left !== null ? (slot.threshold - left) / slot.threshold : 0;
    row.querySelector(".fill").style.width = `${Math.max(0, Math.min(1, done)) * 100}%`;
    row.querySelector(".text").textContent = text;
    // Its next start on the program's clock, "2026-03-17 08:00:00".
    row.querySelector(".bar").title = slot.on && slot.next_at ? slot.next_at.replace("T", " ").slice(0, 19) : "";
  }
}

function showList(id, pairs) {
  $(id).replaceChildren(
    ...pairs.map(([name, value]) => element("div", {}, element("dt", { textContent: name }),
                                                       element("dd", { textContent: value }))));
}

// Today's totals, then what was achieved; nothing while records are off.
function todayPairs(today, labels) {
  if (!("runs" in today)) {
    return [["记录", "未开启"]];
  }
  const pairs = ["runs", "commands", "refusals", "no_answer"].map((name) => [labels[name] || name, today[name]]);
  for (const [name, count] of Object.entries(today.items)) {
    pairs.push([labels[name] || name, count]);
  }
  return pairs;
}

function show() {
  $("login").hidden = true;
  $("cards").hidden = false;
  $("profile").textContent = gStatus.profile ? `- ${gStatus.profile}` : "";
  document.title = gStatus.profile ? `Mossbell - ${gStatus.profile}` : "Mossbell";
  const session = $("session");
  session.textContent = kSessionTexts[gStatus.session] || gStatus.session;
  session.className = gStatus.session === "playing" ? "badge" : gStatus.session === "capturing" ? "badge warn" : "badge bad";
  $("character").textContent = gStatus.character;
  $("paused").hidden = !gStatus.paused;
  $("pause").hidden = gStatus.paused;
  $("resume").hidden = !gStatus.paused;
  showSlots();
  const labels = gStatus.labels;
  showList("inventory", gStatus.inventory.map((count, i) => [labels.inventory[i] || `#${i + 1}`, count]));
  showList("today", todayPairs(gStatus.today, labels.today));
  const log = $("log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.textContent = gStatus.log.join("\n");
  if (atEnd) {
    log.scrollTop = log.scrollHeight;
  }
  $("updated").textContent = `更新于 ${new Date(gStatusAt).toLocaleTimeString("zh-CN", { hour12: false })}`;
}

async function refresh() {
  try {
    gStatus = await call("GET", "/api/status");
    gStatusAt = Date.now();
    showError("");
    show();
  } catch (e) {
    if (e.unauthorised) {
      const bHadToken = token() !== "";
      forgetToken();
      stop();
      showLogin(bHadToken);
      return;
    }
    showError(`无法读取状态：${e.message}`);
  }
}

async function act(method, path, body) {
  try {
    await call(method, path, body);
  } catch (e) {
    showError(`操作失败：${e.message}`);
  }
  refresh();
}

function start() {
  stop();
  refresh();
  gTimer = setInterval(refresh, kRefreshMs);
}

function stop() {
  if (gTimer !== null) {
    clearInterval(gTimer);
    gTimer = null;
  }
}

$("login").addEventListener("submit", (event) => {
  event.preventDefault();
  const hex = $("token").value.trim().toLowerCase();
  $("token").value = "";
  if (!/^[0-9a-f]{64}$/.test(hex)) {
    showLogin(true);
    return;
  }
  keepToken(hex);
  start();
});
$("pause").addEventListener("click", () => act("POST", "/api/pause", {}));
$("resume").addEventListener("click", () => act("POST", "/api/resume", {}));
$("gifts").addEventListener("click", () => act("POST", "/api/run/gifts", {}));

// The countdowns move each second between two readings.
setInterval(() => gStatus && !$("cards").hidden && showSlots(), 1000);

expireOldCookie();
tokenFromAddress();
if (token()) {
  start();
} else {
  showLogin(false);
}
