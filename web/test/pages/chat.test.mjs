// The chat desk in Chromium: the list and its paging, selection, the refresh cycle and its holds,
// sending with uncertain outcomes, pictures, the redraw that leaves the editor and the panel alone,
// the message list after every kind of change (against the same desk drawn whole), the guard over
// a message that cannot be drawn, detached windows and the hostile sweep.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  answerQuietly, calls, click, countTimerRuns, emptySnapshot, frameModules, openApp, pageTests, recordedSnapshot, settle, signedIn, text,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile, HOSTILE } from '../harness/hostile.mjs';
import { loadScenario } from '../harness/recorded.mjs';

const ctx = pageTests();

const T0 = Date.UTC(2026, 2, 1, 2, 0);
const shop = (id, name, mode = 'live', extra = {}) => ({
  id, name, mode, status: mode === 'demo' ? 'demo' : 'online', sessionsSyncedAt: T0, ...extra,
});
const conv = (id, accountId, i, extra = {}) => ({
  id, accountId, buyer: `买家${i}`, buyerId: `b${i}`, lastText: `消息${i}`, time: T0 - i * 60_000, sortTime: T0 - i * 60_000,
  unread: 0, source: 'im', sessionType: 1, userType: 0, peerType: 0, ...extra,
});
const msg = (id, s, i, extra = {}) => ({
  id, accountId: s.accountId, sessionId: s.id, text: `第${i}条`, time: T0 - 3_600_000 + i * 60_000, mine: i % 2 === 0, ...extra,
});

// Three live shops with two conversations each and a few messages in the first.
function liveWorkspace() {
  const accounts = [shop('L1', '一号店'), shop('L2', '二号店'), shop('L3', '三号店')];
  const sessions = [];
  for (const a of accounts) for (let i = 0; i < 2; i += 1) sessions.push(conv(`${a.id}-s${i}`, a.id, sessions.length));
  const messages = [1, 2, 3].map((i) => msg(`m${i}`, sessions[0], i));
  return { ...emptySnapshot(), accounts, sessions, messages };
}

// One demo shop with `n` conversations.
function demoWorkspace(n) {
  const accounts = [shop('D1', '演示店', 'demo')];
  const sessions = Array.from({ length: n }, (_, i) => conv(`d${i}`, 'D1', i));
  return { ...emptySnapshot(), accounts, sessions };
}

// Answers `snapshot` with whatever `box.snap` holds when asked.
function snapshotBox(snap) {
  const box = { snap };
  ctx.windows.answer('snapshot', () => box.snap);
  return box;
}

const marketplaceAnswers = () => {
  for (const action of ['sync_sessions', 'sync_messages', 'read_local', 'sync_sessions_more', 'sync_messages_more']) ctx.windows.answer(action, {});
};

async function openDesk(snap, { mode = 'live' } = {}) {
  const box = snapshotBox(snap);
  marketplaceAnswers();
  const page = await openApp(ctx.windows, { status: signedIn() });
  if (mode === 'demo') {
    await click(page, 'wa-button[data-mode="demo"]');
    await page.waitForSelector('.demo-banner');
  }
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await page.waitForSelector('#inbox');
  return { page, box };
}

// The rows the list shows (the rows a search takes off stay in the list, hidden).
const ROWS = '#desk-sessions .session-row:not([hidden])';
const rowCount = (page) => page.$$eval(ROWS, (r) => r.length);
const waitRows = (page, n) => page.waitForFunction(([rows, want]) => document.querySelectorAll(rows).length === want, [ROWS, n]);
const footer = (page) => text(page, '#desk-sessions .list-status');
const selectedKey = (page) => page.$eval('#inbox', (e) => e.getAttribute('data-session-key'));
const syncCalls = () => ctx.windows.calls.filter((c) => c.action.startsWith('sync_'));
const waitIdle = (page) => page.waitForFunction(() => !document.querySelector('#desk-chip .sync-chip')?.textContent.includes('更新中')
  && !document.body.classList.contains('busy'));
const toastText = (page) => page.evaluate(() => document.querySelector('#toast').textContent);
const waitToast = (page, t) => page.waitForFunction((want) => document.querySelector('#toast').textContent === want, t);

async function typeInEditor(page, value) {
  await page.evaluate((v) => {
    const editor = document.getElementById('message-input');
    editor.value = v;
    editor.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
  }, value);
}

// ---- list ------------------------------------------------------------------------------------

test('120 demo conversations page 50, 100, 120 without a request, and a deep selection stays drawn', async () => {
  const { page } = await openDesk(demoWorkspace(120), { mode: 'demo' });
  assert.equal(await rowCount(page), 50);
  assert.equal(await footer(page), '继续加载');
  assert.equal(await text(page, '#desk-chip .sync-chip'), '演示');
  const before = ctx.windows.calls.length;
  // Pressed where it stands: scrolling the list to it would load the next page by itself.
  const more = () => page.$eval('wa-button[data-action="chat-more-sessions"]', (b) => b.click());
  await more();
  await waitRows(page, 100);
  await more();
  await waitRows(page, 120);
  assert.equal(await footer(page), '已显示全部会话');
  assert.deepEqual(ctx.windows.calls.slice(before).map((c) => c.action), [], 'stored conversations page without a request');
  assert.deepEqual(syncCalls(), []);
});

