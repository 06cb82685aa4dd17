// The page bridge of the app windows (src/shell/webkit.bridge.js), run against a small fake of
// what WebKit gives it: the script message handler whose reply settles the posted message's
// promise, and the page's fetch of the IPC scheme, where a large answer waits under its ticket.
// Replies and events reach the page in the order they arrive; a large answer holds what comes
// after it until it is in, for the fetch limit at most.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const source = readFileSync(new URL('../../../src/shell/webkit.bridge.js', import.meta.url), 'utf8');

// The bridge in a window of its own. `reported` collects what the bridge reports as a listener's
// error is reported (thrown from a timer of its own).
function bridgeWindow({ label = 'chat-1', fetchLimitMs = 120000, fetch } = {}) {
  const posted = [];
  const reported = [];
  const fetched = [];
  const timers = (fn, ms) => setTimeout(() => {
    try { fn(); } catch (error) { reported.push(error); }
  }, ms);
  const window = {
    webkit: {
      messageHandlers: {
        stallhand: {
          postMessage: (text) => new Promise((resolve, reject) => {
            posted.push({ message: JSON.parse(text), reply: resolve, fail: reject });
          }),
        },
      },
    },
    fetch: (url, init) => {
      fetched.push({ url, init });
      return fetch ? fetch(url, init) : Promise.resolve(new Response('', { status: 404 }));
    },
    AbortController,
    DecompressionStream,
    Response,
  };
  const install = new Function('window', 'setTimeout', 'clearTimeout', `${source}\nreturn installBridge;`);
  install(window, timers, clearTimeout)({ label, ipcOrigin: 'ipc://localhost', fetchLimitMs });
  return { window, bridge: window.__STALLHAND__, internal: window.__STALLHAND_INTERNAL__, posted, reported, fetched };
}

const gzipped = (text) => new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip')));
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));
// Waits for `count` deliveries (five seconds at most: a loaded machine is slow to unpack).
async function delivered(seen, count) {
  const started = Date.now();
  while (seen.length < count && Date.now() - started < 5000) await settled();
}
// Each reply and event reaches the page in a task of its own, as WebKit hands them over.
const arrives = () => new Promise((resolve) => setImmediate(resolve));

// Each invoke's outcome, and each event's payload, in the order the page got them.
function recorder(bridge) {
  const seen = [];
  const call = (name) => bridge.invoke('request', { action: name }).then(
    (value) => seen.push(`${name}:${JSON.stringify(value)}`),
    (error) => seen.push(`${name}!${error}`));
  bridge.listen('workspace-changed', ({ payload }) => seen.push(`event:${payload.source}`));
  return { seen, call };
}

test('the window\'s settings arrive by name, and a second install changes nothing', () => {
  const { window, bridge, posted } = bridgeWindow({ label: 'chat-9f' });
  assert.equal(bridge.window.label, 'chat-9f');
  const install = new Function('window', `${source}\nreturn installBridge;`)(window);
  install({ label: 'main', ipcOrigin: 'ipc://elsewhere', fetchLimitMs: 1 });
  assert.equal(window.__STALLHAND__, bridge);
  assert.equal(window.__STALLHAND__.window.label, 'chat-9f');
  assert.equal(posted.length, 0);
});

test('replies and events are delivered in the order they arrive, a large answer holding those behind it', async () => {
  let open;
  const gate = new Promise((resolve) => { open = resolve; });
  const page = bridgeWindow({ fetch: () => gate.then(() => gzipped('{"records":[1,2,3]}')) });
  const { seen, call } = recorder(page.bridge);
  call('snapshot');
  call('send_text');
  call('polish');
  await settled();
  assert.deepEqual(page.posted.map((p) => p.message),
    ['snapshot', 'send_text', 'polish'].map((action) => ({ kind: 'invoke', command: 'request', args: { action } })));
  page.posted[0].reply('@tk/1');
  await arrives();
  page.posted[1].reply('{"ok":true}');
  await arrives();
  page.internal.dispatch('workspace-changed', '{"source":"main"}');
  await arrives();
  page.posted[2].fail(new Error('闲鱼网关返回 HTTP 502'));
  await settled();
  assert.deepEqual(seen, [], 'all of it waits for the large answer');
  assert.deepEqual(page.fetched.map(({ url, init }) => [url, init.cache]), [['ipc://localhost/tk%2F1', 'no-store']]);
  open();
  await delivered(seen, 4);
  assert.deepEqual(seen, ['snapshot:{"records":[1,2,3]}', 'send_text:{"ok":true}', 'event:main', 'polish!闲鱼网关返回 HTTP 502']);
});

test('a large answer that cannot be had fails its request alone, and what waits behind it goes on', async () => {
  const cases = [
    { name: 'the ticket is refused', fetch: () => Promise.resolve(new Response('', { status: 404 })) },
    { name: 'the fetch fails', fetch: () => Promise.reject(new TypeError('Load failed')) },
    { name: 'the body is not gzip', fetch: () => Promise.resolve(new Response('{"a":1}')) },
    { name: 'the body is not JSON', fetch: () => Promise.resolve(gzipped('{"a":')) },
    { name: 'the fetch never ends', fetch: () => new Promise(() => {}), limit: 60 },
  ];
  for (const c of cases) {
    const page = bridgeWindow({ fetch: c.fetch, fetchLimitMs: c.limit || 120000 });
    const { seen, call } = recorder(page.bridge);
    call('snapshot');
    call('window_context');
    await settled();
    page.posted[0].reply('@t');
    await arrives();
    page.posted[1].reply('null');
    await arrives();
    page.internal.dispatch('workspace-changed', '{"source":"cloud"}');
    await delivered(seen, 3);
    assert.deepEqual(seen, ['snapshot!请求未得到答复', 'window_context:null', 'event:cloud'], c.name);
    if (c.limit) assert.equal(page.fetched[0].init.signal.aborted, true, 'the hanging fetch is given up');
  }
});

test('a delivery that throws is reported and stops nothing behind it', async () => {
  const page = bridgeWindow();
  const { seen, call } = recorder(page.bridge);
  page.bridge.listen('workspace-changed', () => { throw new Error('listener broke'); });
  page.internal.dispatch('workspace-changed', '{"source":"chat-2"}');
  call('snapshot');
  await settled();
  page.posted[0].reply('not json');
  await arrives();
  page.internal.dispatch('workspace-changed', '{"source":"main"}');
  await delivered(seen, 3);
  await settled();
  assert.deepEqual(seen.map((s) => s.split('!')[0]), ['event:chat-2', 'snapshot', 'event:main']);
  assert.deepEqual(page.reported.map((e) => e.message), ['listener broke', 'listener broke']);
});

test('a close request asks the page\'s handlers, once the page has announced its hook', async () => {
  const page = bridgeWindow();
  await page.bridge.window.onCloseRequested((event) => event.preventDefault());
  await page.bridge.window.onCloseRequested(() => {});
  assert.deepEqual(page.posted.map((p) => p.message), [{ kind: 'close-hook' }], 'announced once');
  await page.internal.closeRequested();
  assert.deepEqual(page.posted[1].message, { kind: 'close-answer', proceed: false });
});
