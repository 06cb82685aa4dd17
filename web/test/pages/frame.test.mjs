// The interface frame in Chromium: start-up, the request bridge, the reload rules (debounce,
// reloads owed to a running action, the sign-in epoch), the shop chooser, the busy guard, the
// page router and the home page.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  answerQuietly, calls, click, emptySnapshot, frameModules, openApp, pageTests, QUIET_ACTIONS, recordedLoginStatus,
  recordedSnapshot, settle, signedIn, text,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile, HOSTILE } from '../harness/hostile.mjs';

const ctx = pageTests();
// The frame's own requests, without those the notices make on their own.
const frameCalls = () => ctx.windows.calls.map((c) => c.action).filter((a) => !QUIET_ACTIONS.includes(a));

test('formats: money, time and date of nothing, product picture addresses', async () => {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  const got = await page.evaluate(async () => {
    const v = await import('/app/view.js');
    const addresses = [
      'https://img.alicdn.com/bao/a.jpg',
      'http://img.alicdn.com/bao/a.jpg',
      '//gw.alicdn.com/a.png',
      'https://alicdn.com/a.png',
      'https://img.alicdn.com:8443/a.png',
      'https://user@img.alicdn.com/a.png',
      'https://u:p@img.alicdn.com/a.png',
      'https://alicdn.com.evil.example/a.png',
      'https://evilalicdn.com/a.png',
      'ftp://img.alicdn.com/a.png',
      'javascript:alert(1)//alicdn.com',
      '//',
      'data:image/png;base64,iVBORw0KGgo=',
      '',
    ];
    return {
      money: [v.money(0), v.money(null), v.money(undefined), v.money(123456), v.money(5)],
      time: [v.time(0), v.time(null)],
      date: [v.date(0), v.date(undefined)],
      addresses: addresses.map((a) => [a, v.pictureAddress(a)]),
      demo: ['data:image/png;base64,AAAA', 'data:image/webp;base64,AAAA', 'data:image/svg+xml;base64,AAAA', 'data:image/png,AAAA']
        .map((a) => [a, v.demoPicture(a)]),
    };
  });
  assert.deepEqual(got.money, ['¥0.00', '金额待确认', '金额待确认', '¥1,234.56', '¥0.05']);
  assert.deepEqual(got.time, ['--', '--']);
  assert.deepEqual(got.date, ['尚未同步', '尚未同步']);
  assert.deepEqual(Object.fromEntries(got.addresses), {
    'https://img.alicdn.com/bao/a.jpg': 'https://img.alicdn.com/bao/a.jpg',
    'http://img.alicdn.com/bao/a.jpg': 'https://img.alicdn.com/bao/a.jpg',
    '//gw.alicdn.com/a.png': 'https://gw.alicdn.com/a.png',
    'https://alicdn.com/a.png': 'https://alicdn.com/a.png',
    'https://img.alicdn.com:8443/a.png': '',
    'https://user@img.alicdn.com/a.png': '',
    'https://u:p@img.alicdn.com/a.png': '',
    'https://alicdn.com.evil.example/a.png': '',
    'https://evilalicdn.com/a.png': '',
    'ftp://img.alicdn.com/a.png': '',
    'javascript:alert(1)//alicdn.com': '',
    '//': '',
    'data:image/png;base64,iVBORw0KGgo=': '',
    '': '',
  });
  assert.deepEqual(Object.fromEntries(got.demo), {
    'data:image/png;base64,AAAA': 'data:image/png;base64,AAAA',
    'data:image/webp;base64,AAAA': 'data:image/webp;base64,AAAA',
    'data:image/svg+xml;base64,AAAA': '',
    'data:image/png,AAAA': '',
  });
});

