// Benchmark (not a test): the chat desk at scale, side by side in one Chromium run.
// A small desk (5 conversations, the open one with 4 messages) against a large one (500
// conversations, the open one with 2,000 messages):
// 1. a character typed into the composer;
// 2. a character typed into (or erased from) the list search, the large desk's list paged until
//    it shows all 500 conversations; and in that desk, erasing the one character of a search
//    that lists only the open conversation and two others, which brings the other 497 rows back:
//    from the input until the frame that shows them is painted (an absolute figure);
// 3. in the large desk, opening the conversation of 2,000 messages against opening one of 4: until
//    the pane shows it, laid out; until the first frame with its messages is painted; and until
//    all its messages are drawn with the view at the newest, painted;
// 4. in the large desk, a reload (another conversation's record changed) with the conversation of
//    2,000 messages open against one with a conversation of 4 open: a reload in which the records
//    that did not change keep their identity, as the frame's reload delivers them, and a whole
//    reload in which every record is a new object.
// Typing is timed from the browser's `beforeinput` until the handlers, the components' updates
// and the layout they cause are done; opening from the row's click; a reload from the new
// snapshot's arrival until the desk is redrawn and laid out.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/chat-desk.bench.mjs [rounds]
import { loadavg } from 'node:os';

import { recordedSnapshot } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';
import { answerStartUp } from './bare-page.mjs';
import { figure, times as ratioOf } from './figure.mjs';

const rounds = Number(process.argv[2] || 15);
const harness = await startHarness();
const base = recordedSnapshot();

const T0 = Date.UTC(2026, 2, 1, 2, 0);

// One demo shop with `conversations` conversations; c0 holds `long` messages, c1 and c2 four each.
function workspace(conversations, long) {
  const sessions = Array.from({ length: conversations }, (_, i) => ({
    id: `c${i}`, accountId: 'D1', buyer: `买家${i}`, buyerId: `b${i}`, lastText: `消息${i}`,
    time: T0 - i * 60_000, sortTime: T0 - i * 60_000, unread: 0,
  }));
  const messages = [];
  const history = (sessionId, n) => {
    for (let i = 0; i < n; i += 1) {
      messages.push({
        id: `${sessionId}-m${i}`, accountId: 'D1', sessionId, mine: i % 3 === 0,
        // A time line every ten messages.
        time: T0 - (n - i) * 40_000 - Math.floor(i / 10) * 400_000,
        text: `第${i}条消息：这台相机还在吗？可以租三天吗，押金怎么算，周末能不能自提。`,
      });
    }
  };
  history('c0', long);
  if (conversations > 1) history('c1', 4);
  if (conversations > 2) history('c2', 4);
  return {
    ...base, accounts: [{ id: 'D1', name: '演示店', mode: 'demo', status: 'demo' }], sessions, messages,
    drafts: [], quickReplies: [], rules: [], orders: [], items: [], customers: [], sessionMeta: [],
  };
}

async function openDesk(snapshot) {
  const windows = await harness.newContext();
  answerStartUp(windows, snapshot);
  const page = await windows.open('main');
  await page.waitForSelector('wa-button[data-mode="demo"]');
  await page.locator('wa-button[data-mode="demo"]').click();
  await page.waitForSelector('.demo-banner');
  await page.locator('wa-button.nav-item[data-page="chat"]').click();
  await page.waitForSelector('#inbox .session-row');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'c0|D1');
  // Times every input: from `beforeinput` until a task after the handlers, with layout forced.
  await page.evaluate(() => {
    window.__typed = [];
    let start = 0;
    document.addEventListener('beforeinput', () => {
      start = performance.now();
    }, true);
    document.addEventListener('input', () => {
      const at = start;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        void document.body.offsetHeight;
        window.__typed.push(performance.now() - at);
      };
      channel.port2.postMessage(0);
    });
  });
  return { windows, page };
}

// The rows the list shows (a search hides those it sets aside).
const shownRows = (page) => page.$$eval('#desk-sessions .session-row', (rows) => rows.filter((r) => r.checkVisibility()).length);

