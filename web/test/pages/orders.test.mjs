// The orders and items pages, the order query and detail dialogs, and the confirmed marketplace
// operations (polish, remind, delay), in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, chooseShop, click, dialogTitle, emptySnapshot, openApp, pageTests, recordedSnapshot, settle, signedIn, text,
  waitToast,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile, HOSTILE } from '../harness/hostile.mjs';
import { loadScenario } from '../harness/recorded.mjs';

const ctx = pageTests();

const recorded = () => Object.fromEntries(loadScenario('orders-rules').map((s) => [s.label, s]));

const STATUSES = ['待付款', '待发货', '已发货', '交易成功', '交易关闭'];
const BASE = Date.UTC(2026, 2, 1);

// Two live shops and a demo one; `n` orders spread over the live shops, the newest last, and 60
// of the demo shop.
function liveWorkspace(n = 120) {
  return {
    ...emptySnapshot(),
    accounts: [
      { id: 'live-1001', mode: 'live', name: '数码小店', status: 'online', updatedAt: BASE },
      { id: 'live-1002', mode: 'live', name: '相机铺子', status: 'online', updatedAt: BASE },
      { id: 'demo-x', mode: 'demo', name: '演示店', status: 'demo' },
    ],
    orders: Array.from({ length: n }, (_, i) => ({
      id: `T${String(i).padStart(3, '0')}`,
      accountId: i % 2 ? 'live-1002' : 'live-1001',
      title: i % 10 === 0 ? `富士相机 ${i}` : `镜头 ${i}`,
      buyer: `买家${i}`,
      amountFen: 1000 + i,
      status: STATUSES[i % 5],
      updatedAt: BASE + i * 60_000,
    })).concat(Array.from({ length: 60 }, (_, i) => ({ id: `D${i}`, accountId: 'demo-x', title: '演示单', status: '待发货', updatedAt: BASE }))),
    items: [
      { id: 'I1', accountId: 'live-1001', title: '富士 X100V', priceFen: 820000, category: '数码相机', status: '在售', views: 12, browse: 5, want: 2, updatedAt: BASE },
      { id: 'I2', accountId: 'live-1002', title: '', priceFen: null, category: '镜头', status: '已下架', updatedAt: 0 },
    ],
  };
}

const toastState = (page) => page.evaluate(() => ({ text: document.querySelector('#toast').textContent, error: document.querySelector('#toast').classList.contains('error') }));
const goTo = async (page, id, selector) => {
  await click(page, `wa-button.nav-item[data-page="${id}"]`);
  await page.waitForSelector(selector);
};
const orderIds = (page) => page.$$eval('.order-table tbody tr', (rows) => rows.map((r) => r.querySelector('.product-cell small').textContent));
const pager = (page) => text(page, '.list-pagination');
const typeSearch = (page, value) => page.evaluate((v) => {
  const field = document.getElementById('search');
  field.value = v;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}, value);
const openLive = (snapshot = liveWorkspace()) => openApp(ctx.windows, { status: signedIn(), snapshot });

test('orders page: tabs count without the search, rows sorted newest first, 50 a page', async () => {
  const page = await openLive();
  await goTo(page, 'orders', '.order-table');
  const tabs = () => page.$$eval('.tabs wa-button', (l) => l.map((t) => [t.getAttribute('data-status'), t.querySelector('.count').textContent, t.classList.contains('active')]));
  assert.deepEqual(await tabs(), [
    ['全部', '120', true], ['待付款', '24', false], ['待发货', '24', false], ['已发货', '24', false], ['交易成功', '24', false], ['交易关闭', '24', false],
  ]);
  assert.equal(await pager(page), '共 120 笔订单 · 当前 1–50上一页1 / 3下一页');
  const ids = await orderIds(page);
  assert.equal(ids.length, 50);
  assert.deepEqual(ids.slice(0, 3), ['T119', 'T118', 'T117']);
  assert.equal(await page.$eval('wa-button[data-action="orders-page-prev"]', (b) => b.hasAttribute('disabled')), true);
  assert.equal(await text(page, '.page-note'), '同步范围：最近 50 个会话及置顶会话关联的卖家订单，不包含全部历史订单。状态以闲鱼官方最新结果为准。');

  // The search narrows the rows, never the counts.
  await typeSearch(page, '富士');
  await page.waitForFunction(() => document.querySelectorAll('.order-table tbody tr').length === 12);
  assert.deepEqual((await tabs()).map((t) => t[1]), ['120', '24', '24', '24', '24', '24']);
  assert.equal(await pager(page), '共 12 笔订单 · 当前 1–12上一页1 / 1下一页');
  await click(page, 'wa-button.tab[data-status="待付款"]');
  await page.waitForFunction(() => document.querySelector('.tab.active').getAttribute('data-status') === '待付款');
  assert.deepEqual(await orderIds(page), ['T110', 'T100', 'T090', 'T080', 'T070', 'T060', 'T050', 'T040', 'T030', 'T020', 'T010', 'T000']);
  await typeSearch(page, '不存在的东西');
  await page.waitForSelector('#view .empty');
  assert.equal(await text(page, '#view .empty'), '没有找到订单同步最近会话关联的卖家订单，也可按订单号查询。查询一笔订单');
  assert.equal(await pager(page), '共 0 笔订单 · 当前 0–0上一页1 / 1下一页');
});