test('product picture: refused addresses show the fallback, a demo shop its drawing or data picture', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await frameModules(page);
  const got = await page.evaluate(() => {
    const { frame } = window;
    frame.setData({
      ...frame.emptyData(),
      accounts: [{ id: 'live-1', mode: 'live', name: '真店' }, { id: 'demo-1', mode: 'demo', name: '演示店' }],
      items: [{ id: 'i1', accountId: 'live-1', imageUrl: 'http://img.alicdn.com/i1.png' }],
      sessions: [{ id: 's1', accountId: 'live-1', itemId: 'i2', itemImageUrl: '//img.alicdn.com/i2.png' }],
    });
    const draw = (record) => {
      const holder = document.createElement('div');
      holder.innerHTML = String(frame.productVisual(record));
      const img = holder.querySelector('img');
      return {
        classes: holder.firstElementChild.getAttribute('class'),
        src: img ? img.getAttribute('src') : null,
        alt: img ? img.getAttribute('alt') : null,
        fallback: holder.querySelector('.product-image-fallback') ? holder.querySelector('.product-image-fallback').textContent : null,
      };
    };
    return {
      fromItem: draw({ accountId: 'live-1', itemId: 'i1', title: '相机' }),
      fromSession: draw({ accountId: 'live-1', itemId: 'i2' }),
      port: draw({ accountId: 'live-1', imageUrl: 'https://img.alicdn.com:81/x.png' }),
      demoPort: draw({ accountId: 'demo-1', imageUrl: 'https://img.alicdn.com:81/x.png', art: 'camera' }),
      demoData: draw({ accountId: 'demo-1', imageUrl: 'data:image/png;base64,AAAA' }),
      liveData: draw({ accountId: 'live-1', imageUrl: 'data:image/png;base64,AAAA' }),
    };
  });
  assert.deepEqual(got.fromItem, { classes: 'product-media has-image', src: 'https://img.alicdn.com/i1.png', alt: '相机', fallback: '图片加载失败' });
  assert.equal(got.fromSession.src, 'https://img.alicdn.com/i2.png');
  assert.equal(got.fromSession.alt, '商品图片');
  assert.deepEqual(got.port, { classes: 'product-media', src: null, alt: null, fallback: '暂无图片' });
  assert.deepEqual(got.demoPort, { classes: 'product-media product-art', src: null, alt: null, fallback: null });
  assert.equal(got.demoData.src, 'data:image/png;base64,AAAA');
  assert.equal(got.liveData.fallback, '暂无图片');
});

test('outside the desktop client the failure panel asks to open it there', async () => {
  const page = await ctx.windows.context.newPage();
  await page.goto(`${ctx.harness.origin}/index.html`);
  await page.waitForSelector('#app .fatal');
  assert.equal(await text(page, '#app .fatal h1'), '暂时无法打开工作台');
  const body = await text(page, '#app .fatal');
  assert.ok(body.includes('请在栗舍桌面客户端中打开此界面'), body);
  assert.ok(body.includes('请退出后重新打开客户端。'), body);
  await page.close();
});

test('start-up: asks the window context, then the sign-in status, then draws the live workspace', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: recordedSnapshot() });
  // The main window reads the marketplace login status last.
  for (let i = 0; i < 100 && calls(ctx.windows, 'login_status').length === 0; i += 1) await settle(20);
  assert.deepEqual(frameCalls(), ['window_context', 'app_auth_status', 'snapshot', 'login_status']);
  assert.equal(await page.evaluate(() => localStorage.getItem('mode')), 'live');
  assert.equal(await text(page, '.page-head .eyebrow'), 'MY WORKSPACE');
  assert.equal(await text(page, '.crumbs .current'), '工作台');
  // Only the pages that exist are offered.
  assert.deepEqual(await page.$$eval('.nav-item', (els) => els.map((e) => e.getAttribute('data-page'))), ['home', 'chat', 'orders', 'items', 'rules', 'accounts', 'logs']);
  // The recorded workspace is all demo shops: the live home page is empty.
  const figures = await page.$$eval('.stat-card .stat-value', (els) => els.map((e) => e.textContent));
  assert.deepEqual(figures, ['¥0.00', '0', '0', '0']);
  assert.ok((await text(page, '.shop-card')).includes('从一家小店开始'));
  assert.ok((await text(page, '.shop-card')).includes('0 个账号'));
  assert.ok((await text(page, '#view')).includes('还没有订单'));
  assert.ok((await text(page, '#view')).includes('登录后同步商品，即可在这里查看。'));
  assert.equal(await page.$('.demo-banner'), null);
  assert.ok((await text(page, '.footer')).includes('真实账号空间 · 业务数据自动同步'));
});