// Pages the list until it shows every conversation, as a seller who scrolled to its end.
async function pageAll(page, count) {
  await page.waitForFunction(() => document.querySelector('#desk-sessions .list-status')?.textContent.trim() === '继续加载');
  for (let shown = await shownRows(page); shown < count; shown = await shownRows(page)) {
    await page.$eval('wa-button[data-action="chat-more-sessions"]', (b) => b.click());
    await page.waitForFunction((n) => document.querySelectorAll('#desk-sessions .session-row').length > n, shown);
  }
}

const idle = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

async function typed(page, how) {
  const before = await page.evaluate(() => window.__typed.length);
  await how();
  await page.waitForFunction((n) => window.__typed.length > n, before);
  await idle(page);
  return page.evaluate(() => window.__typed.at(-1));
}

async function composerKeys(page) {
  const times = [];
  await page.locator('#message-input textarea').focus();
  for (let i = 0; i < rounds; i += 1) times.push(await typed(page, () => page.keyboard.insertText('好')));
  return times;
}

async function searchKeys(page) {
  const times = [];
  await page.locator('#search input').focus();
  for (let i = 0; i < rounds; i += 1) {
    times.push(await typed(page, () => page.keyboard.insertText('买')));
    times.push(await typed(page, () => page.keyboard.press('Backspace')));
  }
  return times;
}

// Erasing the one character of a search that lists three conversations (those with messages, the
// open one among them): from `beforeinput` until the frame after the list is back has been
// painted.
async function erasures(page, count) {
  const times = [];
  await page.locator('#search input').focus();
  for (let i = 0; i < rounds; i += 1) {
    await page.keyboard.insertText('相');
    await page.waitForFunction(() => [...document.querySelectorAll('#desk-sessions .session-row')].filter((r) => r.checkVisibility()).length === 3);
    await idle(page);
    await page.evaluate(() => {
      window.__erased = new Promise((resolve) => {
        document.addEventListener('beforeinput', () => {
          const start = performance.now();
          document.addEventListener('input', () => requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - start);
            channel.port2.postMessage(0);
          }), { once: true });
        }, { once: true, capture: true });
      });
    });
    await page.keyboard.press('Backspace');
    times.push(await page.evaluate(() => window.__erased));
    if (await shownRows(page) !== count) throw new Error('the list did not come back whole');
    await idle(page);
  }
  return times;
}

// Opens `key` by its row: until the pane shows it, laid out; until the first frame with its
// messages is painted; and until all its `count` messages are drawn with the view at the newest,
// painted.
const open = (page, key, count) => page.evaluate(async ([k, n]) => {
  const task = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => task().then(resolve)));
  const inbox = document.querySelector('#inbox');
  const row = document.querySelector(`#desk-sessions [data-session="${k}"]`);
  const list = () => document.getElementById('desk-messages');
  const start = performance.now();
  row.click();
  while (inbox.getAttribute('data-session-key') !== k || !list().querySelector('[data-message-id]')) await task();
  void document.body.offsetHeight;
  const drawn = performance.now() - start;
  await painted();
  const first = performance.now() - start;
  const done = () => list().querySelectorAll('[data-message-id]').length === n
    && list().scrollHeight - list().clientHeight - list().scrollTop <= 1;
  while (!done()) await task();
  await painted();
  return { drawn, first, complete: performance.now() - start };
}, [key, count]);

async function opening(page) {
  const small = { drawn: [], first: [], complete: [] };
  const large = { drawn: [], first: [], complete: [] };
  await open(page, 'c2|D1', 4);
  await idle(page);
  for (let i = 0; i < rounds; i += 1) {
    const a = await open(page, 'c1|D1', 4);
    await idle(page);
    const b = await open(page, 'c0|D1', 2000);
    await idle(page);
    await open(page, 'c2|D1', 4);
    await idle(page);
    small.drawn.push(a.drawn);
    large.drawn.push(b.drawn);
    small.first.push(a.first);
    small.complete.push(a.complete);
    large.first.push(b.first);
    large.complete.push(b.complete);
  }
  return { small, large };
}

