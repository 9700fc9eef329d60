// The only way this page talks to the desktop: commands go out through the
// script message handler "velkin" (a promise of the reply's JSON value, or a
// rejection with the error sentence), events come in through
// window.__velkinEvent(name, payload).

const listeners = new Map();

export function invoke(cmd, args = {}) {
  const handler = window.webkit?.messageHandlers?.velkin;
  if (!handler) return Promise.reject("the desktop bridge is not available");
  return handler.postMessage({ cmd, args });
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