// The search against a plain filter over random steps: texts cut from an order's title, buyer or
// number in any case, texts that run across two of them (which match nothing), tabs, and reloads
// that give orders new texts; the count and the first page follow the plain filter throughout.
test('orders page: the search over random steps finds what a plain filter finds', async () => {
  let seed = 47;
  const random = () => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed / 2_147_483_648;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  const anyCase = (t) => [...t].map((c) => (random() < 0.5 ? c.toUpperCase() : c.toLowerCase())).join('');
  const cut = (t) => {
    const from = Math.floor(random() * t.length);
    return t.slice(from, from + 1 + Math.floor(random() * 4));
  };
  let snapshot = liveWorkspace(120);
  const page = await openLive(snapshot);
  await goTo(page, 'orders', '.order-table');
  let needle = '';
  let tab = '全部';
  const live = () => snapshot.orders.filter((o) => o.accountId.startsWith('live-'));
  const plain = () => {
    const n = needle.toLowerCase();
    const rows = live()
      .filter((o) => (tab === '全部' || o.status === tab) && [o.title, o.buyer, o.id].some((t) => t.toLowerCase().includes(n)))
      .sort((a, b) => b.updatedAt - a.updatedAt);
    return { total: `共 ${rows.length} 笔订单`, ids: rows.slice(0, 50).map((o) => o.id) };
  };
  for (let step = 0; step < 40; step += 1) {
    const roll = random();
    if (roll < 0.15) {
      tab = pick(['全部', ...STATUSES]);
      await click(page, `wa-button.tab[data-status="${tab}"]`);
      await page.waitForFunction((t) => document.querySelector('.tab.active').getAttribute('data-status') === t, tab);
    } else if (roll < 0.3) {
      const orders = snapshot.orders.map((o) => ({ ...o }));
      for (let k = 0; k < 3; k += 1) {
        const o = pick(orders);
        o.title = `${pick(['Nikon Z', '富士 X', 'Sony A'])}${Math.floor(random() * 10)}`;
        o.buyer = `${pick(['买家', 'Buyer '])}${Math.floor(random() * 200)}`;
        o.updatedAt += 1;
      }
      snapshot = { ...snapshot, orders };
      ctx.windows.answer('snapshot', snapshot);
      await click(page, 'wa-button[data-action="refresh"]');
      await waitToast(page, '已读取最新本地数据');
    } else {
      const o = pick(live());
      if (roll < 0.4) needle = '';
      else if (roll < 0.5) needle = `${o.title.slice(-1)}${o.buyer.slice(0, 1)}`;
      else needle = anyCase(cut(pick([o.title, o.buyer, o.id])));
      await typeSearch(page, needle);
    }
    const want = plain();
    assert.equal((await text(page, '.pagination-summary')).split(' · ')[0], want.total, `step ${step}, "${needle}" in ${tab}`);
    assert.deepEqual(await orderIds(page), want.ids, `step ${step}, "${needle}" in ${tab}`);
  }
});

