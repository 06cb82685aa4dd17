// The snapshot a window holds, in Chromium against a workspace that changes: a reload after a
// change asks only for what changed, keeps the records it did not name, and every page draws what
// a window that read the whole workspace draws; an older answer that arrives after a newer one is
// not drawn; a reload that changes nothing a region of the window shows leaves that region as it
// is; a conversation opened in the chat desk shows read until the core's record for it changes.
// Answers reach the page frozen, so a page that changed a record would fail here.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, click, frameModules, openApp, pageTests, recordedSnapshot, settle, signedIn, text,
} from '../harness/app.mjs';
import { ChangingWorkspace, random, RECORD_KINDS } from '../fixtures/changing-workspace.mjs';

const ctx = pageTests();

function changing() {
  const workspace = new ChangingWorkspace(recordedSnapshot());
  ctx.windows.frozenAnswers = true;
  ctx.windows.answer('snapshot', (payload) => workspace.answer(payload));
  return workspace;
}

async function openDemo(label) {
  const page = await openApp(ctx.windows, { label, status: signedIn() });
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  await frameModules(page);
  return page;
}

// The page's view as drawn, without the banner strip (it turns on a timer of its own).
async function drawn(page, id) {
  // Clicked in the page: the navigation's tooltip may stand over the next entry.
  await page.evaluate((p) => document.querySelector(`.nav-item[data-page="${p}"]`).click(), id);
  await page.waitForSelector(`.nav-item.active[data-page="${id}"]`);
  return page.evaluate(() => {
    const view = document.querySelector('#view').cloneNode(true);
    for (const slot of view.querySelectorAll('[data-marketing-slot]')) slot.remove();
    return view.innerHTML;
  });
}

const pendingOrders = (page) => text(page, '.todo-row[data-page="orders"] .todo-count');