test('home page of the demo workspace: figures, to-dos, recent orders, shops and items', async () => {
  const snapshot = recordedSnapshot();
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  assert.equal(await page.evaluate(() => localStorage.getItem('mode')), 'demo');

  const demoShops = snapshot.accounts.filter((a) => a.mode === 'demo');
  const ids = new Set(demoShops.map((a) => a.id));
  const mine = (kind) => snapshot[kind].filter((r) => ids.has(r.accountId));
  const orders = mine('orders');
  const sessions = mine('sessions').filter((s) => {
    const shop = demoShops.find((a) => a.id === s.accountId);
    return !Array.isArray(shop.sessionIds) || shop.sessionIds.includes(s.id);
  });
  const paid = orders.filter((o) => ['待发货', '已发货', '交易成功'].includes(o.status))
    .reduce((sum, o) => sum + (o.amountFen || 0), 0);
  const fmt = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const unread = sessions.filter((s) => s.unread > 0).length;
  assert.deepEqual(await page.$$eval('.stat-card .stat-value', (els) => els.map((e) => e.textContent)), [
    `¥${fmt.format(paid / 100)}`, String(orders.length), String(unread), String(mine('items').length),
  ]);
  assert.deepEqual(await page.$$eval('.todo-row', (els) => els.map((e) => [e.getAttribute('data-page'), e.querySelector('.todo-count').textContent])), [
    ['orders', String(orders.filter((o) => o.status === '待发货').length)],
    ['chat', String(unread)],
    ['rules', String(mine('rules').filter((r) => r.enabled === true).length)],
  ]);
  assert.equal(await page.$$eval('.order-table tbody tr', (rows) => rows.length), Math.min(4, orders.length));
  assert.deepEqual(await page.$$eval('.shop-row .name', (els) => els.map((e) => e.textContent)), demoShops.map((a) => a.name));
  assert.equal(await page.$$eval('.product-strip .strip-tile', (els) => els.length), Math.min(4, mine('items').length));
  assert.ok((await text(page, '.demo-banner')).includes('正在体验演示空间'));
  assert.equal(await text(page, '.page-head .eyebrow'), 'DEMO WORKSPACE');

  // The shop filter narrows every figure to one shop.
  const first = demoShops[0];
  await page.evaluate((id) => {
    const select = document.getElementById('account-filter');
    select.value = id;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, first.id);
  await page.waitForFunction((n) => document.querySelectorAll('.stat-card .stat-value')[1].textContent === n,
    String(orders.filter((o) => o.accountId === first.id).length));
});

test('workspace-changed: three from another window within 300 ms reload once; its own none', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  const before = calls(ctx.windows, 'snapshot').length;
  await ctx.windows.emit('workspace-changed', { source: 'main' });
  await settle(450);
  assert.equal(calls(ctx.windows, 'snapshot').length, before, 'own label: no reload');
  // The three arrive 60 ms apart by the page's own clock: round trips from the test would let a
  // loaded machine spread them past the 300 ms the window gathers them in.
  await page.evaluate(async () => {
    for (let i = 0; i < 3; i += 1) {
      window.__harnessDispatch('workspace-changed', { source: 'chat-0a1b' });
      await new Promise((done) => setTimeout(done, 60));
    }
  });
  await settle(450);
  assert.equal(calls(ctx.windows, 'snapshot').length, before + 1);
  await ctx.windows.emit('workspace-changed', { source: 'cloud' });
  await settle(450);
  assert.equal(calls(ctx.windows, 'snapshot').length, before + 2);
  assert.ok(page);
});

test('a workspace-changed while an action runs reloads exactly once after it ends', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await frameModules(page);
  ctx.windows.answer('test_slow', { ok: true });
  await page.evaluate(() => {
    window.dispatch.defineActions({ 'test-slow': () => window.frame.api('test_slow') });
    const outlet = document.createElement('div');
    document.body.append(outlet);
    window.modules = (window.modules || {});
    return import('/vendor/components.js').then((ui) => {
      ui.mount(outlet, window.h.html`<button data-action="test-slow" id="slow">慢</button>`);
      return document.getElementById('slow').updateComplete;
    });
  });
  const hold = ctx.windows.hold('test_slow');
  await page.evaluate(() => document.getElementById('slow').click());
  await hold.called;
  const before = calls(ctx.windows, 'snapshot').length;
  await ctx.windows.emit('workspace-changed', { source: 'chat-0a1b' });
  await settle(450);
  assert.equal(calls(ctx.windows, 'snapshot').length, before, 'nothing while the action runs');
  hold.release();
  await settle(300);
  assert.equal(calls(ctx.windows, 'snapshot').length, before + 1, 'one reload once it has ended');
  await settle(400);
  assert.equal(calls(ctx.windows, 'snapshot').length, before + 1);

  // An action that reloads by itself after the event settles it: no second reload.
  const held = ctx.windows.hold('snapshot');
  await click(page, 'wa-button[data-action="refresh"]');
  await held.called;
  await ctx.windows.emit('workspace-changed', { source: 'chat-0a1b' });
  await settle(400);
  const during = calls(ctx.windows, 'snapshot').length;
  held.release();
  await page.waitForSelector('#toast.visible');
  await settle(300);
  // The held snapshot began before the event: one more reload follows.
  assert.equal(calls(ctx.windows, 'snapshot').length, during + 1);
});

