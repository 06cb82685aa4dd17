// The page bridge of the app windows (src/shell/webkit.bridge.js), run against a small fake of
// the shell's IPC scheme: the channel, a response whose body the shell writes a line to per
// message, the posts of the page's own messages, and the fetch of a large answer under its
// ticket. Replies and events reach the page in the order they arrive; a large answer holds what
// comes after it until it is in, for the fetch limit at most; a listener that throws keeps no
// other from its turn.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const source = readFileSync(new URL('../../../src/shell/webkit.bridge.js', import.meta.url), 'utf8');

// The bridge in a window of its own. `reported` collects what the bridge reports as a listener's
// error is reported (thrown from a timer of its own); `posted` what the page posted (with the
// token it carried apart), `fetched` the fetches of large answers, `channels` each channel the
// page opened, with `line(array)` to write to it and `end()` to end it.
function bridgeWindow({ label = 'chat-1', fetchLimitMs = 120000, postLimit = 64 * 1024 * 1024, fetch, refuse } = {}) {
  const posted = [];
  const reported = [];
  const fetched = [];
  const channels = [];
  const encoder = new TextEncoder();
  const timers = (fn, ms) => setTimeout(() => {
    try { fn(); } catch (error) { reported.push(error); }
  }, ms);
  const window = {
    fetch: (url, init = {}) => {
      if (url === 'ipc://localhost/channel') {
        let controller;
        const body = new ReadableStream({ start(c) { controller = c; } });
        const channel = {
          token: `token-${channels.length + 1}`,
          line: (value) => controller.enqueue(encoder.encode(`${JSON.stringify(value)}\n`)),
          end: () => controller.close(),
        };
        channels.push(channel);
        channel.line(['h', channel.token]);
        return Promise.resolve(new Response(body));
      }
      if (url === 'ipc://localhost/call') {
        const { token, ...message } = JSON.parse(init.body);
        posted.push({ message, token });
        const refused = refuse ? refuse(message) : '';
        return Promise.resolve(new Response(refused, { status: refused ? 409 : 200 }));
      }
      fetched.push({ url, init });
      return fetch ? fetch(url, init) : Promise.resolve(new Response('', { status: 404 }));
    },
    AbortController,
    DecompressionStream,
    Response,
    TextDecoder,
  };
  const install = new Function('window', 'setTimeout', 'clearTimeout', `${source}\nreturn installBridge;`);
  install(window, timers, clearTimeout)({ label, ipcOrigin: 'ipc://localhost', fetchLimitMs, postLimit, postTooLarge: TOO_LARGE });
  const last = () => channels[channels.length - 1];
  const idOf = (i) => posted[i].message.id;
  return {
    window, bridge: window.__STALLHAND__, posted, reported, fetched, channels,
    reply: (i, value) => last().line(['r', idOf(i), value]),
    fail: (i, text) => last().line(['x', idOf(i), text]),
    ticket: (i, ticket) => last().line(['t', idOf(i), ticket]),
    emit: (event, payload) => last().line(['e', event, payload]),
    askToClose: () => last().line(['c']),
  };
}

const TOO_LARGE = '请求内容过大（超过 64 MB），未能发送';
const gzipped = (text) => new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip')));
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));
// Waits for `count` deliveries (five seconds at most: a loaded machine is slow to unpack).
async function delivered(seen, count) {
  const started = Date.now();
  while (seen.length < count && Date.now() - started < 5000) await settled();
}
// Each line reaches the page as WebKit hands the channel's body over.
const arrives = settled;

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
  const page = bridgeWindow({ label: 'chat-9f' });
  const { window, bridge, posted } = page;
  assert.equal(bridge.window.label, 'chat-9f');
  const install = new Function('window', `${source}\nreturn installBridge;`)(window);
  install({ label: 'main', ipcOrigin: 'ipc://elsewhere', fetchLimitMs: 1 });
  assert.equal(window.__STALLHAND__, bridge);
  assert.equal(window.__STALLHAND__.window.label, 'chat-9f');
  assert.equal(posted.length, 0);
  assert.equal(page.channels.length, 1, 'one channel, opened at once');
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
  assert.deepEqual(page.posted.map((p) => [p.message, p.token]),
    ['snapshot', 'send_text', 'polish'].map((action, i) => [{ kind: 'invoke', id: i + 1, command: 'request', args: { action } }, 'token-1']));
  page.ticket(0, 'tk/1');
  await arrives();
  page.reply(1, { ok: true });
  await arrives();
  page.emit('workspace-changed', { source: 'main' });
  await arrives();
  page.fail(2, '闲鱼网关返回 HTTP 502');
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
    page.ticket(0, 't');
    await arrives();
    page.reply(1, null);
    await arrives();
    page.emit('workspace-changed', { source: 'cloud' });
    await delivered(seen, 3);
    assert.deepEqual(seen, ['snapshot!请求未得到答复', 'window_context:null', 'event:cloud'], c.name);
    if (c.limit) assert.equal(page.fetched[0].init.signal.aborted, true, 'the hanging fetch is given up');
  }
});