test('a reload after a change keeps what did not change and draws what a whole read draws', async () => {
  const workspace = changing();
  const page = await openDemo('main');
  await page.evaluate(() => {
    window.before = window.frame.data;
  });
  const first = (kind) => workspace.records(kind)[0][1].body;
  const named = [];
  const put = (kind, record) => {
    workspace.put(kind, record);
    named.push([kind, record.accountId, record.id]);
  };
  const order = first('orders');
  put('orders', { ...order, status: '待发货', amountFen: 123456 });
  put('orders', { ...order, id: 'new-order', status: '待发货', updatedAt: Date.now() });
  const item = first('items');
  put('items', { ...item, title: '改过名的相机' });
  workspace.remove('items', workspace.records('items').at(-1)[1].body);
  const session = first('sessions');
  put('sessions', { ...session, unread: 7 });
  const booking = first('rentals');
  put('rentals', { ...booking, status: 'returned' });
  workspace.logs = [{ id: 999, accountId: '', action: '测试', status: 'success', detail: '', time: Date.now() }, ...workspace.logs];

  const asked = calls(ctx.windows, 'snapshot').length;
  await ctx.windows.emit('workspace-changed', { source: 'chat-elsewhere' });
  await page.waitForFunction(() => window.frame.data !== window.before);
  const questions = calls(ctx.windows, 'snapshot').slice(asked).map((c) => c.payload);
  assert.deepEqual(questions.map((q) => Object.keys(q)), [['since']], 'one question, for the changes');

  const kept = await page.evaluate(([kinds, changed]) => {
    const { before, frame } = window;
    const out = { sameArrays: [], newArrays: [], lost: [], frozen: Object.isFrozen(frame.data.orders[0]) };
    const isNamed = (kind, r) => changed.some(([k, a, id]) => k === kind && a === r.accountId && id === r.id);
    for (const kind of kinds) {
      if (frame.data[kind] === before[kind]) {
        out.sameArrays.push(kind);
        continue;
      }
      out.newArrays.push(kind);
      const earlier = new Set(before[kind]);
      for (const r of frame.data[kind]) if (!isNamed(kind, r) && !earlier.has(r)) out.lost.push(`${kind} ${r.id}`);
    }
    return out;
  }, [RECORD_KINDS, named]);
  assert.deepEqual(kept.newArrays.sort(), ['items', 'orders', 'rentals', 'sessions']);
  assert.deepEqual(kept.lost, [], 'records the change did not name keep their objects');
  assert.ok(kept.frozen, 'the page got frozen records');

  // Every page as a window that read the whole workspace draws it.
  const fresh = await openDemo('fresh');
  for (const id of ['home', 'orders', 'items', 'rental']) {
    assert.equal(await drawn(page, id), await drawn(fresh, id), id);
  }
  await drawn(page, 'home');
  assert.equal(await pendingOrders(page), String(workspace.snapshot().orders.filter((o) => o.status === '待发货' && o.accountId.startsWith('demo')).length));

  // The chat desk: choosing an unread conversation marks it read in this window, its record
  // untouched; the core stores it read, and new messages make it unread again.
  const storedSession = (accountId, id) => workspace.snapshot().sessions.find((s) => s.accountId === accountId && s.id === id);
  ctx.windows.answer('read_local', ({ accountId, sessionId }) => {
    const read = { ...storedSession(accountId, sessionId), unread: 0 };
    workspace.put('sessions', read);
    return read;
  });
  await drawn(page, 'chat');
  const { key, unread } = await page.$eval('#desk-sessions .session-row:not(.selected) .row-unread', (e) => ({
    key: e.closest('.session-row').getAttribute('data-session'), unread: Number(e.textContent),
  }));
  const row = `#desk-sessions [data-session="${key}"]`;
  const navCount = () => page.$eval('.nav-item[data-page="chat"]', (e) => Number(e.querySelector('.nav-count')?.textContent || 0));
  const rowCount = () => page.$eval(row, (e) => Number(e.querySelector('.row-unread')?.textContent || 0));
  const before = await navCount();
  await click(page, `wa-button.session-row[data-session="${key}"]`);
  await page.waitForSelector(`${row}.selected`);
  await page.waitForFunction((r) => !document.querySelector(`${r} .row-unread`), row);
  assert.equal(await navCount(), before - unread);
  await click(page, 'wa-button[data-trade-filter="未读"]');
  await page.waitForFunction((r) => document.querySelector('#desk-filters [aria-pressed="true"]')?.textContent === '未读'
    && !document.querySelector(r), row);
  await click(page, 'wa-button[data-trade-filter="全部"]');
  await page.waitForSelector(row);
  const reloadAfter = async () => {
    await page.evaluate(() => {
      window.held = window.frame.data;
    });
    await ctx.windows.emit('workspace-changed', { source: 'chat-elsewhere' });
    await page.waitForFunction(() => window.frame.data !== window.held);
  };
  await reloadAfter();
  assert.equal(await rowCount(), 0, 'stored read');
  const cut = key.lastIndexOf('|');
  workspace.put('sessions', { ...storedSession(key.slice(cut + 1), key.slice(0, cut)), unread: 2 });
  await reloadAfter();
  await page.waitForFunction((r) => document.querySelector(`${r} .row-unread`)?.textContent === '2', row);
  assert.equal(await navCount(), before - unread + 2);
});

// What a window shows of a page that the snapshot's changes move: the home page's view, the orders
// page's tabs and rows, and on the chat desk the rows (without their relative times), the shop
// chips, the list's heading, the navigation's count and the selected conversation's messages.
async function shown(page, id) {
  return page.evaluate(async (p) => {
    const folded = (selector) => {
      const el = document.querySelector(selector);
      if (!el) return null;
      const copy = el.cloneNode(true);
      for (const t of copy.querySelectorAll('.row-time, [data-marketing-slot]')) t.remove();
      return copy.innerHTML;
    };
    const nav = document.querySelector('.nav-item[data-page="chat"] .nav-count')?.textContent || '0';
    if (p !== 'chat') return { nav, view: folded('#view') };
    const desk = await import('/chat/desk.js');
    const selected = desk.selectedSession();
    return {
      nav, rows: folded('#desk-sessions'), chips: folded('#desk-chips'), title: folded('#desk-list-title'),
      messages: selected ? desk.messagesOf(selected).map((m) => m.id) : [],
    };
  }, id);
}