test('the 80th conversation chosen through a search stays drawn after the search is cleared', async () => {
  const { page } = await openDesk(demoWorkspace(120), { mode: 'demo' });
  const field = page.locator('#search input');
  await field.fill('买家79');
  await waitRows(page, 1);
  await click(page, 'wa-button.session-row[data-session="d79|D1"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'd79|D1');
  await field.fill('');
  await waitRows(page, 80);
  assert.equal(await page.$eval('wa-button.session-row.selected', (e) => e.getAttribute('data-session')), 'd79|D1');
  assert.equal(calls(ctx.windows, 'read_local').at(-1).payload.sessionId, 'd79');
});

test('a search shows the list as far as it was paged, and erased gives back the rows the list had', async () => {
  const { page } = await openDesk(demoWorkspace(120), { mode: 'demo' });
  await page.$eval('wa-button[data-action="chat-more-sessions"]', (b) => b.click());
  await waitRows(page, 100);
  const shown = () => page.$$eval(ROWS, (els) => els.map((e) => [e.getAttribute('data-session'), e.getAttribute('aria-pressed'), e.textContent]));
  const paged = await shown();
  const field = page.locator('#search input');
  // Every conversation holds 买家: the search lists the 100 rows the list was paged to.
  await field.fill('买家');
  assert.equal(await rowCount(page), 100);
  assert.equal(await footer(page), '继续加载');
  // One conversation, the selected one; erased, the list as it was.
  await field.fill('买家0');
  assert.deepEqual((await shown()).map(([key]) => key), ['d0|D1']);
  await field.fill('');
  assert.deepEqual(await shown(), paged);
  assert.equal(await footer(page), '继续加载');
  await page.$eval('wa-button[data-action="chat-more-sessions"]', (b) => b.click());
  await waitRows(page, 120);
  assert.deepEqual(ctx.windows.calls.filter((c) => c.action.startsWith('sync_')), []);
});

test('order: pinned by its flags first, then newest; filters clear the selection', async () => {
  const snap = demoWorkspace(4);
  snap.sessions[3].topRank = 1;
  snap.sessionMeta = [{ id: 'd2', accountId: 'D1', pinned: true, done: true }];
  snap.sessions[1].unread = 2;
  const { page } = await openDesk(snap, { mode: 'demo' });
  const order = () => page.$$eval(ROWS, (r) => r.map((e) => e.getAttribute('data-session')));
  assert.deepEqual(await order(), ['d2|D1', 'd3|D1', 'd0|D1', 'd1|D1']);
  await click(page, 'wa-button[data-trade-filter="未读"]');
  await waitRows(page, 1);
  assert.equal(await selectedKey(page), 'd1|D1');
  await click(page, 'wa-button[data-trade-filter="已处理"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'd2|D1');
  assert.equal(await page.$('.list-unread'), null, 'no unread total while none is unread');
});

test('switching shops remembers the selection of each scope', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  await click(page, 'wa-button[data-chat-account="L1"]');
  await click(page, 'wa-button.session-row[data-session="L1-s1|L1"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'L1-s1|L1');
  await waitIdle(page);
  await click(page, 'wa-button[data-chat-account="L2"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'L2-s0|L2');
  await waitIdle(page);
  await click(page, 'wa-button[data-chat-account="L1"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'L1-s1|L1');
  assert.equal(await page.evaluate(() => localStorage.getItem('chat-account-live')), 'L1');
});

// ---- refresh cycle ----------------------------------------------------------------------------

test('a cycle that fails in the second of three shops syncs nothing after it', async () => {
  const box = snapshotBox(liveWorkspace());
  marketplaceAnswers();
  ctx.windows.answer('sync_sessions', (payload) => {
    if (payload.accountId === 'L2') throw '会话读取失败';
    return {};
  });
  const page = await openApp(ctx.windows, { status: signedIn() });
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await page.waitForSelector('#inbox');
  await page.waitForFunction(() => document.querySelector('#desk-chip .sync-chip').textContent === '更新失败');
  assert.deepEqual(syncCalls().map((c) => `${c.action}:${c.payload.accountId}`), ['sync_sessions:L1', 'sync_sessions:L2']);
  assert.equal(await page.$eval('#desk-chip .sync-chip', (e) => e.getAttribute('data-ui-tooltip')), '会话读取失败');
  assert.ok(box.snap);
});

test('AUTH: stops the timer\'s cycles while the refresh button still runs one and toasts it', async () => {
  await ctx.windows.clock.install({ time: new Date(T0) });
  snapshotBox(liveWorkspace());
  marketplaceAnswers();
  ctx.windows.fail('sync_sessions', 'AUTH: 聊天登录失效，请重新验证账号');
  const page = await openApp(ctx.windows, { status: signedIn() });
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await page.waitForFunction(() => document.querySelector('#desk-chip .sync-chip')?.textContent === '更新失败');
  const first = calls(ctx.windows, 'sync_sessions').length;
  await page.clock.runFor(5 * 60_000);
  await settle(100);
  assert.equal(calls(ctx.windows, 'sync_sessions').length, first, 'no automatic cycle after AUTH:');
  await click(page, 'wa-button[data-action="sync-sessions"]');
  await waitToast(page, 'AUTH: 聊天登录失效，请重新验证账号');
  assert.ok(calls(ctx.windows, 'sync_sessions').length > first);
});

test('an idle window wakes for the chat refresh only where one can fall due, and a live desk still refreshes every minute', async () => {
  await ctx.windows.clock.install({ time: new Date(T0) });
  await ctx.windows.context.addInitScript(countTimerRuns);
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  const wakes = async (ms) => {
    const before = await page.evaluate(() => window.timerRuns);
    await page.clock.runFor(ms);
    await settle(50);
    return (await page.evaluate(() => window.timerRuns)) - before;
  };
  // A live desk: an automatic cycle once the last is a minute old, and few wakes between them.
  const cycles = calls(ctx.windows, 'sync_sessions').length;
  let live = 0;
  for (let minute = 1; minute <= 2; minute += 1) {
    live += await wakes(65_000);
    await waitIdle(page);
    assert.equal(calls(ctx.windows, 'sync_sessions').length - cycles, minute * 3, `${minute} automatic cycles over three shops`);
  }
  // Elsewhere no cycle can start: the status and update checks and the banner strip's fetch and
  // last turn are all that wake (a tick every 10 s would add six a minute).
  await click(page, 'wa-button.nav-item[data-page="home"]');
  await wakes(1_000);
  const home = await wakes(120_000);
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await page.waitForSelector('#inbox');
  await wakes(1_000);
  const demo = await wakes(120_000);
  assert.ok(home <= 6 && demo <= 6, `wakes in two idle minutes: home ${home}, demo desk ${demo}`);
  assert.ok(live <= 10, `wakes in two minutes of a live desk: ${live}`);
  assert.equal(calls(ctx.windows, 'sync_sessions').length - cycles, 2 * 3);
});

test('a refresh asked for during a held cycle runs once after it, and the button gets its outcome', async () => {
  snapshotBox(liveWorkspace());
  marketplaceAnswers();
  const held = ctx.windows.hold('sync_sessions');
  const page = await openApp(ctx.windows, { status: signedIn() });
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await held.called;
  await page.waitForSelector('#inbox');
  const before = calls(ctx.windows, 'sync_messages').length;
  ctx.windows.fail('sync_messages', '消息读取失败');
  await click(page, 'wa-button[data-action="sync-messages"]');
  held.release();
  await waitToast(page, '消息读取失败');
  await waitIdle(page);
  await settle(200);
  // The held cycle fetched once; the owed forced messages-only cycle once more.
  assert.equal(calls(ctx.windows, 'sync_messages').length - before, 2);
});

test('the new-message tone plays once when an unread count rises in a shop with the sound on', async () => {
  // Counts the tones the page starts instead of playing them.
  await ctx.windows.context.addInitScript(() => {
    window.tones = [];
    window.AudioContext = class {
      constructor() {
        this.currentTime = 0;
        this.destination = {};
      }
      resume() { return Promise.resolve(); }
      createGain() { return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (n) => n }; }
      createOscillator() {
        const osc = { frequency: {}, connect: (n) => n, start() {}, stop() {} };
        window.tones.push(osc);
        return osc;
      }
    };
  });
  const snap = liveWorkspace();
  snap.sessions[0].unread = 1;
  snap.chatSettings = [{ id: 'L1', accountId: 'L1', suggest: true, sound: true }];
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  assert.equal(await page.evaluate(() => window.tones.length), 0);
  ctx.windows.answer('sync_sessions', () => {
    box.snap = {
      ...box.snap,
      sessions: [...box.snap.sessions.map((s, i) => (i === 0 ? { ...s, unread: 2 } : s)), conv('L1-new', 'L1', 9, { unread: 5 })],
    };
    return {};
  });
  await click(page, 'wa-button[data-action="sync-sessions"]');
  await page.waitForFunction(() => window.tones.length === 1);
  assert.equal(await page.evaluate(() => window.tones[0].frequency.value), 660);
  ctx.windows.answer('sync_sessions', () => {
    box.snap = { ...box.snap, sessions: [...box.snap.sessions, conv('L1-newer', 'L1', 10, { unread: 1 })] };
    return {};
  });
  await click(page, 'wa-button[data-action="sync-sessions"]');
  await waitIdle(page);
  await settle(100);
  assert.equal(await page.evaluate(() => window.tones.length), 1, 'a conversation seen for the first time plays nothing');
});

test('an answer for an earlier product user never fills this user\'s send state', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  await frameModules(page);
  const held = ctx.windows.hold('send_text');
  ctx.windows.fail('send_text', '发送结果待确认，请先同步消息或到官方聊天核对，避免重复发送');
  await typeInEditor(page, '你好');
  await click(page, 'wa-button[data-action="send-live"]');
  await held.called;
  const snapshots = calls(ctx.windows, 'snapshot').length;
  await page.evaluate(() => {
    window.frame.advanceEpoch();
    window.frame.features.desk.reset();
  });
  held.release();
  await settle(300);
  assert.equal(await page.$('#desk-feedback wa-button[data-action="retry-send"]'), null);
  assert.equal(calls(ctx.windows, 'snapshot').length, snapshots, 'no reload for the earlier user');
});

// ---- sending ----------------------------------------------------------------------------------

test('an uncertain send holds the text until an edit or a checked resend with a new request id', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  ctx.windows.fail('send_text', '发送结果待确认，请先同步消息或到官方聊天核对，避免重复发送');
  await typeInEditor(page, ' 你好 ');
  await click(page, 'wa-button[data-action="send-live"]');
  await page.waitForSelector('#desk-feedback wa-button[data-action="retry-send"]');
  const send = 'wa-button[data-action="send-live"]';
  await page.waitForFunction((s) => document.querySelector(s).disabled === true, send);
  assert.equal(await text(page, send), '结果待确认');
  assert.equal(await page.$eval('#message-input', (e) => e.value), ' 你好 ');
  const first = calls(ctx.windows, 'send_text')[0].payload;
  assert.equal(first.text, ' 你好 ', 'a live send keeps its spaces');
  assert.match(first.requestId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  await page.focus('#message-input');
  await page.keyboard.press('Enter');
  await settle(100);
  assert.equal(calls(ctx.windows, 'send_text').length, 1, 'Enter does nothing while uncertain');
  ctx.windows.answer('send_text', {});
  await click(page, 'wa-button[data-action="retry-send"]');
  await waitToast(page, '已发送');
  const second = calls(ctx.windows, 'send_text')[1].payload;
  assert.notEqual(second.requestId, first.requestId);
  assert.equal(await page.$eval('#message-input', (e) => e.value), '');
});

test('one edit after an uncertain send enables sending again; a plain refusal stays certain', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  ctx.windows.fail('send_text', '发送回执不匹配，请在官方聊天核对结果');
  await typeInEditor(page, '在吗');
  await click(page, 'wa-button[data-action="send-live"]');
  await page.waitForSelector('#desk-feedback wa-button[data-action="retry-send"]');
  await typeInEditor(page, '在吗？');
  await page.waitForFunction(() => document.querySelector('wa-button[data-action="send-live"]').disabled === false);
  assert.equal(await page.$('#desk-feedback wa-button'), null);
  ctx.windows.fail('send_text', '发送失败：对方已关闭会话');
  await click(page, 'wa-button[data-action="send-live"]');
  await page.waitForFunction(() => document.querySelector('#desk-feedback').textContent.includes('发送失败：对方已关闭会话'));
  assert.equal(await page.$('#desk-feedback wa-button'), null);
  assert.equal(await page.$eval('wa-button[data-action="send-live"]', (e) => e.disabled), false);
});

test('text typed while a send is held survives its success', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  ctx.windows.answer('send_text', {});
  const held = ctx.windows.hold('send_text');
  await typeInEditor(page, '第一句');
  await click(page, 'wa-button[data-action="send-live"]');
  await held.called;
  await typeInEditor(page, '第二句');
  held.release();
  await waitToast(page, '已发送');
  assert.equal(await page.$eval('#message-input', (e) => e.value), '第二句');
});

