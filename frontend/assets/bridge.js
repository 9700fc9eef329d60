// The only way this page talks to the desktop: commands go out through the
// script message handler "velkin" (a promise of the reply's JSON value, or a
// rejection with the error sentence), events come in through
// window.__velkinEvent(name, payload); a command that streams messages
// before its reply sends them to a channel made with channel(fn).

const listeners = new Map();
const channels = new Map();
let nextChannel = 1;

export function invoke(cmd, args = {}) {
  const handler = window.webkit?.messageHandlers?.velkin;
  if (!handler) return Promise.reject("the desktop bridge is not available");
  // WebKit rejects with an Error carrying the sentence; callers get the
  // sentence itself.
  return handler
    .postMessage({ cmd, args })
    .catch((err) => Promise.reject(typeof err === "string" ? err : (err?.message ?? String(err))));
}

// A channel argument for a streaming command: fn(message) is called for each
// message the command sends. The argument is plain data, since it crosses
// the bridge; closeChannel() forgets it.
export function channel(fn) {
  const id = nextChannel++;
  channels.set(id, fn);
  return { __velkinChannel: id };
}

export function closeChannel(ch) {
  channels.delete(ch?.__velkinChannel);
}

// Calls fn(payload, name) for every event `name`; "*" receives every event.
// Returns a function that removes the listener.
export function listen(name, fn) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(fn);
  return () => listeners.get(name)?.delete(fn);
}

function deliver(name, payload) {
  for (const key of [name, "*"]) {
    for (const fn of listeners.get(key) ?? []) {
      try {
        fn(payload, name);
      } catch (err) {
        console.error(`listener for ${name} failed`, err);
      }
    }
  }
}

window.__velkinEvent = deliver;
window.__velkinChannel = (id, message) => {
  const fn = channels.get(id);
  if (fn) fn(message);
};
