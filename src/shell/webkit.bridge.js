// The page bridge of app windows, run at document start in pages of the embedded interface
// (webkit.bridge.cpp embeds this file and calls `installBridge` with the window's settings):
//   window.__STALLHAND__.invoke(command, args) -> Promise of the JSON answer (rejected with the
//     error text);
//   window.__STALLHAND__.listen(event, callback) -> Promise of an unlisten function;
//     callback({event, payload});
//   window.__STALLHAND__.window.label, and window.onCloseRequested(handler): handler(event) may
//     call event.preventDefault() to keep the window.
// The shell reaches the page through window.__STALLHAND_INTERNAL__ (dispatch of an event,
// closeRequested). Settings, by name:
//   label          the window's label;
//   ipcOrigin      the origin of the shell's IPC scheme, where large answers are fetched;
//   fetchLimitMs   how long such a fetch may take before its request fails.
// The shell wraps this file in a function of its own, so nothing here reaches the page's globals
// but the two objects above.
function installBridge(settings) {
  'use strict';
  if (window.__STALLHAND__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.stallhand;
  if (!channel) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  // Taken now, before any script of the page could replace them.
  const fetchBody = window.fetch.bind(window);
  const { AbortController, DecompressionStream, Response } = window;
  const label = String(settings.label);
  const ipcOrigin = String(settings.ipcOrigin);
  const fetchLimitMs = Number(settings.fetchLimitMs);
  const listeners = new Map();
  const closeHandlers = [];
  let closeHookAnnounced = false;

  // Replies and events are delivered in the order they arrive. A large answer comes as "@" and
  // a ticket, its text fetched from the shell's IPC scheme; until it is in, what arrives after it
  // waits, and each delivery behind it runs in a task of its own, as it would have arrived. A
  // delivery that throws is reported as a listener's error is, and the next one goes on.
  const held = [];
  function inOrder(body, deliver) {
    if (held.length === 0 && body === undefined) return deliver({});
    held.push({ body, deliver });
    if (held.length === 1) deliverHead();
  }
  function deliverHead() {
    const head = held[0];
    Promise.resolve(head.body).then((value) => ({ value }), (error) => ({ error })).then((outcome) => {
      try {
        head.deliver(outcome);
      } catch (error) {
        setTimeout(() => { throw error; });
      } finally {
        setTimeout(() => {
          held.shift();
          if (held.length > 0) deliverHead();
        });
      }
    });
  }
  // An answer not in within the time limit (its fetch hangs) fails its request, so what waits
  // behind it is delivered all the same.
  function fetchAnswer(ticket) {
    const abort = new AbortController();
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => { abort.abort(); reject(); }, fetchLimitMs);
    });
    const fetched = fetchBody(ipcOrigin + '/' + encodeURIComponent(ticket), { cache: 'no-store', signal: abort.signal })
      .then((response) => {
        if (!response.ok) throw new Error(String(response.status));
        return new Response(response.body.pipeThrough(new DecompressionStream('gzip'))).text();
      })
      .then((text) => JSON.parse(text));
    return Promise.race([fetched, late])
      .finally(() => clearTimeout(timer))
      .catch(() => { throw '请求未得到答复'; });
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args })
        .then((text) => {
          if (text.charCodeAt(0) === 64) {
            inOrder(fetchAnswer(text.slice(1)), (o) => ('error' in o ? reject(o.error) : resolve(o.value)));
            return;
          }
          inOrder(undefined, () => {
            try { resolve(JSON.parse(text)); } catch (error) { reject(error); }
          });
        }, (error) => {
          inOrder(undefined, () => reject((error && typeof error.message === 'string') ? error.message : String(error)));
        });
    });
  }

  function listen(event, callback) {
    const name = String(event);
    const entry = (payload) => callback({ event: name, payload });
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  function onCloseRequested(handler) {
    closeHandlers.push(handler);
    if (!closeHookAnnounced) {
      closeHookAnnounced = true;
      post({ kind: 'close-hook' });
    }
    return Promise.resolve(() => {
      const i = closeHandlers.indexOf(handler);
      if (i >= 0) closeHandlers.splice(i, 1);
    });
  }

  function dispatch(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return 0;
    const count = set.size;
    inOrder(undefined, () => {
      const payload = JSON.parse(payloadText);
      for (const entry of Array.from(listeners.get(event) || [])) {
        try { entry(payload); } catch (error) { setTimeout(() => { throw error; }); }
      }
    });
    return count;
  }

  async function closeRequested() {
    let prevented = false;
    const event = {
      preventDefault() { prevented = true; },
      get defaultPrevented() { return prevented; },
    };
    for (const handler of closeHandlers.slice()) {
      try { await handler(event); } catch (error) { setTimeout(() => { throw error; }); }
    }
    post({ kind: 'close-answer', proceed: !prevented });
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__STALLHAND__', fixed(Object.freeze({
    invoke,
    listen,
    window: Object.freeze({ label, onCloseRequested }),
  })));
  Object.defineProperty(window, '__STALLHAND_INTERNAL__',
                        fixed(Object.freeze({ dispatch, closeRequested })));
}