test('pictures: refusals before decoding, and a retry after a connection error sends only send_image', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  const refusals = await page.evaluate(async () => {
    const { prepareImage } = await import('/chat/composer.js');
    const png = (width, height, size = 64) => {
      const b = new Uint8Array(size);
      b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
      new DataView(b.buffer).setUint32(16, width);
      new DataView(b.buffer).setUint32(20, height);
      return b;
    };
    const cases = {
      big: new File([new Uint8Array(10 * 1024 * 1024 + 1)], 'a.png', { type: 'image/png' }),
      bmp: new File([new Uint8Array([0x42, 0x4d, 0, 0])], 'a.bmp', { type: 'image/bmp' }),
      wide: new File([png(20_001, 10)], 'w.png', { type: 'image/png' }),
      bomb: new File([png(10_000, 10_000)], 'b.png', { type: 'image/png' }),
    };
    const out = {};
    for (const [name, file] of Object.entries(cases)) {
      try {
        await prepareImage(file);
        out[name] = 'accepted';
      } catch (error) {
        out[name] = error.message;
      }
    }
    return out;
  });
  assert.deepEqual(refusals, {
    big: '请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片',
    bmp: '请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片',
    wide: '图片尺寸过大',
    bomb: '图片尺寸过大',
  });
  const upload = { url: 'https://img.alicdn.com/a.png', width: 1, height: 1, type: 0 };
  ctx.windows.answer('upload_image', upload);
  ctx.windows.fail('send_image', '连接失败，消息未提交');
  await page.evaluate(async () => {
    const { prepareImage } = await import('/chat/composer.js');
    const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));
    await prepareImage(new File([bytes], '', { type: 'image/png' }));
  });
  await page.waitForSelector('.image-preview');
  assert.ok((await text(page, '.image-preview')).includes('粘贴的图片'));
  await click(page, 'wa-button[data-action="desk-send-image"]');
  await page.waitForFunction(() => document.querySelector('.image-preview .preview-note').textContent === '连接失败，消息未提交');
  ctx.windows.answer('send_image', {});
  await page.waitForFunction(() => document.querySelector('wa-button[data-action="desk-send-image"]').disabled === false);
  await click(page, 'wa-button[data-action="desk-send-image"]');
  await waitToast(page, '图片已发送');
  assert.equal(calls(ctx.windows, 'upload_image').length, 1);
  const sends = calls(ctx.windows, 'send_image').map((c) => c.payload);
  assert.equal(sends.length, 2);
  assert.deepEqual(sends[1].image, upload);
  assert.notEqual(sends[0].requestId, sends[1].requestId);
});

test('demo sends go through demo_send with the trimmed text', async () => {
  const { page } = await openDesk(demoWorkspace(3), { mode: 'demo' });
  ctx.windows.answer('demo_send', {});
  await typeInEditor(page, '  你好  ');
  await click(page, 'wa-button[data-action="send-demo"]');
  await waitToast(page, '演示消息已保存到本机');
  assert.deepEqual(calls(ctx.windows, 'demo_send')[0].payload, { accountId: 'D1', sessionId: 'd0', text: '你好' });
  assert.deepEqual(syncCalls(), []);
});

// ---- redraw -----------------------------------------------------------------------------------

test('a redraw keeps an input-method composition, a focused panel field, and changes nothing when nothing changed', async () => {
  const { page, box } = await openDesk(liveWorkspace());
  await waitIdle(page);
  const mutations = await page.evaluate(async () => {
    const { render } = await import('/app/frame.js');
    let count = 0;
    const observer = new MutationObserver((list) => {
      count += list.length;
    });
    observer.observe(document.getElementById('inbox'), { subtree: true, childList: true, attributes: true, characterData: true });
    render();
    await new Promise((r) => setTimeout(r, 50));
    observer.disconnect();
    return count;
  });
  assert.equal(mutations, 0, 'a redraw without change touches nothing');

  await page.locator('#message-input textarea').focus();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 });
  box.snap = { ...box.snap, sessions: box.snap.sessions.map((s, i) => (i === 0 ? { ...s, lastText: '新的消息', unread: 3 } : s)) };
  await page.evaluate(async () => {
    const { reload } = await import('/app/frame.js');
    await reload();
  });
  await cdp.send('Input.insertText', { text: '你' });
  assert.equal(await page.$eval('#message-input', (e) => e.value), '你');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'message-input');

  await click(page, 'wa-button[data-desk-launch="quick"]');
  await page.waitForSelector('#desk-quick-search');
  await page.locator('#desk-quick-search input').fill('发');
  box.snap = { ...box.snap, quickReplies: [{ id: 'q1', accountId: 'L1', name: '发货', text: '今天发货' }] };
  await page.evaluate(async () => {
    const { reload } = await import('/app/frame.js');
    await reload();
  });
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'desk-quick-search');
  assert.equal(await page.$eval('#desk-quick-search', (e) => e.value), '发');
});

test('reading position: reading older messages keeps the top message, at the bottom the view follows', async () => {
  const snap = liveWorkspace();
  const s = snap.sessions[0];
  snap.messages = Array.from({ length: 60 }, (_, i) => msg(`m${i}`, s, i, { time: T0 - 7_200_000 + i * 60_000 }));
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  await page.waitForFunction(() => {
    const l = document.getElementById('desk-messages');
    return l.scrollHeight - l.scrollTop - l.clientHeight < 2;
  });
  const add = async (id) => {
    box.snap = { ...box.snap, messages: [...box.snap.messages, msg(id, s, 70, { time: T0 })] };
    await page.evaluate(async () => {
      const { reload } = await import('/app/frame.js');
      await reload();
    });
  };
  await add('new1');
  await page.waitForFunction(() => {
    const l = document.getElementById('desk-messages');
    return l.scrollHeight - l.scrollTop - l.clientHeight < 2;
  });
  await page.$eval('#desk-messages', (l) => {
    l.scrollTop = 300;
    l.dispatchEvent(new Event('scroll'));
  });
  const anchor = () => page.evaluate(() => {
    const l = document.getElementById('desk-messages');
    const top = l.getBoundingClientRect().top;
    const first = [...l.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().bottom > top);
    return { id: first.getAttribute('data-message-id'), at: Math.round(first.getBoundingClientRect().top - top) };
  });
  const before = await anchor();
  await add('new2');
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // The same message stays on top; its place may move by the pixel that fractional line heights
  // round to when the scroll offset is set back.
  const after = await anchor();
  assert.equal(after.id, before.id);
  assert.ok(Math.abs(after.at - before.at) <= 1, `${after.at} against ${before.at}`);
});

// ---- the message list -------------------------------------------------------------------------

// The first conversation's messages as the pane must show them: by time, ties in snapshot order.
const wantedIds = (snap) => snap.messages.map((m, i) => ({ m, i }))
  .filter(({ m }) => m.accountId === 'L1' && m.sessionId === 'L1-s0')
  .sort((a, b) => a.m.time - b.m.time || a.i - b.i)
  .map(({ m }) => m.id);

// What the message list shows, in order: each time line's text, each message's id and text.
const shownList = (page) => page.evaluate(() => [...document.querySelectorAll('#desk-messages .time-line, #desk-messages [data-message-id]')]
  .map((e) => (e.hasAttribute('data-message-id') ? `${e.getAttribute('data-message-id')} ${e.textContent.trim()}` : `· ${e.textContent}`)));