// One reload with `key` open: the snapshot the frame would hand over (`whole`: every record a new
// object; else those that did not change keep their identity), with conversation c3's record
// changed, until the desk is redrawn and laid out.
const reloadWith = (page, key, count, whole) => page.evaluate(async ([k, n, all, round]) => {
  const frame = await import('/app/frame.js');
  const { render } = frame;
  const list = () => document.getElementById('desk-messages');
  if (document.querySelector('#inbox').getAttribute('data-session-key') !== k) {
    document.querySelector(`#desk-sessions [data-session="${k}"]`).click();
    while (list()?.querySelectorAll('[data-message-id]').length !== n) await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 100));
  }
  const { data } = frame;
  const copied = Object.fromEntries(Object.entries(data).map(([kind, value]) => [kind, Array.isArray(value) ? [...value] : value]));
  copied.sessions = copied.sessions.map((s) => (s.id === 'c3' ? { ...s, lastText: `改过 ${round}` } : s));
  const next = all ? JSON.parse(JSON.stringify(copied)) : copied;
  const start = performance.now();
  frame.setData(next);
  render();
  void document.body.offsetHeight;
  return performance.now() - start;
}, [key, count, whole, Math.random()]);

async function reloads(page) {
  const out = { kept: { small: [], large: [] }, whole: { small: [], large: [] } };
  for (let i = 0; i < rounds; i += 1) {
    for (const [kind, whole] of [['kept', false], ['whole', true]]) {
      out[kind].small.push(await reloadWith(page, 'c1|D1', 4, whole));
      await idle(page);
      out[kind].large.push(await reloadWith(page, 'c0|D1', 2000, whole));
      await idle(page);
    }
  }
  return out;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const line = (what, a, b, goal) => {
  console.log(
    `${what}: ${median(a).toFixed(2)} ms against ${median(b).toFixed(2)} ms, ratio ${(median(a) / median(b)).toFixed(2)} (goal ${goal}; median of ${a.length})`,
  );
  if (goal !== '-') figure(what, ratioOf(median(a), median(b)), goal);
};

const load = () => loadavg().map((n) => n.toFixed(1)).join(' ');
console.log(`load average at the start: ${load()}`);
const small = await openDesk(workspace(5, 4));
const large = await openDesk(workspace(500, 2000));
// The list searches run in a desk of their own whose list shows all 500 conversations.
const listed = await openDesk(workspace(500, 2000));
await pageAll(listed.page, 500);
const composer = { small: [], large: [] };
const search = { small: [], large: [] };
// Interleaved so that both desks meet the same machine load.
for (let pass = 0; pass < 2; pass += 1) {
  composer.small.push(...await composerKeys(small.page));
  composer.large.push(...await composerKeys(large.page));
  search.small.push(...await searchKeys(small.page));
  search.large.push(...await searchKeys(listed.page));
}
const erased = await erasures(listed.page, 500);
const opened = await opening(large.page);
const reloaded = await reloads(large.page);
for (const desk of [small, large, listed]) {
  desk.windows.check();
  await desk.windows.close();
}
await harness.close();
line('composer keystroke, 500 conversations and 2,000 messages against 5 and 4', composer.large, composer.small, '1.2x');
line('list search keystroke, 500 conversations against 5', search.large, search.small, '1.5x');
console.log(`erasing a search that lists 3 of 500 conversations, the list comes back whole: ${median(erased).toFixed(1)} ms until painted (goal 100 ms; median of ${erased.length})`);
figure('erasing a search\'s last character, 500 conversations come back, until painted', `${median(erased).toFixed(0)} ms`, '100 ms');
line('opening a conversation of 2,000 messages against one of 4, the pane drawn', opened.large.drawn, opened.small.drawn, '3x');
line('the same, its first frame with messages painted', opened.large.first, opened.small.first, '1.5x');
line('the same, all 2,000 messages drawn and the view at the newest, painted', opened.large.complete, opened.small.complete, '-');
line('a reload with 2,000 messages open against 4, unchanged records keep their identity', reloaded.kept.large, reloaded.kept.small, '2x');
line('the same, a whole reload (every record a new object)', reloaded.whole.large, reloaded.whole.small, '-');
console.log(`load average at the end: ${load()}`);