test('sign-in epoch: a snapshot asked for user A is never drawn once user B has signed in', async () => {
  let user = 'A';
  const shopOf = (who) => ({ ...emptySnapshot(), accounts: [{ id: `live-${who}`, mode: 'live', name: `店铺${who}${who}${who}`, status: 'online' }] });
  ctx.windows.answer('app_auth_status', () => signedIn({ id: `user-${user}` }));
  ctx.windows.answer('snapshot', () => shopOf(user));
  ctx.windows.answer('window_context', null);
  ctx.windows.answer('login_status', recordedLoginStatus());
  answerQuietly(ctx.windows);
  const held = ctx.windows.hold('snapshot');
  const page = await ctx.windows.open('main');
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => window.seen.push(document.querySelector('#app').textContent))
      .observe(document.querySelector('#app'), { childList: true, subtree: true, characterData: true });
  });
  await held.called;
  // B signs in while A's snapshot is on its way.
  user = 'B';
  await frameModules(page);
  await page.evaluate(() => window.frame.features.productAuth.init());
  await page.waitForSelector('.shop-row');
  held.release();
  await settle(300);
  assert.ok((await text(page, '.shop-card')).includes('店铺BBB'));
  const seen = await page.evaluate(() => window.seen.join('\n'));
  assert.ok(!seen.includes('店铺AAA'), 'A was drawn');
  assert.ok(seen.includes('店铺BBB'));
});

test('chooseAccount: explicit shop, shop filter, one shop, none, the chooser dialog', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await frameModules(page);
  await page.evaluate(() => window.pages.definePage('accounts', () => window.h.html`<p>账号</p>`));
  const run = (shops, account, explicit) => page.evaluate(async ([list, scope, given]) => {
    const { frame } = window;
    frame.setData({ ...frame.emptyData(), accounts: list });
    frame.state.account = scope;
    frame.state.page = 'home';
    let ran = null;
    await frame.chooseAccount((id) => {
      ran = id;
    }, given);
    return {
      ran,
      page: frame.state.page,
      dialog: document.querySelector('#modal wa-dialog') ? document.querySelector('#modal wa-dialog').label : null,
      options: [...document.querySelectorAll('#modal wa-option')].map((o) => o.value),
      toast: document.querySelector('#toast').textContent,
    };
  }, [shops, account, explicit]);
  const a = { id: 'live-1', mode: 'live', name: '一号店' };
  const b = { id: 'live-2', mode: 'live', name: '二号店' };
  const demo = { id: 'demo-1', mode: 'demo', name: '演示店' };
  assert.equal((await run([a, b], 'all', 'live-2')).ran, 'live-2');
  assert.equal((await run([a, b], 'live-1')).ran, 'live-1');
  assert.equal((await run([a, demo])).ran, 'live-1');
  const none = await run([demo]);
  assert.deepEqual([none.ran, none.page, none.toast], [null, 'accounts', '请先添加真实账号']);
  const chooser = await run([a, b]);
  assert.deepEqual([chooser.ran, chooser.dialog, chooser.options], [null, '选择操作店铺', ['live-1', 'live-2']]);
  // 继续 runs the waiting function with the chosen shop.
  await page.evaluate(() => {
    window.chosen = null;
    window.frame.frame.pendingChoice = (id) => {
      window.chosen = id;
    };
  });
  await page.waitForSelector('#modal wa-select');
  await page.evaluate(() => {
    document.getElementById('form-account').value = 'live-2';
  });
  await click(page, '#modal wa-button[data-action="confirm-account"]');
  await page.waitForFunction(() => window.chosen === 'live-2');
  assert.equal(await page.$('#modal wa-dialog'), null);
});

test('busy: a second action click does nothing while one runs; page buttons still work', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await frameModules(page);
  await page.evaluate(() => {
    window.pages.definePage('logs', () => window.h.html`<p id="logs-view">记录</p>`);
    window.frame.render();
  });
  const held = ctx.windows.hold('snapshot');
  await click(page, 'wa-button[data-action="refresh"]');
  await held.called;
  assert.equal(await page.evaluate(() => document.body.classList.contains('busy')), true);
  const before = ctx.windows.calls.length;
  await page.evaluate(() => document.querySelector('wa-button[data-action="refresh"]').click());
  await page.evaluate(() => document.querySelector('wa-button[data-action="go-accounts"]').click());
  await settle(100);
  assert.equal(ctx.windows.calls.length, before, 'no second action ran');
  await click(page, 'wa-button.nav-item[data-page="logs"]');
  await page.waitForSelector('#logs-view');
  held.release();
  await page.waitForFunction(() => !document.body.classList.contains('busy'));
});