test('over random changes a patched window draws what a window that reads whole draws', async () => {
  const workspace = changing();
  const patched = await openDemo('main');
  const whole = await openDemo('whole');
  const next = random(7);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const at = 1_700_000_000_000;
  // A stored record of a kind, or none.
  const any = (kind) => {
    const rows = workspace.records(kind);
    return rows.length > 0 ? pick(rows)[1].body : null;
  };
  const steps = [
    () => {
      const s = any('sessions');
      if (!s) return;
      workspace.put('messages', { accountId: s.accountId, id: `m-${workspace.number}`, sessionId: s.id, text: `新消息 ${workspace.number}`, mine: false, time: at + workspace.number });
      workspace.put('sessions', { ...s, lastText: `新消息 ${workspace.number}`, unread: Number(s.unread || 0) + 1, time: at + workspace.number });
    },
    () => {
      const o = any('orders');
      if (o) workspace.put('orders', { ...o, status: pick(['待发货', '已发货', '交易成功', '交易关闭']), updatedAt: at + workspace.number });
    },
    () => {
      const o = any('orders');
      if (o) workspace.put('orders', { ...o, id: `new-${workspace.number}`, status: '待发货', amountFen: 4200, updatedAt: at + workspace.number });
    },
    () => {
      const s = any('sessions');
      if (s) workspace.put('sessionMeta', { accountId: s.accountId, id: s.id, pinned: next() < 0.5, done: next() < 0.5 });
    },
    ...['orders', 'sessions', 'messages'].map((kind) => () => {
      const r = any(kind);
      if (r) workspace.remove(kind, r);
    }),
    () => {
      const shop = any('accounts');
      workspace.logs = [{ id: workspace.number, accountId: shop.id, action: '测试', status: 'success', detail: `第 ${workspace.number} 步`, time: at }, ...workspace.logs].slice(0, 100);
    },
  ];
  for (const [round, id] of ['home', 'orders', 'chat', 'logs', 'home', 'chat', 'orders', 'logs', 'chat', 'home', 'chat'].entries()) {
    await drawn(patched, id);
    await drawn(whole, id);
    for (let i = 0; i < 3; i += 1) pick(steps)();
    await patched.evaluate(() => window.frame.reload());
    await whole.evaluate(() => {
      window.frame.forgetSnapshot();
      return window.frame.reload();
    });
    assert.deepEqual(await shown(patched, id), await shown(whole, id), `round ${round}: ${id}`);
  }
  const questions = calls(ctx.windows, 'snapshot').map((c) => c.payload);
  assert.ok(questions.filter((q) => q.since).length >= 9, 'the patched window asked for the changes');
});

test('an older answer that arrives after a newer one is not drawn', async () => {
  const workspace = changing();
  const page = await openDemo('main');
  const since = { since: workspace.revision };
  const pending = Number(await pendingOrders(page));
  const order = workspace.records('orders')[0][1].body;
  workspace.put('orders', { ...order, id: 'late-1', status: '待发货' });
  const older = workspace.answer(since);
  workspace.put('orders', { ...order, id: 'late-2', status: '待发货' });
  // The first answer made goes to the reload asked last.
  let made = 0;
  ctx.windows.answer('snapshot', (payload) => (made++ === 0 ? workspace.answer(payload) : older));
  const hold = ctx.windows.hold('snapshot');
  await page.evaluate(() => {
    window.slow = window.frame.reload();
  });
  await hold.called;
  await page.evaluate(() => window.frame.reload());
  assert.equal(await pendingOrders(page), String(pending + 2));
  const newer = await page.evaluate(() => {
    window.newer = window.frame.data;
    return window.frame.data.orders.length;
  });
  hold.release();
  await page.evaluate(() => window.slow);
  await settle(50);
  assert.equal(await pendingOrders(page), String(pending + 2));
  assert.equal(await page.evaluate(() => window.frame.data === window.newer), true);
  assert.deepEqual(calls(ctx.windows, 'snapshot').slice(-2).map((c) => c.payload), [since, since]);
  assert.ok(newer > 0);
});

