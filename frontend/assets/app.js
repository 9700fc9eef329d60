// A stand-in front end: enough of a page to drive the desktop by hand or from
// a test. It names its window, lists the vault, logs every event, answers the
// save handshake, takes open requests in the main window and offers a
// console for any command. Its header is the
// window's title bar: drag it to move the window, double-click it to
// maximise or restore (the capture window has no frame of its own).
import { invoke, listen } from "/assets/bridge.js";

export const APP_VERSION = "1.6.0";

const SCREENS = { capture: "capture", quick: "quick", chat: "chat" };

// Exactly "capture", "quick" or "chat" pick that screen; anything else is main.
export function screenFromSearch(search) {
  const value = new URLSearchParams(search).get("window");
  return Object.hasOwn(SCREENS, value ?? "") ? SCREENS[value] : "main";
}

const screen = screenFromSearch(window.location.search);
document.documentElement.dataset.window = screen;
document.body.dataset.window = screen;
document.getElementById("window-name").textContent = `velkin ${screen}`;
document.title = screen === "main" ? "velkin" : `velkin ${screen}`;

const $ = (id) => document.getElementById(id);

function setStatus(text) {
  $("status").textContent = text;
}

function item(text, data = {}) {
  const li = document.createElement("li");
  li.textContent = text;
  Object.assign(li.dataset, data);
  return li;
}

async function refreshVault() {
  try {
    const reply = await invoke("corpus_list", {});
    const folders = reply?.folders ?? [];
    const notes = reply?.notes ?? [];
    $("folders").replaceChildren(...folders.map((f) => item(f.name, { id: f.id })));
    $("notes").replaceChildren(...notes.map((n) => item(n.title || "(untitled)", { id: n.id, kind: n.kind })));
    setStatus(`${folders.length} folders, ${notes.length} notes`);
  } catch (err) {
    setStatus(`corpus_list failed: ${err}`);
  }
}

function logEvent(payload, name) {
  let text;
  try {
    text = JSON.stringify(payload);
  } catch {
    text = String(payload);
  }
  $("event-log").append(item(`${name} ${text}`, { event: name }));
}

listen("*", logEvent);
listen("velkin:corpus-changed", () => refreshVault());
listen("velkin:flush-before-quit", (payload) => {
  // Nothing here holds unsaved edits, so every save request succeeds at once.
  invoke("quit_flush_done", { attemptId: payload?.attemptId, ok: true }).catch((err) =>
    setStatus(`quit_flush_done failed: ${err}`),
  );
});

// The main window takes the item an outside agent, `velkin open` or a
// velkin:// link asked for: once at start and on every velkin:open-request,
// one take at a time. The stand-in only names it.
let taking = Promise.resolve();
function takeOpenRequest() {
  taking = taking.then(async () => {
    try {
      const request = await invoke("workspace_take_open_request", {});
      if (request) setStatus(`open ${request.kind} ${request.id}`);
    } catch (err) {
      setStatus(`workspace_take_open_request failed: ${err}`);
    }
  });
}
if (screen === "main") {
  listen("velkin:open-request", () => takeOpenRequest());
  takeOpenRequest();
}

$("console-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const cmd = $("console-cmd").value.trim();
  const reply = $("console-reply");
  let args;
  try {
    const text = $("console-args").value.trim();
    args = text === "" ? {} : JSON.parse(text);
  } catch (err) {
    reply.dataset.outcome = "error";
    reply.textContent = `arguments are not JSON: ${err.message}`;
    return;
  }
  reply.dataset.outcome = "pending";
  reply.textContent = "…";
  try {
    const value = await invoke(cmd, args);
    reply.dataset.outcome = "ok";
    reply.textContent = JSON.stringify(value ?? null, null, 2);
  } catch (err) {
    reply.dataset.outcome = "error";
    reply.textContent = String(err);
  }
});

// The header moves the window the way a title bar does.
document.querySelector("header").addEventListener("mousedown", (event) => {
  if (event.button !== 0) return;
  const op = event.detail === 2 ? "plugin:window|toggle_maximize" : "plugin:window|start_dragging";
  if (event.detail <= 2) invoke(op).catch((err) => setStatus(`${op} failed: ${err}`));
});

invoke("plugin:app|version")
  .then((version) => {
    $("version").textContent = `v${version}`;
  })
  .catch((err) => setStatus(`version unavailable: ${err}`));

refreshVault();