test('signed out: the sign-in screen, and only the sign-in buttons react', async () => {
  ctx.windows.answer('app_auth_start', { connected: false, pending: true });
  ctx.windows.answer('app_auth_poll', { connected: false, pending: true });
  const page = await openApp(ctx.windows, { status: { connected: false } });
  assert.deepEqual(frameCalls(), ['window_context', 'app_auth_status']);
  await frameModules(page);
  await page.evaluate(() => {
    const ui = document.createElement('div');
    document.body.append(ui);
    return import('/vendor/components.js').then((m) => m.mount(ui, window.h.html`<button data-action="refresh" id="stray">刷新</button><button data-page="logs" id="stray-page">记录</button>`));
  });
  await click(page, '#stray');
  await click(page, '#stray-page');
  await settle(100);
  assert.deepEqual(frameCalls(), ['window_context', 'app_auth_status']);
  await click(page, 'wa-button[data-action="product-login"]');
  await page.waitForFunction(() => document.querySelector('.auth-status').textContent.includes('请在扫码窗口'));
  assert.equal(calls(ctx.windows, 'app_auth_start').length, 1);
});

test('an AUTH_REQUIRED answer locks the window to the sign-in screen and reads 登录已失效，请重新扫码', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  ctx.windows.fail('snapshot', 'AUTH_REQUIRED: 请先登录栗舍账号');
  await click(page, 'wa-button[data-action="refresh"]');
  await page.waitForSelector('#app .auth-gate .auth-card');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '登录已失效，请重新扫码');
  assert.equal(await page.evaluate(() => document.body.innerHTML.includes('AUTH_REQUIRED')), false);

  // The same through a page's own request, which the lock's sign-in change outdates.
  ctx.windows.answer('app_auth_status', signedIn());
  ctx.windows.answer('snapshot', emptySnapshot());
  await frameModules(page);
  await page.evaluate(() => window.frame.features.productAuth.init());
  await page.waitForSelector('#app .sidebar');
  ctx.windows.fail('rule_run', 'AUTH_REQUIRED: 请先登录栗舍账号');
  await page.evaluate(async () => {
    const ui = await import('/vendor/components.js');
    window.dispatch.defineActions({ 'test-rules': () => window.frame.api('rule_run', { accountId: 'x' }) });
    const outlet = document.createElement('div');
    document.body.append(outlet);
    ui.mount(outlet, window.h.html`<button data-action="test-rules" id="rules">规则</button>`);
    document.querySelector('#toast').textContent = '';
    await document.getElementById('rules').updateComplete;
    document.getElementById('rules').click();
  });
  await page.waitForSelector('#app .auth-gate .auth-card');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '登录已失效，请重新扫码');
});

test('navigation: no tooltip beside a shown label; on the chat desk a click as the pointer arrives reaches the next entry', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: recordedSnapshot() });
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  const tip = () => page.evaluate(() => {
    const t = document.getElementById('shared-ui-tooltip');
    return t.open ? t.textContent : '';
  });
  const cases = [
    // On home the labels are drawn; on the chat desk the sidebar shows the icons alone.
    { on: 'home', hover: 'rules', next: 'accounts', tooltip: '' },
    { on: 'chat', hover: 'orders', next: 'items', tooltip: '订单管理' },
  ];
  for (const { on, hover, next, tooltip } of cases) {
    await click(page, `wa-button.nav-item[data-page="${on}"]`);
    await page.waitForSelector(`wa-button.nav-item.active[data-page="${on}"]`);
    await page.hover(`wa-button.nav-item[data-page="${hover}"]`);
    await settle(600);
    assert.equal(await tip(), tooltip, `${on}: the tooltip of an entry`);
    // The pointer goes on to the next entry and clicks at once.
    const box = await page.locator(`wa-button.nav-item[data-page="${next}"]`).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForSelector(`wa-button.nav-item.active[data-page="${next}"]`, { timeout: 3000 });
  }
});