const idsIn = (shown) => shown.filter((line) => !line.startsWith('· ')).map((line) => line.split(' ')[0]);

// What the list shows once it shows `ids` (older messages are drawn in later tasks), or after
// 15 s without.
async function listShowing(page, ids) {
  await page.waitForFunction((want) => {
    const got = [...document.querySelectorAll('#desk-messages [data-message-id]')].map((e) => e.getAttribute('data-message-id'));
    return got.length === want.length && got.every((id, i) => id === want[i]);
  }, ids, { timeout: 15_000 }).catch(() => {});
  return shownList(page);
}

// The same desk drawn whole: another page and back.
async function drawnWhole(page, ids) {
  await page.evaluate(() => {
    const { state } = window.frame;
    state.page = 'home';
    window.frame.render();
    state.page = 'chat';
    window.frame.render();
  });
  return listShowing(page, ids);
}

const ownTimes = (snap) => snap.messages.filter((m) => m.sessionId === 'L1-s0').map((m) => m.time);
// `k` messages of the first conversation, named `name` and a number, at the times `at` gives.
const added = (snap, name, k, at) => ({
  ...snap,
  messages: [...snap.messages, ...Array.from({ length: k }, (_, j) => msg(`${name}${j}`, snap.sessions[0], j, { time: at(j) }))],
});
const older = (k) => (snap) => {
  const first = Math.min(T0, ...ownTimes(snap));
  return added(snap, 'old', k, (j) => first - 3_600_000 + j * 60_000);
};
const newer = (k) => (snap) => {
  const last = Math.max(T0 - 86_400_000, ...ownTimes(snap));
  return added(snap, 'new', k, (j) => last + 600_000 + j * 20_000);
};
// Between the two messages at `share` of the conversation.
const between = (k, share) => (snap) => {
  const times = ownTimes(snap).sort((a, b) => a - b);
  const at = Math.max(1, Math.floor(times.length * share));
  const [a, b] = [times[at - 1], times[at]];
  return added(snap, 'mid', k, (j) => a + Math.floor(((b - a) * (j + 1)) / (k + 1)));
};

const reloadWith = (change) => async (page, box) => {
  box.snap = change(box.snap);
  await page.evaluate(async () => (await import('/app/frame.js')).reload());
};
const olderPage = (change) => async (page, box) => {
  ctx.windows.answer('sync_messages_more', () => {
    box.snap = change(box.snap);
    return {};
  });
  await click(page, 'wa-button[data-action="chat-more-messages"]');
};
// The shop's first sync: its conversations, then the selected one's messages.
const firstSync = async (page, box) => {
  ctx.windows.answer('sync_sessions', () => {
    box.snap = { ...box.snap, sessions: bigWorkspace(3, 0).sessions };
    return {};
  });
  ctx.windows.answer('sync_messages', () => {
    box.snap = newer(4)({ ...box.snap, sessions: box.snap.sessions.map((s, i) => (i === 0 ? { ...s, messagesSyncedAt: T0 } : s)) });
    return {};
  });
  await click(page, 'wa-button[data-action="sync-sessions"]');
  await waitIdle(page);
};

// The first conversation of a live shop with `n` messages half a minute apart.
function historyOf(n) {
  const snap = bigWorkspace(3, n);
  snap.sessions[0].messagesSyncedAt = T0;
  return snap;
}

const MESSAGE_CHANGES = [
  // what comes, the conversation before, whether its older messages are all drawn first, how
  { name: 'a few messages into an empty open conversation', start: () => historyOf(0), act: reloadWith(newer(3)) },
  { name: '2,000 messages into an empty open conversation', start: () => historyOf(0), act: reloadWith(newer(2000)) },
  { name: 'messages before the first drawn of a short conversation', start: () => historyOf(3), act: reloadWith(older(3)) },
  { name: 'messages before the first of 2,000 drawn, after the background fill', start: () => historyOf(2000), filled: true, act: reloadWith(older(30)) },
  { name: 'a message between those of a short conversation', start: () => historyOf(3), act: reloadWith(between(1, 0.5)) },
  { name: 'messages between the older ones of 2,000', start: () => historyOf(2000), filled: true, act: reloadWith(between(3, 0.5)) },
  { name: 'messages between the newest ones of 2,000', start: () => historyOf(2000), filled: true, act: reloadWith(between(3, 0.998)) },
  { name: 'messages after the newest', start: () => historyOf(3), act: reloadWith(newer(2)) },
  { name: 'messages after the newest of 2,000', start: () => historyOf(2000), filled: true, act: reloadWith(newer(2)) },
  { name: 'an older page through "更早的消息"', start: () => historyOf(3), act: olderPage(older(3)) },
  { name: 'the first sync of a live shop', start: () => ({ ...emptySnapshot(), accounts: [shop('L1', '一号店')] }), act: firstSync },
];

for (const change of MESSAGE_CHANGES) {
  test(`the message list shows what a change brings: ${change.name}`, async () => {
    const { page, box } = await openDesk(change.start());
    await waitIdle(page);
    await frameModules(page);
    if (change.filled) assert.deepEqual(idsIn(await listShowing(page, wantedIds(box.snap))), wantedIds(box.snap));
    await change.act(page, box);
    await waitIdle(page);
    const want = wantedIds(box.snap);
    const patched = await listShowing(page, want);
    assert.deepEqual(idsIn(patched), want);
    assert.equal(await text(page, '#desk-history-head .history-line').then((t) => t.split(' ·')[0]), `已加载 ${want.length} 条消息`);
    assert.deepEqual(patched, await drawnWhole(page, want));
  });
}

test('the message list patched over random changes shows what it shows drawn whole', async () => {
  const { page, box } = await openDesk(historyOf(300));
  await waitIdle(page);
  await frameModules(page);
  let seed = 46;
  const random = () => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed / 2_147_483_648;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  let made = 0;
  const steps = [
    // New messages anywhere from an hour before the first to an hour after the last.
    (snap) => {
      const times = ownTimes(snap);
      const [low, high] = [Math.min(T0, ...times) - 3_600_000, Math.max(T0, ...times) + 3_600_000];
      made += 1;
      return added(snap, `r${made}-`, 1 + Math.floor(random() * 25), () => low + Math.floor(random() * (high - low)));
    },
    // Some go.
    (snap) => {
      const own = snap.messages.filter((m) => m.sessionId === 'L1-s0');
      const gone = new Set(Array.from({ length: 1 + Math.floor(random() * 4) }, () => pick(own)?.id));
      return { ...snap, messages: snap.messages.filter((m) => !gone.has(m.id)) };
    },
    // Some change their text, or move in time.
    (snap) => {
      const own = snap.messages.filter((m) => m.sessionId === 'L1-s0');
      const hit = new Set(Array.from({ length: 1 + Math.floor(random() * 4) }, () => pick(own)?.id));
      return {
        ...snap,
        messages: snap.messages.map((m) => (hit.has(m.id)
          ? { ...m, text: `${m.text}改`, time: random() < 0.5 ? m.time : m.time + Math.floor((random() - 0.5) * 7_200_000) } : m)),
      };
    },
  ];
  for (let round = 0; round < 12; round += 1) {
    // A few changes, some of them while older messages are still being drawn.
    for (let i = 0, n = 1 + Math.floor(random() * 3); i < n; i += 1) {
      await reloadWith(pick(steps))(page, box);
      if (random() < 0.5) await listShowing(page, wantedIds(box.snap));
    }
    const want = wantedIds(box.snap);
    const patched = await listShowing(page, want);
    assert.deepEqual(idsIn(patched), want, `round ${round}`);
    assert.deepEqual(patched, await drawnWhole(page, want), `round ${round}`);
  }
});