test('a changes answer whose counts disagree with what the window holds makes it read the whole workspace', async () => {
  const workspace = changing();
  const page = await openDemo('main');
  const pending = Number(await pendingOrders(page));
  const order = workspace.records('orders')[0][1].body;
  workspace.sneak('orders', { ...order, id: 'missed-by-the-numbers', status: '待发货' });
  const asked = calls(ctx.windows, 'snapshot').length;
  await ctx.windows.emit('workspace-changed', { source: 'elsewhere' });
  await page.waitForFunction((n) => document.querySelector('.todo-row[data-page="orders"] .todo-count')?.textContent === n,
    String(pending + 1));
  const since = { since: workspace.revision };
  assert.deepEqual(calls(ctx.windows, 'snapshot').slice(asked).map((c) => c.payload), [since, {}]);
  // What the window holds now is the whole workspace, and changes count from it again.
  workspace.put('orders', { ...order, id: 'after', status: '待发货' });
  await ctx.windows.emit('workspace-changed', { source: 'elsewhere' });
  await page.waitForFunction((n) => document.querySelector('.todo-row[data-page="orders"] .todo-count')?.textContent === n,
    String(pending + 2));
  assert.deepEqual(calls(ctx.windows, 'snapshot').slice(asked + 2).map((c) => c.payload), [since]);
});

test('a reload redraws only the regions of the window whose content changed', async () => {
  const workspace = changing();
  const page = await openDemo('main');
  const watch = () => page.evaluate(() => {
    window.kept = {
      sidebar: document.querySelector('#app .sidebar'),
      figures: document.querySelector('#app .stat-grid'),
      body: document.querySelector('#app .home-body'),
    };
    window.changed = [];
    window.watcher?.disconnect();
    window.watcher = new MutationObserver((records) => {
      for (const r of records) {
        // The banner strip turns on a timer of its own.
        if (!(r.target instanceof Element && r.target.closest('[data-marketing-slot]'))) window.changed.push(r.target.className || r.target.id);
      }
    });
    window.watcher.observe(document.querySelector('#app'), { childList: true, subtree: true, attributes: true, characterData: true });
  });
  const reloadAfter = async () => {
    const asked = calls(ctx.windows, 'snapshot').length;
    await ctx.windows.emit('workspace-changed', { source: 'chat-elsewhere' });
    for (let i = 0; i < 100 && calls(ctx.windows, 'snapshot').length === asked; i += 1) await settle(20);
    await settle(200);
  };
  // Messages are not shown on the home page: nothing of it is drawn again.
  await watch();
  const message = workspace.records('messages')[0][1].body;
  workspace.put('messages', { ...message, id: 'another', text: '主页上看不到的消息' });
  await reloadAfter();
  assert.deepEqual(await page.evaluate(() => window.changed), []);
  // A new order waiting to ship: the figures and the body change, the sidebar stays.
  const pending = Number(await pendingOrders(page));
  const order = workspace.records('orders')[0][1].body;
  workspace.put('orders', { ...order, id: 'to-ship', status: '待发货', updatedAt: Date.now() });
  await reloadAfter();
  assert.equal(await pendingOrders(page), String(pending + 1));
  assert.deepEqual(await page.evaluate(() => ({
    sidebar: document.querySelector('#app .sidebar') === window.kept.sidebar,
    figures: document.querySelector('#app .stat-grid') === window.kept.figures,
    body: document.querySelector('#app .home-body') === window.kept.body,
  })), { sidebar: true, figures: false, body: false });
});