test('router: page table, fallbacks, the chat count, and a render that throws keeps the view', async () => {
  const snapshot = emptySnapshot();
  snapshot.accounts = [{ id: 'live-1', mode: 'live', name: '一号店', status: 'online' }];
  snapshot.sessions = [{ id: 's1', accountId: 'live-1', unread: 0 }, { id: 's2', accountId: 'live-1', unread: 0 }];
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await frameModules(page);
  const nav = () => page.$$eval('.nav-item', (els) => els.map((e) => e.getAttribute('data-page')));
  await page.evaluate(() => {
    const { pages, h, frame } = window;
    for (const id of ['chat', 'orders', 'items', 'rules', 'accounts', 'logs', 'devices', 'rental', 'community']) {
      pages.definePage(id, () => h.html`<p id="${id}-view">${id}</p>`);
    }
    window.rentalOn = false;
    frame.features.rental = {
      enabled: () => window.rentalOn, layout: () => {}, change: () => {}, orderButton: () => h.raw(''),
    };
    frame.render();
  });
  assert.deepEqual(await nav(), ['home', 'chat', 'orders', 'items', 'rules', 'accounts', 'logs']);
  assert.equal(await page.$('.nav-item[data-page="chat"] .nav-count'), null, 'no count at 0');
  const show = (id) => page.evaluate((p) => {
    window.frame.state.page = p;
    window.frame.render();
    return window.frame.state.page;
  }, id);
  assert.equal(await show('community'), 'home');
  assert.equal(await show('rental'), 'accounts');
  assert.equal(await show('devices'), 'accounts');
  assert.equal(await text(page, '.page-actions wa-button'), '添加账号');
  await page.evaluate(() => {
    window.rentalOn = true;
  });
  assert.equal(await show('rental'), 'rental');
  assert.ok(await page.evaluate(() => document.body.classList.contains('rental-page')));
  assert.deepEqual(await nav(), ['home', 'chat', 'devices', 'rental', 'orders', 'items', 'rules', 'accounts', 'logs']);
  assert.equal(await text(page, '.page-actions wa-button'), '刷新本地数据');

  // The chat button counts the unread messages of the sessions in view.
  await page.evaluate(() => {
    const { frame } = window;
    frame.setData({ ...frame.data, sessions: frame.data.sessions.map((s, i) => ({ ...s, unread: [3, 2][i] })) });
    frame.render();
  });
  assert.equal(await text(page, '.nav-item[data-page="chat"] .nav-count'), '5');

  // A view that throws on a record of unexpected shape: the error toast, the previous view stays.
  await show('home');
  await page.evaluate(() => {
    window.pages.definePage('logs', () => {
      throw new TypeError('unexpected record');
    });
    window.frame.state.page = 'logs';
    window.frame.render();
  });
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '页面显示失败，已保留当前内容');
  assert.ok(await page.$('.stat-grid'));
  assert.equal(await text(page, '.crumbs .current'), '工作台');
});

test('hostile texts: the home page of a workspace full of them, and core error texts', async () => {
  const snapshot = hostile(recordedSnapshot());
  const page = await openApp(ctx.windows, { status: signedIn({ displayName: HOSTILE }), snapshot });
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  await page.waitForSelector('.shop-row');
  await assertHostileSafe(page, {
    root: '#app',
    actions: ['switch-live', 'refresh', 'go-accounts', 'product-account', 'update-check', 'marketing-open', 'marketing-prev', 'marketing-next'],
  });
  ctx.windows.fail('snapshot', HOSTILE);
  await click(page, 'wa-button[data-action="refresh"]');
  await page.waitForFunction((t) => document.querySelector('#toast').textContent === t, HOSTILE);
  await assertHostileSafe(page, { root: '#toast' });
});

test('sign-in epoch: a page waiting on an answer asked for user A never goes on for user B', async () => {
  let user = 'A';
  ctx.windows.answer('app_auth_status', () => signedIn({ id: `user-${user}` }));
  const page = await openApp(ctx.windows, { snapshot: emptySnapshot() });
  await frameModules(page);
  ctx.windows.answer('order_lookup_test', { title: '甲的订单' });
  await page.evaluate(async () => {
    const ui = await import('/vendor/components.js');
    window.went = [];
    window.dispatch.defineActions({
      'test-lookup': async () => {
        const answer = await window.frame.api('order_lookup_test');
        window.went.push(answer.title);
        window.frame.toast(answer.title);
      },
    });
    const outlet = document.createElement('div');
    document.body.append(outlet);
    ui.mount(outlet, window.h.html`<button data-action="test-lookup" id="lookup">查</button>`);
    await document.getElementById('lookup').updateComplete;
  });
  const held = ctx.windows.hold('order_lookup_test');
  await page.evaluate(() => document.getElementById('lookup').click());
  await held.called;
  user = 'B';
  await page.evaluate(() => window.frame.features.productAuth.init());
  await page.waitForFunction(() => window.frame.epoch() === 2);
  held.release();
  await settle(300);
  assert.deepEqual(await page.evaluate(() => window.went), []);
  assert.equal(await page.evaluate(() => document.querySelector('#toast').textContent), '');
  assert.equal(await page.evaluate(() => document.body.classList.contains('busy')), false);
});