// A message time past the dates the page can show, in a conversation not open: opening it (the
// newest message) or drawing its older messages in the background (the oldest) leaves what is on
// screen, says so, and sends stay with the conversation shown.
const UNDRAWABLE = [
  { name: 'newest message', session: 1, count: 3, at: 2, time: 1e20 },
  { name: 'oldest of 300 messages', session: 1, count: 300, at: 0, time: -1e20 },
];
for (const c of UNDRAWABLE) {
  test(`a conversation whose ${c.name} has a time no date can show is opened under the desk's guard`, async () => {
    const snap = bigWorkspace(3, 3);
    const other = snap.sessions[c.session];
    snap.messages.push(...Array.from({ length: c.count }, (_, i) => msg(`x${i}`, other, i, { time: i === c.at ? c.time : T0 - (c.count - i) * 30_000 })));
    const { page } = await openDesk(snap);
    await waitIdle(page);
    await click(page, `wa-button.session-row[data-session="${other.id}|L1"]`);
    await waitToast(page, '页面显示失败，已保留当前内容');
    await waitIdle(page);
    const shown = await page.$$eval('#desk-messages [data-message-id]', (els) => els.map((e) => e.getAttribute('data-message-id')));
    if (c.at === 0) {
      // The newest messages are on screen; the older ones stay off it.
      assert.equal(await selectedKey(page), `${other.id}|L1`);
      assert.ok(shown.length > 0 && shown.length < c.count && shown.at(-1) === `x${c.count - 1}`, shown.join(' '));
    } else {
      assert.equal(await selectedKey(page), 'L1-s0|L1');
      assert.deepEqual(shown, ['m0', 'm1', 'm2']);
      ctx.windows.answer('send_text', {});
      await typeInEditor(page, '在的');
      await click(page, 'wa-button[data-action="send-live"]');
      await waitToast(page, '已发送');
      assert.equal(calls(ctx.windows, 'send_text')[0].payload.sessionId, 'L1-s0');
    }
  });
}

// ---- typing at scale ---------------------------------------------------------------------------