test('orders page: scope changes go back to page 1; a reload keeps the page, clamped', async () => {
  const page = await openLive();
  await goTo(page, 'orders', '.order-table');
  const next = async (want) => {
    await click(page, 'wa-button[data-action="orders-page-next"]');
    await page.waitForFunction((w) => document.querySelector('.pagination-page').textContent === w, want);
  };
  const onPage = (want) => page.waitForFunction((w) => document.querySelector('.pagination-page').textContent === w, want);
  await next('2 / 3');
  await next('3 / 3');
  assert.equal(await pager(page), '共 120 笔订单 · 当前 101–120上一页3 / 3下一页');
  assert.equal(await page.$eval('wa-button[data-action="orders-page-next"]', (b) => b.hasAttribute('disabled')), true);

  // A reload after an action keeps the page; one with fewer orders settles on the last page.
  await click(page, 'wa-button[data-action="refresh"]');
  await waitToast(page, '已读取最新本地数据');
  assert.equal(await text(page, '.pagination-page'), '3 / 3');
  ctx.windows.answer('snapshot', liveWorkspace(70));
  await click(page, 'wa-button[data-action="refresh"]');
  await onPage('2 / 2');
  assert.equal(await pager(page), '共 70 笔订单 · 当前 51–70上一页2 / 2下一页');

  // Each of tab, search, shop filter and mode starts again on page 1 (300 orders: every one of
  // these views has a second page).
  ctx.windows.answer('snapshot', liveWorkspace(300));
  await click(page, 'wa-button[data-action="refresh"]');
  await onPage('2 / 6');
  const pageNumber = () => page.evaluate(() => document.querySelector('.pagination-page').textContent.split(' / ')[0]);
  const changes = [
    ['tab', () => click(page, 'wa-button.tab[data-status="交易关闭"]')],
    ['tab back', () => click(page, 'wa-button.tab[data-status="全部"]')],
    ['search', () => typeSearch(page, '镜头')],
    ['search cleared', () => typeSearch(page, '')],
    ['shop filter', () => chooseShop(page, 'live-1002')],
    ['all shops', () => chooseShop(page, 'all')],
    ['mode', () => click(page, 'wa-button[data-mode="demo"]')],
    ['mode back', () => click(page, 'wa-button[data-mode="live"]')],
  ];
  for (const [what, change] of changes) {
    if (await pageNumber() === '1') {
      await click(page, 'wa-button[data-action="orders-page-next"]');
      await page.waitForFunction(() => document.querySelector('.pagination-page').textContent.startsWith('2 /'));
    }
    await change();
    await page.waitForFunction(() => document.querySelector('.pagination-page').textContent.startsWith('1 /'));
    assert.equal(await pageNumber(), '1', what);
  }
});