test('search field: only the view is rebuilt and the caret stays; the mode switch restores the chat shop', async () => {
  const snapshot = emptySnapshot();
  snapshot.accounts = [
    { id: 'live-1', mode: 'live', name: '一号店' },
    { id: 'demo-1', mode: 'demo', name: '演示店' },
  ];
  snapshot.orders = [
    { id: 'o1', accountId: 'live-1', title: '相机', status: '待发货' },
    { id: 'o2', accountId: 'live-1', title: '镜头', status: '已发货' },
  ];
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await frameModules(page);
  await page.evaluate(() => {
    const { pages, frame, h } = window;
    pages.definePage('orders', () => h.html`${frame.search('搜索商品、买家或订单号')}<p id="rows">${frame.filtered('orders').map((o) => o.title).join(',')}</p>`);
    frame.state.page = 'orders';
    frame.render();
    window.sidebar = document.querySelector('.sidebar');
  });
  await page.locator('#search').click();
  await page.keyboard.type('相');
  await page.waitForFunction(() => document.getElementById('rows').textContent === '相机');
  await page.keyboard.press('Home');
  await page.keyboard.type('x');
  await page.waitForFunction(() => window.frame.state.search === 'x相');
  await page.keyboard.type('y');
  await page.waitForFunction(() => window.frame.state.search === 'xy相');
  assert.equal(await page.evaluate(() => window.sidebar === document.querySelector('.sidebar')), true, 'the frame stays');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), 'search');

  // The mode switch restores the chat desk's last shop of that mode and clears the search.
  await page.evaluate(() => localStorage.setItem('chat-account-demo', 'demo-1'));
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForFunction(() => window.frame.state.mode === 'demo');
  assert.deepEqual(await page.evaluate(() => [window.frame.state.account, window.frame.state.search]), ['demo-1', '']);
  await page.waitForFunction(() => document.getElementById('account-filter').value === 'demo-1');
});

// ---- the notices in the frame --------------------------------------------------------------

const dialogLabel = (page) => page.evaluate(() => {
  const d = document.querySelector('#modal wa-dialog');
  return d ? d.getAttribute('label') : null;
});

// Serves the forum switch of the window with the given value.
async function forumSwitch(on) {
  const url = `${ctx.harness.origin}/forum/community-switch.js`;
  await ctx.windows.context.route(url, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, body: `export const SHOW_COMMUNITY = ${on};\n` });
  });
}

test('forum switch: off, no navigation entry and the forum page draws home; on, the page and its actions', async () => {
  const snapshot = emptySnapshot();
  const off = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await frameModules(off);
  const nav = (page) => page.$$eval('.nav-item', (els) => els.map((e) => e.getAttribute('data-page')));
  assert.ok(!(await nav(off)).includes('community'));
  assert.equal(await off.evaluate(() => {
    window.frame.state.page = 'community';
    window.frame.render();
    return window.frame.state.page;
  }), 'home');
  assert.ok(await off.$('#view .stat-grid'));
  assert.equal(await off.$('.community-intro'), null);
  await off.close();

  await forumSwitch(true);
  ctx.windows.answer('community_status', { connected: false });
  const on = await openApp(ctx.windows, { status: signedIn(), snapshot });
  assert.ok((await nav(on)).includes('community'));
  await click(on, '.nav-item[data-page="community"]');
  await on.waitForSelector('#view .community-intro');
  assert.equal(await text(on, '.crumbs .current'), 'veve');
  // The forum's own names reach it through the action prefix.
  await click(on, 'wa-button[data-action="community-connect"]');
  await on.waitForFunction(() => document.querySelector('#modal wa-dialog')?.getAttribute('label') === '连接社区账号');
  assert.equal(calls(ctx.windows, 'community_connect').length, 0);
});

test('account dialog: the conflicts entry opens its dialog; a list that cannot be read toasts instead', async () => {
  const local = { id: 'rule-1', name: '本机规则', reply: '在的' };
  let conflicts = [{ kind: 'rules', accountId: 'live-1', id: 'rule-1', local, cloud: { ...local, name: '云端规则' } }];
  ctx.windows.answer('app_sync_info', () => ({ conflicts }));
  ctx.windows.answer('app_sync_resolve', () => {
    conflicts = [];
    return { ok: true };
  });
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await click(page, 'wa-button.product-account');
  await page.waitForSelector('#modal wa-dialog wa-button[data-action="product-sync"]');
  await click(page, '#modal wa-button[data-action="product-sync"]');
  await page.waitForSelector('#modal .sync-conflict');
  assert.equal(await dialogLabel(page), '处理同步冲突');
  assert.equal(await text(page, '#modal .sync-conflict strong'), '本机规则');
  await click(page, '#modal wa-button[data-action="product-sync-cloud"]');
  await page.waitForFunction(() => document.querySelector('#modal .modal-body')?.textContent.includes('没有待处理的冲突'));
  assert.deepEqual(calls(ctx.windows, 'app_sync_resolve').map((c) => c.payload),
    [{ kind: 'rules', accountId: 'live-1', id: 'rule-1', choice: 'cloud' }]);
  await click(page, '#modal wa-button[data-action="product-account"]');
  await page.waitForFunction(() => document.querySelector('#modal wa-dialog')?.getAttribute('label') === '我的账号');
  assert.equal(await page.$('#modal wa-button[data-action="product-sync"]'), null, 'no entry without conflicts');

  await page.evaluate(() => document.querySelector('#modal').replaceChildren());
  ctx.windows.fail('app_sync_info', '云端同步信息读取失败');
  await click(page, 'wa-button.product-account');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '云端同步信息读取失败');
  assert.equal(await dialogLabel(page), null);
});