// Records every change under the desk (and the shop strip, which sits in the top bar) until
// `stop()`: each as the closest element with an id or a data-action, and what changed.
const watchDesk = (page) => page.evaluate(() => {
  const seen = [];
  const where = (node) => {
    const el = node instanceof Element ? node : node.parentElement;
    const named = el && el.closest('[data-action], [data-session], [id]');
    if (!named) return '?';
    return named.getAttribute('data-action') || (named.id ? `#${named.id}` : `row ${named.getAttribute('data-session')}`);
  };
  window.__deskChanges = new MutationObserver((list) => {
    for (const m of list) seen.push(`${where(m.target)} ${m.type}${m.attributeName ? `:${m.attributeName}` : ''}`);
  });
  for (const root of [document.getElementById('inbox'), document.getElementById('desk-strip')]) {
    window.__deskChanges.observe(root, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  window.__deskSeen = seen;
});
const deskChanges = (page) => page.evaluate(async () => {
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const seen = [...window.__deskSeen];
  window.__deskSeen.length = 0;
  return seen;
});

// A live shop with `n` conversations; the first holds `messages` messages.
function bigWorkspace(n, messages) {
  const snap = liveWorkspace();
  snap.accounts = [snap.accounts[0]];
  snap.sessions = Array.from({ length: n }, (_, i) => conv(`L1-s${i}`, 'L1', i));
  const s = snap.sessions[0];
  snap.messages = Array.from({ length: messages }, (_, i) => msg(`m${i}`, s, i, { time: T0 - (messages - i) * 30_000 }));
  return snap;
}

test('a keystroke in the composer changes the editor and the send button\'s state, nothing else', async () => {
  const { page } = await openDesk(bigWorkspace(80, 300));
  await waitIdle(page);
  await page.locator('#message-input textarea').focus();
  await watchDesk(page);
  await page.keyboard.insertText('好');
  assert.deepEqual([...new Set(await deskChanges(page))], ['send-live attributes:disabled'], 'the first character enables sending');
  await page.keyboard.insertText('的');
  assert.deepEqual(await deskChanges(page), [], 'a further character changes nothing around the editor');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  assert.deepEqual([...new Set(await deskChanges(page))], ['send-live attributes:disabled']);
  assert.equal(await page.$eval('wa-button[data-action="send-live"]', (e) => e.disabled), true);
  // A slash opens the suggestions: the extras change, as they must.
  await page.evaluate(async () => {
    const { setData, data } = await import('/app/frame.js');
    setData({ ...data, quickReplies: [{ id: 'q1', accountId: 'L1', name: '发货', text: '今天发货' }] });
  });
  await page.keyboard.insertText('/');
  const changes = await deskChanges(page);
  assert.ok(changes.every((c) => c.startsWith('#desk-extras') || c === 'send-live attributes:disabled'), changes.join(', '));
  assert.ok(await page.$('#desk-extras .suggestion'));
});

test('input methods: a composition in the composer or the chat search draws nothing until it ends, then applies once', async () => {
  const snap = bigWorkspace(6, 3);
  snap.sessions[4].lastText = '索尼相机';
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  const cdp = await page.context().newCDPSession(page);
  for (const field of ['#message-input textarea', '#search input']) {
    await page.locator(field).focus();
    await watchDesk(page);
    for (const step of ['s', 'su', 'suo']) {
      await cdp.send('Input.imeSetComposition', { text: step, selectionStart: step.length, selectionEnd: step.length });
    }
    // A change from elsewhere arrives in the middle of the composition.
    box.snap = { ...box.snap, sessions: box.snap.sessions.map((s, i) => (i === 1 ? { ...s, lastText: `新消息${field}` } : s)) };
    await page.evaluate(async () => (await import('/app/frame.js')).reload());
    assert.deepEqual(await deskChanges(page), [], `nothing is drawn while composing in ${field}`);
    const read = await page.evaluate(async () => {
      const { state } = await import('/app/frame.js');
      return state.search;
    });
    assert.equal(read, '', 'the field is not read while composing');
    await cdp.send('Input.insertText', { text: '索' });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const changes = await deskChanges(page);
    assert.ok(changes.some((c) => c.startsWith('#desk-sessions')), 'the held redraw runs once the text is committed');
    await page.evaluate(() => window.__deskChanges.disconnect());
    assert.equal(await page.$eval(field, (e) => e.value), '索');
  }
  assert.equal(await page.$eval('#search', (e) => e.value), '索');
  assert.equal(await rowCount(page), 1, 'the search applied the committed text');
  assert.equal(await page.$eval(ROWS, (e) => e.getAttribute('data-session')), 'L1-s4|L1');
});

test('a list redraw replaces only the rows whose conversation changed', async () => {
  const snap = bigWorkspace(120, 0);
  snap.sessions[5].unread = 2;
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  await watchDesk(page);
  const reload = () => page.evaluate(async () => (await import('/app/frame.js')).reload());
  // Every record a new object, none changed: nothing is drawn.
  box.snap = JSON.parse(JSON.stringify(box.snap));
  await reload();
  assert.deepEqual(await deskChanges(page), []);
  box.snap = JSON.parse(JSON.stringify({
    ...box.snap, sessions: box.snap.sessions.map((s, i) => (i === 7 ? { ...s, lastText: '改了' } : s)),
  }));
  await reload();
  // The replaced row; the kit then sets up the new row's button.
  const changes = await deskChanges(page);
  assert.equal(changes[0], '#desk-sessions childList');
  assert.ok(changes.slice(1).every((c) => c.startsWith('row L1-s7|L1 attributes')), changes.join(', '));
  assert.equal(await text(page, '#desk-sessions [data-session="L1-s7|L1"] .row-preview'), '改了');
  // Marking a conversation read: its row follows, its record untouched.
  const held = ctx.windows.hold('sync_messages');
  await click(page, 'wa-button.session-row[data-session="L1-s5|L1"]');
  await held.called;
  await page.waitForFunction(() => !document.querySelector('[data-session="L1-s5|L1"] .row-unread'));
  held.release();
});

test('a conversation that moves up keeps every other row element, and a search gives back the rows it set aside', async () => {
  const { page, box } = await openDesk(bigWorkspace(120, 0));
  await waitIdle(page);
  const rows = () => page.$$eval(ROWS, (els) => els.map((e) => e.getAttribute('data-session')));
  // Marks the row elements on screen; then, for each row on screen, whether it is the marked one.
  const mark = () => page.evaluate((rows) => {
    window.marked = new Map([...document.querySelectorAll(rows)].map((e) => [e.getAttribute('data-session'), e]));
  }, ROWS);
  const kept = () => page.$$eval(ROWS, (els) => Object.fromEntries(els.map((e) => [e.getAttribute('data-session'), window.marked.get(e.getAttribute('data-session')) === e])));
  await mark();
  // A new message in the 31st conversation: it moves to the top.
  box.snap = {
    ...box.snap,
    sessions: box.snap.sessions.map((s, i) => (i === 30 ? { ...s, lastText: '新消息', time: T0 + 60_000, sortTime: T0 + 60_000, unread: 1 } : s)),
  };
  await page.evaluate(async () => (await import('/app/frame.js')).reload());
  const moved = await rows();
  assert.deepEqual(moved.slice(0, 3), ['L1-s30|L1', 'L1-s0|L1', 'L1-s1|L1']);
  const after = await kept();
  assert.equal(after['L1-s30|L1'], false, 'the changed row is drawn anew');
  assert.deepEqual(Object.entries(after).filter(([key, same]) => key !== 'L1-s30|L1' && !same), [], 'every other row is the same element');

  // A search that keeps the selection listed: the 21 conversations whose numbers hold a 0.
  await mark();
  const field = page.locator('#search input');
  await field.fill('0');
  await waitRows(page, 21);
  await field.fill('');
  await waitRows(page, 50);
  assert.deepEqual(await rows(), moved);
  assert.ok(Object.values(await kept()).every(Boolean), 'the rows come back as the same elements');
});

test('the conversation list patched over random searches, changes, selections and pages shows what it shows drawn whole', async () => {
  const { page, box } = await openDesk(bigWorkspace(120, 0));
  await waitIdle(page);
  await frameModules(page);
  let seed = 7;
  const random = () => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed / 2_147_483_648;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  // What the list shows, in order: each row (key, pressed, text), the empty state, the footer.
  const list = () => page.evaluate(() => [...document.getElementById('desk-sessions').children].filter((e) => e.checkVisibility())
    .map((e) => (e.hasAttribute('data-session') ? `${e.getAttribute('data-session')} ${e.getAttribute('aria-pressed')} ${e.textContent}` : e.textContent.trim())));
  let made = 0;
  const steps = [
    async () => page.locator('#search input').fill(pick(['', '', '1', '2', '买家1', '消息2', '买家11', '0', '没有这个人'])),
    async () => page.locator('#search input').fill(''),
    // A conversation moves to the top with a new message; one goes; one comes.
    async () => reloadWith((snap) => {
      const at = Math.floor(random() * snap.sessions.length);
      return { ...snap, sessions: snap.sessions.map((c, i) => (i === at ? { ...c, lastText: `新消息${i}`, time: T0 + 60_000 * i, sortTime: T0 + 60_000 * i } : c)) };
    })(page, box),
    async () => reloadWith((snap) => {
      const at = Math.floor(random() * snap.sessions.length);
      return { ...snap, sessions: snap.sessions.filter((_, i) => i !== at) };
    })(page, box),
    async () => reloadWith((snap) => {
      made += 1;
      return { ...snap, sessions: [...snap.sessions, conv(`L1-n${made}`, 'L1', 200 + made, { time: T0 - Math.floor(random() * 7_200_000) })] };
    })(page, box),
    async () => {
      const keys = await page.$$eval(ROWS, (els) => els.map((e) => e.getAttribute('data-session')));
      if (!keys.length) return;
      const key = pick(keys);
      await click(page, `${ROWS}[data-session="${key}"]`);
      await page.waitForFunction((k) => document.querySelector('#inbox').getAttribute('data-session-key') === k, key);
    },
    async () => {
      const more = await page.$('wa-button[data-action="chat-more-sessions"]');
      if (more) await more.evaluate((b) => b.click());
    },
  ];
  for (let round = 0; round < 10; round += 1) {
    for (let i = 0, n = 1 + Math.floor(random() * 4); i < n; i += 1) {
      await pick(steps)();
      await waitIdle(page);
    }
    const patched = await list();
    await page.evaluate(() => {
      const { state } = window.frame;
      state.page = 'home';
      window.frame.render();
      state.page = 'chat';
      window.frame.render();
    });
    await waitIdle(page);
    assert.deepEqual(patched, await list(), `round ${round}`);
  }
});

test('a 2,000-message conversation opens at its newest messages, then the older ones come in above, keeping the reader\'s place', async () => {
  const { page } = await openDesk(bigWorkspace(3, 2000));
  await waitIdle(page);
  const allDrawn = () => page.waitForFunction(() => document.querySelectorAll('#desk-messages [data-message-id]').length === 2000);
  // Opened with the page: every message, at the newest, laid out only near the view.
  await allDrawn();
  await page.waitForFunction(() => {
    const l = document.getElementById('desk-messages');
    return l.scrollHeight - l.scrollTop - l.clientHeight <= 1;
  });
  const opened = await page.evaluate(() => {
    const l = document.getElementById('desk-messages');
    const messages = [...l.querySelectorAll('.message')];
    const last = messages.at(-1).getBoundingClientRect();
    const box = l.getBoundingClientRect();
    return {
      lazy: getComputedStyle(l.querySelector('.message-chunk')).contentVisibility,
      lastInView: last.top >= box.top && last.bottom <= box.bottom + 1,
      lastText: messages.at(-1).querySelector('.bubble').textContent,
    };
  });
  assert.deepEqual(opened, { lazy: 'auto', lastInView: true, lastText: '第1999条' });

  // Opened again from another conversation: the first messages on screen are the newest; a reader
  // who moves up among them stays with the same message while the older ones are drawn above.
  await click(page, 'wa-button.session-row[data-session="L1-s1|L1"]');
  await page.waitForFunction(() => document.querySelector('#inbox').getAttribute('data-session-key') === 'L1-s1|L1');
  await waitIdle(page);
  await page.evaluate(() => {
    new MutationObserver((records, observer) => {
      const list = document.getElementById('desk-messages');
      const ids = list ? [...list.querySelectorAll('[data-message-id]')].map((e) => e.getAttribute('data-message-id')) : [];
      if (!ids.includes('m1999')) return;
      observer.disconnect();
      window.firstDrawn = ids;
      // The reader moves up once the first messages are drawn.
      requestAnimationFrame(() => {
        list.scrollTop = list.scrollHeight - list.clientHeight - 400;
        list.dispatchEvent(new Event('scroll'));
        const top = list.getBoundingClientRect().top;
        const first = [...list.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().bottom > top);
        window.anchor = { id: first.getAttribute('data-message-id'), at: first.getBoundingClientRect().top - top };
        window.anchoredWith = list.querySelectorAll('[data-message-id]').length;
      });
    }).observe(document.getElementById('desk-pane'), { childList: true, subtree: true });
  });
  await click(page, 'wa-button.session-row[data-session="L1-s0|L1"]');
  await allDrawn();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const first = await page.evaluate(() => window.firstDrawn);
  assert.ok(first.length < 100 && !first.includes('m0'), `first drawn: ${first.length}`);
  assert.ok(await page.evaluate(() => window.anchoredWith < 1000), 'older messages came in after the reader moved');
  const kept = await page.evaluate(() => {
    const list = document.getElementById('desk-messages');
    const el = list.querySelector(`[data-message-id="${window.anchor.id}"]`);
    return { before: window.anchor.at, after: el.getBoundingClientRect().top - list.getBoundingClientRect().top };
  });
  assert.ok(Math.abs(kept.after - kept.before) <= 1, `${kept.after} against ${kept.before}`);
  // Reading on upwards: messages first drawn as the view reaches them never move what is read.
  const drift = await page.evaluate(async () => {
    const list = document.getElementById('desk-messages');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const at = (el) => el.getBoundingClientRect().top - list.getBoundingClientRect().top;
    const moved = [];
    for (let i = 0; i < 12; i += 1) {
      const top = list.getBoundingClientRect().top;
      const el = [...list.querySelectorAll('[data-message-id]')].find((e) => e.getBoundingClientRect().bottom > top + 5);
      const before = at(el);
      list.scrollTop -= 700;
      await frame();
      await frame();
      moved.push(Math.round(at(el) - before - 700));
    }
    return moved;
  });
  assert.ok(drift.every((d) => Math.abs(d) <= 1), drift.join(' '));
});

// ---- a send left unsettled --------------------------------------------------------------------

test('a send the outbox holds as unsettled holds its text after a restart and in a second window', async () => {
  const snap = liveWorkspace();
  const s = snap.sessions[0];
  const requestId = '6f1c2a4e-8b3d-4c5a-9e7f-0a1b2c3d4e5f';
  snap.drafts = [{ id: s.id, accountId: 'L1', sessionId: s.id, text: '明天发货可以吗' }];
  // As the core lists them: the outbox entries as stored. A picture send of the same chat holds
  // no text.
  snap.unsettledSends = [
    { id: requestId, accountId: 'L1', sessionId: s.id, text: '明天发货可以吗', status: 'unknown', time: T0 },
    {
      id: 'ffffffff-8b3d-4c5a-9e7f-0a1b2c3d4e5f', accountId: 'L1', sessionId: s.id, text: '[图片]', status: 'submitted', time: T0,
      image: { url: 'https://img.alicdn.com/a.png', width: 1, height: 1, type: 0 },
    },
  ];
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  const send = 'wa-button[data-action="send-live"]';
  const held = async (p) => ({
    editor: await p.$eval('#message-input', (e) => e.value),
    button: await text(p, send),
    disabled: await p.$eval(send, (e) => e.disabled),
    feedback: await text(p, '#desk-feedback'),
  });
  const holding = {
    editor: '明天发货可以吗', button: '结果待确认', disabled: true,
    feedback: '这条消息已尝试发送，请先同步或到官方聊天核对结果，避免重复发送已核对，重新发送',
  };
  assert.deepEqual(await held(page), holding);
  await page.locator('#message-input textarea').focus();
  await page.keyboard.press('Enter');
  await settle(100);
  assert.deepEqual(calls(ctx.windows, 'send_text'), [], 'Enter sends nothing');

  // The same in a window of that conversation.
  ctx.windows.answer('window_context', (payload, call) => (call.label === 'chat-1' ? { accountId: 'L1', sessionId: s.id } : null));
  const second = await ctx.windows.open('chat-1');
  await second.waitForSelector('#message-input');
  await second.waitForFunction((sel) => document.querySelector(sel)?.textContent.includes('结果待确认'), send);
  assert.deepEqual(await held(second), holding);

  // One changed character lets the changed text go; changed back, it is held again.
  await typeInEditor(page, '明天发货可以吗？');
  await page.waitForFunction((sel) => document.querySelector(sel).disabled === false, send);
  assert.equal(await text(page, '#desk-feedback'), '');
  await typeInEditor(page, '明天发货可以吗');
  await page.waitForFunction((sel) => document.querySelector(sel).disabled === true, send);

  // "已核对，重新发送" sends it under a new request id. The core's confirmed send settles the chat's
  // unsettled entries of that text it replaced (a picture's stays), so the snapshots after it no
  // longer list them: the same text typed again is sendable, in this window and the other.
  ctx.windows.answer('send_text', (payload) => {
    box.snap = {
      ...box.snap,
      unsettledSends: box.snap.unsettledSends.filter((e) => e.image || e.sessionId !== payload.sessionId || e.text !== payload.text),
    };
    return {};
  });
  await click(page, 'wa-button[data-action="retry-send"]');
  await waitToast(page, '已发送');
  const sent = calls(ctx.windows, 'send_text')[0].payload;
  assert.equal(sent.text, '明天发货可以吗');
  assert.notEqual(sent.requestId, requestId);
  assert.equal(box.snap.unsettledSends.length, 1);
  await typeInEditor(page, '明天发货可以吗');
  await page.waitForFunction((sel) => document.querySelector(sel).disabled === false, send);
  assert.equal(await text(page, '#desk-feedback'), '');
  await second.evaluate(async () => (await import('/app/frame.js')).reload());
  await second.waitForFunction((sel) => document.querySelector(sel).disabled === false, send);
  assert.equal(await text(second, '#desk-feedback'), '');
});

// ---- side panel -------------------------------------------------------------------------------

test('side panel: rail toggles, rule matches by priority, handled flag sends pinned false', async () => {
  const snap = demoWorkspace(2);
  const s = snap.sessions[0];
  snap.messages = [msg('m1', s, 1, { mine: false, text: '什么时候发货' })];
  snap.rules = [10, 80, 80, 50].map((priority, i) => ({ id: `r${i}`, accountId: 'D1', name: `规则${i}`, keywords: ['发货'], reply: `回复${i}`, enabled: true, priority }));
  snap.rules.push({ id: 'off', accountId: 'D1', name: '停用', keywords: ['发货'], reply: 'x', enabled: false });
  const { page } = await openDesk(snap, { mode: 'demo' });
  await click(page, 'wa-button[data-desk-launch="orders"]');
  await page.waitForFunction(() => !document.getElementById('desk-panel').hidden);
  await click(page, 'wa-button[data-desk-launch="orders"]');
  await page.waitForFunction(() => document.getElementById('desk-panel').hidden);
  await click(page, 'wa-button[data-action="desk-match"]');
  await waitToast(page, '匹配到 4 条回复，请选择插入');
  const buttons = await page.$$eval('.match-banner wa-button', (b) => b.map((e) => e.textContent.trim()));
  assert.deepEqual(buttons, ['规则1', '规则2', '规则3']);
  assert.ok(!(await text(page, '#desk-panel')).includes('停用'));
  ctx.windows.answer('session_meta_save', {});
  await click(page, 'wa-button[data-desk-tab="customer"]');
  assert.ok((await text(page, '#desk-panel')).includes('按店铺和联系人隔离；真实店铺的客户资料会随云备份上传。'));
  await click(page, 'wa-button[data-action="desk-done"]');
  await waitToast(page, '处理状态已保存');
  assert.deepEqual(calls(ctx.windows, 'session_meta_save')[0].payload, { accountId: 'D1', sessionId: 'd0', pinned: false, done: true });
});

test('a long quick reply offered after "/" shows its name and is cut at its end', async () => {
  const snap = demoWorkspace(2);
  snap.quickReplies = [{ id: 'q1', accountId: 'D1', name: '押金说明', text: '押金按设备价格收取，'.repeat(30), group: '', shortcut: 'yj' }];
  const { page } = await openDesk(snap, { mode: 'demo' });
  await page.locator('#message-input textarea').focus();
  await page.keyboard.insertText('/');
  await page.waitForSelector('#desk-extras .suggestion');
  const box = await page.evaluate(() => {
    const row = document.querySelector('#desk-extras .suggestion').getBoundingClientRect();
    const name = document.querySelector('#desk-extras .suggest-name').getBoundingClientRect();
    const text = document.querySelector('#desk-extras .suggest-text');
    return { nameInside: name.left >= row.left && name.right <= row.right, textCut: text.scrollWidth > text.clientWidth };
  });
  assert.deepEqual(box, { nameInside: true, textCut: true });
});

test('the staff walk finds entries two levels deep and stops at its depth bound', async () => {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  const got = await page.evaluate(async () => {
    const { staffEntries } = await import('/chat/desk.js');
    let deep = { nick: 'bottom' };
    for (let i = 0; i < 5000; i += 1) deep = { next: [deep] };
    return {
      nested: staffEntries({ a: { b: [{ nick: '甲' }, { userNick: '乙' }] }, c: [[{ customName: '丙' }]] }).length,
      deep: staffEntries(deep).length,
    };
  });
  assert.deepEqual(got, { nested: 3, deep: 0 });
});

// ---- detached windows -------------------------------------------------------------------------

test('tearing a shop tab: 20 px switches the shop, 30 px opens its window', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  ctx.windows.answer('window_open', { ok: true });
  const drag = async (selector, dy) => {
    const box = await page.locator(selector).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + dy / 2);
    await page.mouse.move(x, y + dy);
    await page.mouse.up();
  };
  await drag('wa-button[data-chat-account="L2"]', 20);
  await page.waitForFunction(() => document.querySelector('wa-button[data-chat-account="L2"]').classList.contains('selected'));
  assert.equal(calls(ctx.windows, 'window_open').length, 0);
  await waitIdle(page);
  await drag('wa-button[data-chat-account="L3"]', 30);
  await waitToast(page, '账号已独立打开');
  assert.equal(calls(ctx.windows, 'window_open')[0].payload.accountId, 'L3');
  assert.equal(calls(ctx.windows, 'window_open')[0].payload.sessionId, '');
  await settle(100);
  assert.ok(!(await page.$eval('wa-button[data-chat-account="L3"]', (e) => e.classList.contains('selected'))));
});