test('order table: missing buyer, title and amount; the compact home table; the detail and its seller buttons', async () => {
  const snapshot = liveWorkspace(0);
  snapshot.orders = [
    { id: 'OWN', accountId: 'live-1001', title: '自己的订单', buyer: '小岛', amountFen: 820000, status: '已发货', sellerId: '1001', updatedAt: BASE + 3 },
    { id: 'OTHER', accountId: 'live-1001', title: '别人的订单', buyer: '小岛', amountFen: 100, status: '已发货', sellerId: '9999', updatedAt: BASE + 2 },
    { id: 'BARE', accountId: 'live-1002', status: '待付款', updatedAt: BASE + 1 },
  ];
  snapshot.rentalSettings = [{ id: 'live-1001', accountId: 'live-1001', enabled: true }];
  const page = await openLive(snapshot);
  // The home page's table is the compact one: four columns, no buttons.
  assert.deepEqual(await page.$$eval('.order-table.compact thead th', (l) => l.map((t) => t.textContent)), ['商品 / 订单', '买家', '金额', '状态']);
  await goTo(page, 'orders', '.order-table');
  assert.deepEqual(await page.$$eval('.order-table thead th', (l) => l.map((t) => t.textContent)), ['商品 / 订单', '买家', '金额', '状态', '店铺 / 更新时间', '操作']);
  const bare = await page.$$eval('.order-table tbody tr:last-child td', (l) => l.slice(0, 4).map((d) => d.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(bare.slice(1), ['待确认', '金额待确认', '待付款']);
  assert.ok(bare[0].includes('订单商品BARE'), bare[0]);

  const detail = async (id) => {
    await click(page, `.order-table wa-button[data-action="order-detail"][data-id="${id}"]`);
    await page.waitForSelector('#modal .detail-list');
    assert.equal(await dialogTitle(page), '订单详情');
    const got = await page.evaluate(() => ({
      pairs: [...document.querySelectorAll('#modal .detail-list > span')].map((s) => s.textContent),
      buttons: [...document.querySelectorAll('#modal .modal-footer wa-button')].map((b) => [b.getAttribute('data-action'), b.getAttribute('data-account'), b.getAttribute('data-id')]),
      rental: Boolean(document.querySelector('#modal .rental-order-summary')),
      note: document.querySelector('#modal .hint').textContent,
    }));
    await page.evaluate(() => import('/app/frame.js').then((f) => f.closeModal()));
    return got;
  };
  const own = await detail('OWN');
  assert.deepEqual(own.buttons, [['refresh-order', 'live-1001', 'OWN'], ['remind', 'live-1001', 'OWN'], ['delay', 'live-1001', 'OWN']]);
  assert.deepEqual(own.pairs.slice(0, 8), ['订单号', 'OWN', '买家', '小岛', '店铺', '数码小店', '状态', '已发货']);
  assert.equal(own.rental, true, 'the shop in rental mode shows the rental block');
  assert.equal(own.note, '操作是否可用由闲鱼实际订单状态决定。执行后请刷新订单状态。');
  assert.deepEqual((await detail('OTHER')).buttons, [['refresh-order', 'live-1001', 'OTHER']]);
  const noSeller = await detail('BARE');
  assert.deepEqual(noSeller.buttons.map((b) => b[0]), ['refresh-order', 'remind', 'delay']);
  assert.deepEqual(noSeller.pairs.slice(2, 4), ['买家', '待确认']);
  assert.equal(noSeller.rental, false, 'a shop out of rental mode has no rental block');

  // Refreshing an order asks the core again; a failure keeps the dialog.
  await click(page, '.order-table wa-button[data-action="order-detail"][data-id="OWN"]');
  ctx.windows.fail('query_order', 'AUTH: 登录已过期，请重新登录账号');
  await click(page, '#modal wa-button[data-action="refresh-order"]');
  await waitToast(page, 'AUTH: 登录已过期，请重新登录账号');
  assert.equal(await dialogTitle(page), '订单详情');
  ctx.windows.answer('query_order', {});
  await click(page, '#modal wa-button[data-action="refresh-order"]');
  await waitToast(page, '订单已更新');
  assert.equal(await dialogTitle(page), null);
  assert.deepEqual(calls(ctx.windows, 'query_order').at(-1).payload, { accountId: 'live-1001', orderId: 'OWN' });
});

test('sync and query: the toasts of sync_orders, the query dialog keeping what was typed', async () => {
  const steps = recorded();
  const page = await openLive();
  await goTo(page, 'orders', '.order-table');
  await chooseShop(page, 'live-1001');
  const cases = [
    [{ count: 0, sessions: 12, skipped: 0, notice: '最近会话接口未提供关联订单号；不代表没有订单。可按订单号查询。' }, '最近会话接口未提供关联订单号；不代表没有订单。可按订单号查询。'],
    [{ count: 3, sessions: 12, skipped: 0, notice: '' }, '已同步 3 笔订单'],
    [{ count: 2, sessions: 12, skipped: 4, notice: '' }, '已同步 2 笔订单，部分会话查询失败，请稍后重试'],
  ];
  for (const [answer, want] of cases) {
    ctx.windows.answer('sync_orders', answer);
    await click(page, 'wa-button[data-action="sync-orders"]');
    await waitToast(page, want);
  }
  assert.deepEqual(calls(ctx.windows, 'sync_orders').map((c) => c.payload.accountId), ['live-1001', 'live-1001', 'live-1001']);
  ctx.windows.fail('sync_orders', 'RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作');
  await click(page, 'wa-button[data-action="sync-orders"]');
  await waitToast(page, 'RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作');
  assert.equal((await toastState(page)).error, true);

  // The query dialog starts on the shop in scope; a refusal keeps it open with the number.
  await click(page, '.toolbar wa-button[data-action="query-order"]');
  await page.waitForSelector('#modal #order-id');
  assert.equal(await dialogTitle(page), '按订单号查询');
  assert.equal(await page.$eval('#form-account', (s) => s.value), 'live-1001');
  assert.equal(await text(page, '#modal .hint'), '查询成功后将保存到本机订单列表。');
  await page.$eval('#form-account', (s) => { s.value = 'live-1002'; });
  await page.$eval('#order-id', (e) => { e.value = '4000123'; });
  ctx.windows.fail('query_order', 'orderId 不能为空且不能超过 100 字节');
  await click(page, '#modal wa-button[data-action="submit-order"]');
  await waitToast(page, 'orderId 不能为空且不能超过 100 字节');
  assert.equal(await dialogTitle(page), '按订单号查询');
  assert.equal(await page.$eval('#order-id', (e) => e.value), '4000123');
  ctx.windows.answer('query_order', {});
  const reloads = calls(ctx.windows, 'snapshot').length;
  await click(page, '#modal wa-button[data-action="submit-order"]');
  await waitToast(page, '订单已查询并保存');
  assert.equal(await dialogTitle(page), null);
  assert.deepEqual(calls(ctx.windows, 'query_order').at(-1).payload, { accountId: 'live-1002', orderId: '4000123' });
  assert.equal(calls(ctx.windows, 'snapshot').length, reloads + 1);

  // Demo mode: the core's demo answer for a sync; a query is only a toast.
  ctx.windows.answer('snapshot', recordedSnapshot());
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button[data-action="refresh"]');
  await waitToast(page, '已读取最新本地数据');
  ctx.windows.answer('sync_orders', steps['sync-orders-demo'].answer);
  await chooseShop(page, 'demo-studio');
  await click(page, 'wa-button[data-action="sync-orders"]');
  await waitToast(page, '演示订单已就绪');
  const queries = calls(ctx.windows, 'query_order').length;
  await click(page, '.toolbar wa-button[data-action="query-order"]');
  await waitToast(page, '演示订单已在列表中；真实订单请切换到“我的账号”');
  assert.equal(await dialogTitle(page), null);
  assert.equal(calls(ctx.windows, 'query_order').length, queries);
});

test('query without a shop: the error toast and no dialog', async () => {
  const page = await openLive({ ...emptySnapshot() });
  await goTo(page, 'orders', '#view .empty');
  await click(page, '.toolbar wa-button[data-action="query-order"]');
  await waitToast(page, '请先添加账号');
  assert.deepEqual(await toastState(page), { text: '请先添加账号', error: true });
  assert.equal(await dialogTitle(page), null);
});

test('confirmed operations: demo sends nothing; polish asks for the shop, then confirms, then sends confirmed', async () => {
  const page = await openLive();
  await goTo(page, 'items', '.item-grid');
  // Two shops and "全部店铺": the chooser first.
  await click(page, 'wa-button[data-action="polish"]');
  await page.waitForSelector('#modal #form-account');
  assert.equal(await dialogTitle(page), '选择操作店铺');
  await page.$eval('#form-account', (s) => { s.value = 'live-1002'; });
  await click(page, '#modal wa-button[data-action="confirm-account"]');
  await page.waitForSelector('#modal .confirm-copy');
  assert.equal(await dialogTitle(page), '确认全店擦亮');
  assert.equal(await text(page, '#modal .confirm-copy'), '店铺：相机铺子。本次将直接调用闲鱼接口执行操作。');
  assert.equal(calls(ctx.windows, 'polish').length, 0, 'nothing is sent before the confirmation');
  ctx.windows.answer('polish', { ok: true });
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, '闲鱼已返回操作成功');
  assert.deepEqual(calls(ctx.windows, 'polish').map((c) => c.payload), [{ accountId: 'live-1002', confirmed: true }]);

  // Remind from an order's detail: its own shop, the order in the text; the core's refusal is one error toast.
  await goTo(page, 'orders', '.order-table');
  await click(page, '.order-table wa-button[data-action="order-detail"][data-id="T119"]');
  await click(page, '#modal wa-button[data-action="remind"]');
  await page.waitForSelector('#modal .confirm-copy');
  assert.equal(await dialogTitle(page), '确认提醒收货');
  assert.equal(await text(page, '#modal .confirm-copy'), '店铺：相机铺子。订单：T119。本次将直接调用闲鱼接口执行操作。');
  ctx.windows.fail('remind', '当前账号不是该订单卖家，不能执行卖家操作');
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, '当前账号不是该订单卖家，不能执行卖家操作');
  assert.equal(await dialogTitle(page), null);
  assert.deepEqual(calls(ctx.windows, 'remind').map((c) => c.payload), [{ accountId: 'live-1002', orderId: 'T119', confirmed: true }]);
  await click(page, '.order-table wa-button[data-action="order-detail"][data-id="T118"]');
  await click(page, '#modal wa-button[data-action="delay"]');
  await page.waitForSelector('#modal .confirm-copy');
  assert.equal(await dialogTitle(page), '确认延长收货时间');
  ctx.windows.answer('delay', { ok: true });
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, '闲鱼已返回操作成功');
  assert.deepEqual(calls(ctx.windows, 'delay').map((c) => c.payload), [{ accountId: 'live-1001', orderId: 'T118', confirmed: true }]);

  // Demo mode: a toast and nothing else, whichever operation.
  ctx.windows.answer('snapshot', recordedSnapshot());
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button[data-action="refresh"]');
  await waitToast(page, '已读取最新本地数据');
  const demoOrder = recordedSnapshot().orders.find((o) => o.accountId === 'demo-studio');
  await typeSearch(page, demoOrder.id);
  await page.waitForFunction(() => document.querySelectorAll('.order-table tbody tr').length === 1);
  await click(page, `.order-table wa-button[data-action="order-detail"][data-id="${demoOrder.id}"]`);
  await click(page, '#modal wa-button[data-action="refresh-order"]');
  await waitToast(page, '这是本地演示订单');
  for (const action of ['remind', 'delay']) {
    await click(page, `#modal wa-button[data-action="${action}"]`);
    await waitToast(page, '演示空间不会执行真实交易操作');
    await page.evaluate(() => { document.querySelector('#toast').textContent = ''; });
  }
  await page.evaluate(() => import('/app/frame.js').then((f) => f.closeModal()));
  await goTo(page, 'items', '.item-grid');
  await click(page, 'wa-button[data-action="polish"]');
  await waitToast(page, '演示空间不会执行真实交易操作');
  assert.equal(await dialogTitle(page), null);
  assert.equal(calls(ctx.windows, 'polish').length + calls(ctx.windows, 'remind').length + calls(ctx.windows, 'delay').length, 3);
});

