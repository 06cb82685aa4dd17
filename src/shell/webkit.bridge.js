// The page bridge of app windows, run at document start in pages of the embedded interface
// (webkit.bridge.cpp embeds this file and calls `installBridge` with the window's settings):
//   window.__STALLHAND__.invoke(command, args) -> Promise of the JSON answer (rejected with the
//     error text);
//   window.__STALLHAND__.listen(event, callback) -> Promise of an unlisten function;
//     callback({event, payload});
//   window.__STALLHAND__.window.label, and window.onCloseRequested(handler): handler(event) may
//     call event.preventDefault() to keep the window.
// The shell and the page talk over the shell's IPC scheme only: the page keeps the channel
// (ipcOrigin + '/channel') open, a response whose body the shell writes one line to per message,
// each a JSON array: ["h", token] first, then ["r", id, answer], ["x", id, error text],
// ["t", id, ticket] (a large answer, fetched from ipcOrigin + '/' + ticket), ["e", event,
// payload] and ["c"] (a close request). The page posts each message of its own, the channel's
// token with it, to ipcOrigin + '/call'. Settings, by name:
//   label          the window's label;
//   ipcOrigin      the origin of the shell's IPC scheme;
//   fetchLimitMs   how long the fetch of a large answer may take before its request fails;
//   postLimit      the most bytes the shell takes in one message;
//   postTooLarge   the error a request fails with when its message is longer.
// The shell wraps this file in a function of its own, so nothing here reaches the page's globals
// but the object above.
function installBridge(settings) {
  'use strict';
  if (window.__STALLHAND__) return;
  // Taken now, before any script of the page could replace them.
  const fetchBody = window.fetch.bind(window);
  const { AbortController, DecompressionStream, Response, TextDecoder } = window;
  const label = String(settings.label);
  const ipcOrigin = String(settings.ipcOrigin);
  const fetchLimitMs = Number(settings.fetchLimitMs);
  const postLimit = Number(settings.postLimit);
  const postTooLarge = String(settings.postTooLarge);
  const NO_ANSWER = '请求未得到答复';
  const listeners = new Map();
  const closeHandlers = [];
  let closeHookAnnounced = false;

  // Replies and events are delivered in the order they arrive. A large answer comes as a ticket,
  // its text fetched from the shell's IPC scheme; until it is in, what arrives after it waits,
  // and each delivery behind it runs in a task of its own, as it would have arrived. A delivery
  // never throws: settling a request's promise cannot, and each listener of an event runs under
  // a catch of its own (`dispatch`).
  const held = [];
  function inOrder(body, deliver) {
    if (held.length === 0 && body === undefined) return deliver({});
    held.push({ body, deliver });
    if (held.length === 1) deliverHead();
  }
  function deliverHead() {
    const head = held[0];
    Promise.resolve(head.body).then((value) => ({ value }), (error) => ({ error })).then((outcome) => {
      head.deliver(outcome);
      setTimeout(() => {
        held.shift();
        if (held.length > 0) deliverHead();
      });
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
      .catch(() => { throw NO_ANSWER; });
  }

  // ---- the channel ---------------------------------------------------------------------------
  // The requests waiting for their answer, by id, each with the channel it was sent on: when
  // that channel ends (the shell dropped it), they fail, and the next message opens another.
  const waiting = new Map();
  let nextId = 0;
  let channel = null;

  function openChannel() {
    let opened;
    let failed;
    const state = { ready: new Promise((resolve, reject) => { opened = resolve; failed = reject; }) };
    state.ready.catch(() => {});
    channel = state;
    fetchBody(ipcOrigin + '/channel', { cache: 'no-store' }).then(async (response) => {
      if (!response.ok) throw new Error(String(response.status));
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let text = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        // Every whole line of the piece, then what is left of a line cut short, once.
        let start = 0;
        let from = text.length;
        text += decoder.decode(value, { stream: true });
        for (let end; (end = text.indexOf('\n', from)) >= 0; from = start) {
          receive(text.slice(start, end), opened);
          start = end + 1;
        }
        text = text.slice(start);
      }
    }).catch(() => {}).finally(() => {
      if (channel === state) channel = null;
      failed(NO_ANSWER);
      for (const [id, entry] of waiting) {
        if (entry.channel !== state) continue;
        waiting.delete(id);
        inOrder(undefined, () => entry.reject(NO_ANSWER));
      }
    });
    return state;
  }

  function receive(line, opened) {
    let message;
    try { message = JSON.parse(line); } catch { return; }
    if (!Array.isArray(message)) return;
    const [kind, head, body] = message;
    if (kind === 'h') return opened(String(head));
    if (kind === 'e') return dispatch(String(head), body);
    if (kind === 'c') return closeRequested();
    const entry = waiting.get(head);
    if (!entry) return;
    waiting.delete(head);
    if (kind === 'r') inOrder(undefined, () => entry.resolve(body));
    else if (kind === 't') inOrder(fetchAnswer(String(body)), (o) => ('error' in o ? entry.reject(o.error) : entry.resolve(o.value)));
    else inOrder(undefined, () => entry.reject(String(body)));
  }

  // Posts one message on the channel `state` (opened first if it is not); rejected with the
  // shell's refusal or the network's error.
  async function post(state, message) {
    const token = await state.ready;
    const body = JSON.stringify({ ...message, token });
    // A message the shell would refuse is not sent at all (its UTF-8 takes at least a byte a
    // character): handing a body that large over would hold the shell, and every window, for
    // seconds before the refusal.
    if (body.length > postLimit) throw postTooLarge;
    const response = await fetchBody(ipcOrigin + '/call', { method: 'POST', cache: 'no-store', body });
    if (!response.ok) throw (await response.text().catch(() => '')) || NO_ANSWER;
  }
  const current = () => channel || openChannel();

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const id = ++nextId;
      const state = current();
      waiting.set(id, { resolve, reject, channel: state });
      Promise.resolve()
        .then(() => post(state, { kind: 'invoke', id, command: String(command), args: args === undefined ? {} : args }))
        .catch((error) => {
          if (!waiting.delete(id)) return;
          inOrder(undefined, () => reject(typeof error === 'string' ? error
            : (error && typeof error.message === 'string') ? error.message : String(error)));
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
      post(current(), { kind: 'close-hook' }).catch(() => {});
    }
    return Promise.resolve(() => {
      const i = closeHandlers.indexOf(handler);
      if (i >= 0) closeHandlers.splice(i, 1);
    });
  }

  // A listener that throws is reported as an uncaught error is, from a task of its own, and the
  // other listeners of the event still run. Its error must reach neither the channel's reading,
  // which it would end (failing every request that waits on it), nor the deliveries held behind a
  // large answer, which it would stop.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    inOrder(undefined, () => {
      for (const entry of Array.from(listeners.get(event) || [])) {
        try { entry(payload); } catch (error) { setTimeout(() => { throw error; }); }
      }
    });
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
    post(current(), { kind: 'close-answer', proceed: !prevented }).catch(() => {});
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__STALLHAND__', fixed(Object.freeze({
    invoke,
    listen,
    window: Object.freeze({ label, onCloseRequested }),
  })));
  openChannel();
}