test('a detached conversation stores its emptied draft after 400 ms and a failing close keeps the window', async () => {
  const snap = liveWorkspace();
  snapshotBox(snap);
  marketplaceAnswers();
  ctx.windows.answer('window_context', { accountId: 'L1', sessionId: 'L1-s0' });
  ctx.windows.answer('draft_store', {});
  ctx.windows.answer('app_auth_status', signedIn());
  answerQuietly(ctx.windows);
  const page = await ctx.windows.open('chat-1');
  await page.waitForSelector('#inbox');
  assert.ok(await page.evaluate(() => document.body.classList.contains('single-chat')));
  await waitIdle(page);
  await typeInEditor(page, '草稿');
  await typeInEditor(page, '');
  await settle(150);
  assert.equal(calls(ctx.windows, 'draft_store').length, 0);
  await settle(400);
  assert.deepEqual(calls(ctx.windows, 'draft_store').map((c) => c.payload), [{ accountId: 'L1', sessionId: 'L1-s0', text: '' }]);
  ctx.windows.fail('draft_store', '数据库忙');
  const closed = await ctx.windows.requestClose('chat-1');
  assert.equal(closed, false);
  await waitToast(page, '草稿保存失败，窗口已保留：数据库忙');
  assert.equal(calls(ctx.windows, 'window_close').length, 0);
});