test('items page: cards, count, the page field, sync toasts, the detail and the empty state', async () => {
  const steps = recorded();
  const page = await openLive();
  await goTo(page, 'items', '.item-grid');
  assert.equal(await text(page, '#view .section-head'), '已缓存 2 件商品每次同步 20 件，切换页码可继续加载');
  const cardsOf = () => page.$$eval('.item-grid .product-card', (l) => l.map((c) => ({
    badge: c.querySelector('.product-cover > .badge').textContent,
    shop: c.querySelector('.shop-tag').textContent,
    title: c.querySelector('.title').textContent,
    price: c.querySelector('.price').textContent.replace(/\s+/g, ' ').trim(),
    metrics: [...c.querySelectorAll('.metrics span')].map((m) => m.textContent),
    id: c.querySelector('.item-id').textContent,
  })));
  assert.deepEqual(await cardsOf(), [
    { badge: '在售', shop: '数码小店', title: '富士 X100V', price: '¥8,200.00 数码相机', metrics: ['曝光 12', '浏览 5', '想要 2'], id: 'ID I1' },
    { badge: '已下架', shop: '相机铺子', title: '闲鱼商品', price: '金额待确认 镜头', metrics: ['曝光 0', '浏览 0', '想要 0'], id: 'ID I2' },
  ]);
  await typeSearch(page, 'i2');
  await page.waitForFunction(() => document.querySelectorAll('.item-grid .product-card').length === 1);

  // The page field goes with the sync; an empty field is page 1; the core refuses a page out of range.
  await chooseShop(page, 'live-1001');
  assert.equal(await page.$eval('#item-page', (e) => String(e.value)), '1');
  await page.$eval('#item-page', (e) => { e.value = '3'; });
  ctx.windows.answer('sync_items', { count: 20, page: 3 });
  await click(page, 'wa-button[data-action="sync-items"]');
  await waitToast(page, '已同步 20 条商品');
  assert.equal(await page.$eval('#item-page', (e) => String(e.value)), '3');
  await page.$eval('#item-page', (e) => { e.value = ''; });
  await click(page, 'wa-button[data-action="sync-items"]');
  await waitToast(page, '已同步 20 条商品');
  await page.$eval('#item-page', (e) => { e.value = '1001'; });
  ctx.windows.fail('sync_items', '页码无效');
  await click(page, 'wa-button[data-action="sync-items"]');
  await waitToast(page, '页码无效');
  assert.deepEqual(calls(ctx.windows, 'sync_items').map((c) => c.payload), [
    { accountId: 'live-1001', page: 3 }, { accountId: 'live-1001', page: 1 }, { accountId: 'live-1001', page: 1001 },
  ]);

  // The detail: the pairs and the adapter's default button.
  await chooseShop(page, 'all');
  await typeSearch(page, '');
  await click(page, 'wa-button[data-action="item-detail"][data-id="I1"]');
  await page.waitForSelector('#modal .detail-list');
  assert.equal(await dialogTitle(page), '商品详情');
  const when = await page.evaluate(async (ms) => (await import('/app/view.js')).date(ms), BASE);
  assert.deepEqual(await page.$$eval('#modal .detail-list > span', (l) => l.map((s) => s.textContent)),
    ['商品 ID', 'I1', '店铺', '数码小店', '缓存状态', '在售', '曝光 / 浏览 / 想要', '12 / 5 / 2', '更新时间', when]);
  assert.deepEqual(await page.$$eval('#modal .modal-footer wa-button', (l) => l.map((b) => b.getAttribute('data-action'))), ['close-modal']);
  await click(page, '#modal wa-button[data-action="close-modal"]');

  // Demo: the core's demo answer.
  ctx.windows.answer('snapshot', recordedSnapshot());
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button[data-action="refresh"]');
  await waitToast(page, '已读取最新本地数据');
  await chooseShop(page, 'demo-studio');
  await page.$eval('#item-page', (e) => { e.value = '2'; });
  ctx.windows.answer('sync_items', steps['sync-items-demo'].answer);
  await click(page, 'wa-button[data-action="sync-items"]');
  await waitToast(page, '演示数据已就绪，未连接闲鱼');
  assert.deepEqual(calls(ctx.windows, 'sync_items').at(-1).payload, { accountId: 'demo-studio', page: 2 });

  ctx.windows.answer('snapshot', { ...liveWorkspace(0), items: [] });
  await click(page, 'wa-button[data-mode="live"]');
  await click(page, 'wa-button[data-action="refresh"]');
  await page.waitForSelector('#view .empty');
  assert.equal(await text(page, '#view .empty'), '让好物出现在这里添加真实账号后，选择店铺并同步在售商品。管理账号');
  await click(page, '#view .empty wa-button[data-action="go-accounts"]');
  await page.waitForSelector('.account-grid');
});