test('a listener that throws is reported; the other listeners of its event and all that comes after still get theirs, once and in order', async () => {
  const page = bridgeWindow({ fetch: () => Promise.resolve(gzipped('{"n":1}')) });
  // The listener that throws is the event's first, so the others run after it.
  page.bridge.listen('workspace-changed', ({ payload }) => { throw new Error(`listener broke at ${payload.source}`); });
  const { seen, call } = recorder(page.bridge);
  page.bridge.listen('workspace-changed', ({ payload }) => seen.push(`also:${payload.source}`));
  call('snapshot');
  call('window_context');
  await settled();
  // Delivered as each arrives.
  page.emit('workspace-changed', { source: 'chat-2' });
  page.channels[0].line('not an array');
  page.reply(1, null);
  await arrives();
  // Held behind a large answer, then delivered each in a task of its own.
  page.ticket(0, 't');
  page.emit('workspace-changed', { source: 'main' });
  page.emit('workspace-changed', { source: 'cloud' });
  await delivered(seen, 8);
  await settled();
  assert.deepEqual(seen, [
    'event:chat-2', 'also:chat-2', 'window_context:null',
    'snapshot:{"n":1}', 'event:main', 'also:main', 'event:cloud', 'also:cloud',
  ]);
  assert.deepEqual(page.reported.map((e) => e.message), ['listener broke at chat-2', 'listener broke at main', 'listener broke at cloud']);
  assert.equal(page.channels.length, 1, 'the channel is still the one opened');
});

test('a close request asks the page\'s handlers, once the page has announced its hook', async () => {
  const page = bridgeWindow();
  await page.bridge.window.onCloseRequested((event) => event.preventDefault());
  await page.bridge.window.onCloseRequested(() => {});
  await settled();
  assert.deepEqual(page.posted.map((p) => p.message), [{ kind: 'close-hook' }], 'announced once');
  page.askToClose();
  await settled();
  assert.deepEqual(page.posted[1].message, { kind: 'close-answer', proceed: false });
});

test('a channel that ends fails what waits on it; the next request opens another and carries its token', async () => {
  const page = bridgeWindow({ refuse: (message) => (message.args && message.args.action === 'stale' ? '请求未得到答复' : '') });
  const { seen, call } = recorder(page.bridge);
  call('snapshot');
  await settled();
  page.channels[0].end();
  await delivered(seen, 1);
  assert.deepEqual(seen, ['snapshot!请求未得到答复']);
  call('window_context');
  await settled();
  assert.equal(page.channels.length, 2);
  assert.deepEqual(page.posted.map((p) => p.token), ['token-1', 'token-2']);
  page.reply(1, { label: 'chat-1' });
  call('stale');
  await delivered(seen, 3);
  assert.deepEqual(seen.slice(1), ['window_context:{"label":"chat-1"}', 'stale!请求未得到答复'], 'a refused post fails with the shell\'s text');
});

test('a message longer than the shell takes is refused unsent, and the next request goes on', async () => {
  const page = bridgeWindow({ postLimit: 200 });
  const { seen } = recorder(page.bridge);
  const measure = (text) => page.bridge.invoke('request', { action: 'measure', payload: { text } }).then(
    (value) => seen.push(`measure:${JSON.stringify(value)}`),
    (error) => seen.push(`measure!${error}`));
  measure('x'.repeat(200));
  await delivered(seen, 1);
  assert.deepEqual(seen, [`measure!${TOO_LARGE}`]);
  assert.equal(page.posted.length, 0, 'nothing was posted');
  measure('x');
  await settled();
  assert.equal(page.posted.length, 1);
  page.reply(0, { size: 1 });
  await delivered(seen, 2);
  assert.deepEqual(seen, [`measure!${TOO_LARGE}`, 'measure:{"size":1}']);
});