test('a returned conversation is selected in the main window with its stored draft, whatever it showed', async () => {
  const snap = liveWorkspace();
  snap.accounts.push(shop('D1', '演示店', 'demo'));
  snap.sessions.push(conv('d0', 'D1', 9));
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  await typeInEditor(page, '主窗口里没发的');
  await click(page, 'wa-button[data-chat-account="L2"]');
  await waitIdle(page);
  box.snap = { ...box.snap, drafts: [{ id: 'L1-s0', accountId: 'L1', sessionId: 'L1-s0', text: '独立窗口写的' }] };
  await ctx.windows.emit('chat-return', { accountId: 'L1', sessionId: 'L1-s0' }, { to: 'main' });
  await page.waitForFunction(() => document.querySelector('#inbox')?.getAttribute('data-session-key') === 'L1-s0|L1');
  await page.waitForFunction(() => document.getElementById('message-input').value === '独立窗口写的');
  assert.ok(await page.$eval('wa-button[data-chat-account="L1"]', (e) => e.classList.contains('selected')));

  await ctx.windows.emit('chat-return', { accountId: 'D1', sessionId: 'd0' }, { to: 'main' });
  await page.waitForFunction(() => document.querySelector('#inbox')?.getAttribute('data-session-key') === 'd0|D1');
  assert.equal(await text(page, '#desk-chip .sync-chip'), '演示');
});

test('a chat handed back by its window never shows or sends the text deleted there, while the snapshot is read', async () => {
  const snap = liveWorkspace();
  // A draft stored earlier; the window took it along with what was typed here and deleted both.
  snap.drafts = [{ id: 'L1-s0', accountId: 'L1', sessionId: 'L1-s0', text: '旧草稿' }];
  const { page, box } = await openDesk(snap);
  await waitIdle(page);
  await typeInEditor(page, '要删掉的话');
  ctx.windows.answer('send_text', {});
  ctx.windows.answer('draft_save', {});
  box.snap = { ...box.snap, drafts: [] };
  const held = ctx.windows.hold('snapshot');
  await ctx.windows.emit('chat-return', { accountId: 'L1', sessionId: 'L1-s0' }, { to: 'main' });
  await held.called;
  await page.waitForFunction(() => document.getElementById('message-input').value === '');
  await page.locator('#message-input textarea').focus();
  await page.keyboard.press('Enter');
  await click(page, 'wa-button[data-action="save-draft"]');
  await waitToast(page, '先写一条回复吧');
  held.release();
  await page.waitForFunction(() => document.querySelector('#inbox')?.getAttribute('data-session-key') === 'L1-s0|L1');
  await settle(100);
  assert.equal(await page.$eval('#message-input', (e) => e.value), '');
  assert.deepEqual(calls(ctx.windows, 'send_text'), [], 'nothing was sent');
  assert.deepEqual(calls(ctx.windows, 'draft_save'), [], 'nothing was saved');
});

test('a conversation opened in its own window takes the unsent text along', async () => {
  const { page } = await openDesk(liveWorkspace());
  await waitIdle(page);
  ctx.windows.answer('window_open', { ok: true });
  await typeInEditor(page, '还没发');
  await click(page, 'wa-button[data-action="window-chat"]');
  await waitToast(page, '会话已独立打开');
  assert.deepEqual(calls(ctx.windows, 'window_open')[0].payload, { accountId: 'L1', sessionId: 'L1-s0', draft: '还没发' });
});

test('a whole-shop window of a demo shop lists that shop\'s conversations', async () => {
  const snap = demoWorkspace(3);
  snapshotBox(snap);
  marketplaceAnswers();
  ctx.windows.answer('window_context', { accountId: 'D1', sessionId: '' });
  const page = await openApp(ctx.windows, { label: 'chat-2', status: signedIn() });
  await page.waitForSelector(ROWS);
  assert.equal(await rowCount(page), 3);
  assert.ok(await page.$('wa-button[data-action="window-return"]'));
  assert.equal(await page.$('wa-button[data-chat-account="all"]'), null);
  assert.deepEqual(syncCalls(), [], 'a demo shop never reaches the marketplace');
});

test('the desk of a whole-shop window only ever names its own shop, under the guard the router applies', async () => {
  const steps = Object.fromEntries(loadScenario('chat-window').map((step) => [step.label, step]));
  assert.equal(steps['other-shop'].error, '独立窗口只能操作当前账号');
  assert.deepEqual(steps.context.answer, { accountId: 'demo-studio', sessionId: '' });
  const own = 'demo-studio';
  // The router hands a detached window its own shop's records only.
  const snap = Object.fromEntries(Object.entries(recordedSnapshot()).map(([kind, value]) => [kind, Array.isArray(value)
    ? value.filter((r) => !r || typeof r !== 'object' || (kind === 'accounts' ? r.id === own : r.accountId === undefined || r.accountId === own))
    : value]));
  const guarded = [];
  // Every request the window makes passes the router's rule: its own shop, or the guard's text.
  const guard = (answer) => (payload) => {
    if (payload && payload.accountId !== undefined && payload.accountId !== own) {
      guarded.push(payload);
      throw steps['other-shop'].error;
    }
    return answer;
  };
  ctx.windows.answer('window_context', steps.context.answer);
  ctx.windows.answer('snapshot', snap);
  for (const action of ['read_local', 'demo_send', 'draft_save', 'session_meta_save', 'chat_settings_save', 'draft_store']) {
    ctx.windows.answer(action, guard(action === 'read_local' ? steps['own-shop'].answer : {}));
  }
  const page = await openApp(ctx.windows, { label: 'chat-studio', status: signedIn() });
  await page.waitForSelector(ROWS);
  const keys = await page.$$eval(ROWS, (rows) => rows.map((r) => r.getAttribute('data-session')));
  assert.ok(keys.length > 0 && keys.every((k) => k.endsWith(`|${own}`)), 'only the window\'s shop is listed');
  await click(page, `wa-button.session-row[data-session="${keys[0]}"]`);
  await typeInEditor(page, '你好');
  await click(page, 'wa-button[data-action="save-draft"]');
  await waitToast(page, '草稿已保存');
  await typeInEditor(page, '在的');
  await click(page, 'wa-button[data-action="send-demo"]');
  await waitToast(page, '演示消息已保存到本机');
  await click(page, 'wa-button[data-desk-launch="customer"]');
  await click(page, 'wa-button[data-action="desk-done"]');
  await waitToast(page, '处理状态已保存');
  assert.deepEqual(guarded, []);
  assert.ok(calls(ctx.windows, 'read_local').length > 0);
});

// ---- hostile sweep ----------------------------------------------------------------------------

test('hostile records stay text in the list, pane, panel, history dialog and the feedback line', async () => {
  const snap = liveWorkspace();
  snap.customers = [{ id: 'b0', accountId: 'L1', name: '客户', note: '备注', tags: '标签' }];
  snap.orders = [{ id: 'o1', accountId: 'L1', sessionId: 'L1-s0', status: '待发货', title: '相机' }];
  snap.quickReplies = [{ id: 'q1', accountId: 'L1', name: '问候', text: '你好', group: '售前' }];
  snap.staff = [{ id: 'L1', accountId: 'L1', data: { list: [{ nick: '客服' }] } }];
  const planted = hostile(snap);
  // Kept as the core stores it, so that the conversations can be answered.
  planted.sessions = planted.sessions.map((s) => ({ ...s, source: 'im' }));
  const { page } = await openDesk(planted);
  await waitIdle(page);
  await assertHostileSafe(page, { root: '#app' });
  await click(page, 'wa-button[data-desk-launch="quick"]');
  for (const tab of ['quick', 'orders', 'customer', 'staff', 'items']) {
    await click(page, `wa-button[data-desk-tab="${tab}"]`);
    await assertHostileSafe(page, { root: '#desk-panel', shown: tab !== 'items' });
  }
  await click(page, 'wa-button[data-action="desk-toggle"]');
  await page.waitForFunction(() => document.getElementById('desk-panel').hidden);
  await click(page, 'wa-button[data-action="desk-history"]');
  await page.waitForSelector('#modal wa-dialog', { state: 'attached' });
  await assertHostileSafe(page, { root: '#modal' });
  await click(page, 'wa-button[data-action="close-modal"]');
  ctx.windows.fail('send_text', `发送失败：${HOSTILE}`);
  await typeInEditor(page, 'x');
  await click(page, 'wa-button[data-action="send-live"]');
  await page.waitForFunction(() => document.querySelector('#desk-feedback').textContent.startsWith('发送失败：'));
  await assertHostileSafe(page, { root: '#desk-feedback' });
  assert.ok(await toastText(page));
});