test('update notice: waits while a dialog is open, shows once the window is free', async () => {
  await ctx.windows.clock.install({ time: new Date('2026-03-01T10:00:00+08:00') });
  const held = ctx.windows.hold('app_update_check');
  ctx.windows.answer('app_update_check', { available: true, version: '0.1.3', currentVersion: '0.1.2', notes: '修好了排期' });
  ctx.windows.answer('app_sync_info', { conflicts: [] });
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await click(page, 'wa-button.product-account');
  await page.waitForFunction(() => document.querySelector('#modal wa-dialog')?.getAttribute('label') === '我的账号');
  held.release();
  await page.waitForFunction(() => document.querySelector('[data-action="update-check"]')?.textContent.includes('发现新版本'));
  assert.equal(await dialogLabel(page), '我的账号');
  await page.evaluate(() => document.querySelector('#modal').replaceChildren());
  await page.clock.runFor(61_000);
  await page.waitForFunction(() => document.querySelector('#modal wa-dialog')?.getAttribute('label') === '发现新版本 0.1.3');
  assert.ok((await text(page, '#modal .update-notes')).includes('修好了排期'));
  await click(page, '#modal wa-button[data-action="update-later"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));
  assert.equal(calls(ctx.windows, 'app_update_check').length, 1);
});

test('an idle signed-in window: a status answer that changed nothing leaves the window untouched', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  await frameModules(page);
  await page.evaluate(() => {
    window.mutations = 0;
    new MutationObserver((records) => {
      window.mutations += records.length;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.evaluate(() => window.frame.features.productAuth.init());
  await settle(100);
  assert.equal(await page.evaluate(() => window.mutations), 0);
  assert.equal(await text(page, '.topbar wa-button.product-account'), '栗子店主');
});

test('hostile texts: the live banner, the conflicts dialog and the update dialog', async () => {
  const banner = hostile({ id: 'b1', title: '春季活动', subtitle: '设备满减', tone: 'mint', buttonText: '去看看', href: 'https://example.com/a', version: 1 });
  ctx.windows.answer('marketing_banner', { banners: [banner, { ...banner, id: 'b2' }] });
  const conflict = hostile({ kind: 'rules', accountId: 'live-1', id: 'rule-1', local: { name: '规则', reply: '在的' }, cloud: { name: '规则' } });
  ctx.windows.answer('app_sync_info', { conflicts: [conflict] });
  ctx.windows.answer('app_update_check', hostile({ available: true, version: '0.1.3', currentVersion: '0.1.2', notes: '说明' }));
  const page = await openApp(ctx.windows, { status: signedIn({ displayName: HOSTILE }), snapshot: emptySnapshot() });

  await page.waitForSelector('[data-marketing-slot] .home-banner');
  await assertHostileSafe(page, { root: '[data-marketing-slot]', actions: ['marketing-open', 'marketing-prev', 'marketing-next'] });

  // The automatic notice may have come up already; the manual check shows it in any case.
  await page.evaluate(() => document.querySelector('#modal').replaceChildren());
  await click(page, 'wa-button[data-action="update-check"]');
  await page.waitForSelector('#modal wa-dialog .update-notes');
  await assertHostileSafe(page, { root: '#modal', actions: ['update-later', 'update-download'] });
  await click(page, '#modal wa-button[data-action="update-later"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));

  await click(page, 'wa-button.product-account');
  await page.waitForSelector('#modal wa-button[data-action="product-sync"]');
  await click(page, '#modal wa-button[data-action="product-sync"]');
  await page.waitForSelector('#modal .sync-conflict');
  await assertHostileSafe(page, { root: '#modal', actions: ['product-sync-local', 'product-sync-cloud', 'product-account'] });
  // The copies stand in the dialog as their JSON text.
  assert.ok((await text(page, '#modal .sync-conflict pre')).includes(JSON.stringify(HOSTILE).slice(1, -1).replace(/\s+/g, ' ')));

  ctx.windows.fail('app_sync_resolve', HOSTILE);
  await click(page, '#modal wa-button[data-action="product-sync-local"]');
  await page.waitForFunction((t) => document.querySelector('#toast').textContent === t, HOSTILE);
  await assertHostileSafe(page, { root: '#toast' });
  assert.ok(await page.$('#modal .sync-conflict'), 'the dialog stays as it was');
});