test('hostile texts: the orders and items pages and their dialogs', async () => {
  const snapshot = hostile(liveWorkspace(3));
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  const pageActions = ['refresh', 'product-account', 'sync-orders', 'query-order', 'order-detail', 'orders-page-prev', 'orders-page-next', 'rental-order'];
  await goTo(page, 'orders', '.order-table');
  await assertHostileSafe(page, { root: '#view', actions: pageActions });
  await typeSearch(page, HOSTILE);
  await settle();
  await assertHostileSafe(page, { root: '#view', actions: pageActions, shown: false });
  await typeSearch(page, '');
  await page.waitForSelector('.order-table');
  await click(page, '.order-table wa-button[data-action="order-detail"]');
  await page.waitForSelector('#modal .detail-list');
  await assertHostileSafe(page, { root: '#modal', actions: ['refresh-order', 'remind', 'delay', 'rental-order'] });
  await click(page, '#modal wa-button[data-action="remind"]');
  await page.waitForSelector('#modal .confirm-copy');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal', 'confirm-operation'] });
  ctx.windows.fail('remind', `RISK: ${HOSTILE}`);
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, `RISK: ${HOSTILE}`);
  await assertHostileSafe(page, { root: '#toast' });
  await click(page, '.toolbar wa-button[data-action="query-order"]');
  await page.waitForSelector('#modal #order-id');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal', 'submit-order'], shown: false });
  await page.evaluate(() => import('/app/frame.js').then((f) => f.closeModal()));
  ctx.windows.answer('sync_orders', { count: 0, notice: HOSTILE, skipped: 0 });
  await chooseShop(page, snapshot.accounts[0].id);
  await click(page, 'wa-button[data-action="sync-orders"]');
  await waitToast(page, HOSTILE);
  await assertHostileSafe(page, { root: '#toast' });

  await goTo(page, 'items', '.item-grid');
  await assertHostileSafe(page, { root: '#view', actions: ['refresh', 'product-account', 'sync-items', 'polish', 'item-detail'] });
  await click(page, 'wa-button[data-action="item-detail"]');
  await page.waitForSelector('#modal .detail-list');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal'] });
});
