// The accounts page, the marketplace login dialog and banner, the import and rename dialogs, the
// logs page and the pager bar, in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, click, dialogTitle, emptySnapshot, frameModules, openApp, pageTests, recordedSnapshot, settle, signedIn, text,
  waitToast,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile, HOSTILE } from '../harness/hostile.mjs';
import { loadScenario } from '../harness/recorded.mjs';

const ctx = pageTests();

const recorded = () => Object.fromEntries(loadScenario('shops').map((s) => [s.label, s]));

const liveShops = () => ({
  ...emptySnapshot(),
  accounts: [
    { id: 'live-1001', mode: 'live', name: '数码小店', status: 'online', color: 'peach', updatedAt: Date.UTC(2026, 2, 2, 2, 5) },
    { id: 'live-1002', mode: 'live', name: '新来的店', status: 'unverified', updatedAt: Date.UTC(2026, 2, 2, 2, 5) },
    { id: 'demo-x', mode: 'demo', name: '演示店', status: 'demo' },
  ],
  sessions: [{ id: 's1', accountId: 'live-1001' }, { id: 's2', accountId: 'live-1001' }],
  orders: [{ id: 'o1', accountId: 'live-1001' }],
  items: [{ id: 'i1', accountId: 'live-1002' }],
});

const status = (revision, phase, message, attempt = 'a1') => ({ attempt, phase, message, accountId: null, revision });

const toastText = (page) => page.evaluate(() => document.querySelector('#toast').textContent);
// A signed-in window always opens on the live shops; the demo tests switch over.
const openDemo = async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: recordedSnapshot() });
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForSelector('.demo-banner');
  return page;
};
const goAccounts = async (page) => {
  await click(page, 'wa-button.nav-item[data-page="accounts"]');
  await page.waitForSelector('.account-grid');
};
const cards = (page) => page.$$eval('.account-card', (list) => list.map((c) => ({
  name: c.querySelector('.name').textContent,
  uid: c.querySelector('.uid').textContent,
  badge: c.querySelector('.badge').textContent,
  metrics: [...c.querySelectorAll('.metric-value')].map((m) => m.textContent),
  verified: c.querySelector('.sync-time').textContent,
})));

test('pager bar: the total, the range and the disabled buttons', async () => {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  const got = await page.evaluate(async () => {
    const { paginate, pageControls } = await import('/app/pagination.js');
    const { btn } = await import('/app/view.js');
    const { mount } = await import('/vendor/components.js');
    const bar = (rows, at) => {
      const holder = document.createElement('div');
      document.body.append(holder);
      mount(holder, pageControls(paginate(rows, at, 50), 'orders-page', btn, '笔订单'));
      const buttons = [...holder.querySelectorAll('wa-button')];
      return {
        text: holder.querySelector('.list-pagination').textContent.replace(/\s+/g, ' ').trim(),
        buttons: buttons.map((b) => [b.getAttribute('data-action'), b.hasAttribute('disabled')]),
      };
    };
    const orders = Array.from({ length: 120 }, (_, i) => i);
    return { none: bar([], 1), first: bar(orders, 1), middle: bar(orders, 2), last: bar(orders, 7) };
  });
  assert.deepEqual(got.none, {
    text: '共 0 笔订单 · 当前 0–0上一页1 / 1下一页',
    buttons: [['orders-page-prev', true], ['orders-page-next', true]],
  });
  assert.equal(got.first.text, '共 120 笔订单 · 当前 1–50上一页1 / 3下一页');
  assert.deepEqual(got.first.buttons, [['orders-page-prev', true], ['orders-page-next', false]]);
  assert.deepEqual(got.middle.buttons, [['orders-page-prev', false], ['orders-page-next', false]]);
  assert.equal(got.last.text, '共 120 笔订单 · 当前 101–120上一页3 / 3下一页');
  assert.deepEqual(got.last.buttons, [['orders-page-prev', false], ['orders-page-next', true]]);
});

test('shop cards: demo and live shops, UID, last verification, counts, the add and note cards', async () => {
  const page = await openDemo();
  await goAccounts(page);
  assert.equal(await text(page, '.section-head h2'), '体验店铺');
  const demo = await cards(page);
  const snapshot = recordedSnapshot();
  const demoShops = snapshot.accounts.filter((a) => a.mode === 'demo');
  assert.equal(await text(page, '.section-head .stat-note'), `${demoShops.length} 个账号 · 独立登录凭据`);
  assert.deepEqual(demo.map((c) => [c.name, c.uid, c.badge, c.verified]),
    demoShops.map((a) => [a.name, '本地演示账号', '演示账号', '最近验证：演示数据']));
  const of = (kind, id) => String(snapshot[kind].filter((r) => r.accountId === id).length);
  assert.deepEqual(demo[0].metrics, [of('sessions', demoShops[0].id), of('orders', demoShops[0].id), of('items', demoShops[0].id)]);

  ctx.windows.answer('snapshot', liveShops());
  await click(page, 'wa-button[data-mode="live"]');
  await page.waitForFunction(() => document.querySelector('.section-head h2').textContent === '我的闲鱼账号');
  await frameModules(page);
  await page.evaluate(() => window.frame.reload());
  const live = await cards(page);
  const verifiedAt = await page.evaluate(async (ms) => (await import('/app/view.js')).date(ms), Date.UTC(2026, 2, 2, 2, 5));
  assert.deepEqual(live, [
    { name: '数码小店', uid: 'UID 1001', badge: '已验证', metrics: ['2', '1', '0'], verified: `最近验证：${verifiedAt}` },
    { name: '新来的店', uid: 'UID 1002', badge: '待验证', metrics: ['0', '0', '1'], verified: '最近验证：尚未验证' },
  ]);
  assert.deepEqual(await page.$$eval('.account-card .avatar', (l) => l.map((a) => [a.className, a.textContent])),
    [['avatar large peach', '数'], ['avatar large mint', '新']]);
  assert.equal(await text(page, '.add-card'), '添加一个闲鱼账号在独立窗口登录或导入已有登录凭据');
  // The note says what the cloud backup really takes: the conversations and messages too.
  const note = await text(page, '.privacy-card');
  assert.ok(note.includes('会话、聊天消息'), note);
  assert.ok(!note.includes('不上传到云备份'), note);
});

test('card actions: verify, official window, rename and remove, with the core\'s refusals', async () => {
  const steps = recorded();
  const page = await openDemo();
  await goAccounts(page);
  ctx.windows.answer('sync_profile', steps['verify-demo'].answer);
  await click(page, 'wa-button[data-action="verify"][data-id="demo-studio"]');
  await waitToast(page, '演示账号无需登录验证');
  assert.deepEqual(calls(ctx.windows, 'sync_profile').map((c) => c.payload), [{ accountId: 'demo-studio' }]);

  ctx.windows.fail('official_open', steps['official-demo'].error);
  await click(page, 'wa-button[data-action="official"][data-id="demo-studio"]');
  await waitToast(page, '演示账号没有真实闲鱼登录状态，请先添加账号');

  // Rename: a refusal keeps the dialog with what was typed; success closes it and reloads.
  await click(page, '.account-card wa-button[data-action="rename"][data-id="demo-studio"]');
  await page.waitForSelector('#modal wa-input#new-name');
  assert.equal(await dialogTitle(page), '修改店铺名称');
  const shopName = recordedSnapshot().accounts.find((a) => a.id === 'demo-studio').name;
  assert.equal(await page.$eval('#new-name', (e) => e.value), shopName);
  await page.$eval('#new-name', (e) => { e.value = '  '; });
  ctx.windows.fail('account_rename', steps['rename-empty'].error);
  await click(page, 'wa-button[data-action="save-name"]');
  await waitToast(page, steps['rename-empty'].error);
  assert.equal(await dialogTitle(page), '修改店铺名称');
  assert.equal(await page.$eval('#new-name', (e) => e.value), '  ');
  const before = calls(ctx.windows, 'snapshot').length;
  ctx.windows.answer('account_rename', steps.rename.answer);
  await page.$eval('#new-name', (e) => { e.value = '改过的店'; });
  await click(page, 'wa-button[data-action="save-name"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));
  assert.deepEqual(calls(ctx.windows, 'account_rename').at(-1).payload, { accountId: 'demo-studio', name: '改过的店' });
  assert.equal(calls(ctx.windows, 'snapshot').length, before + 1);

  // Remove: confirmation first; cancelling sends nothing.
  await click(page, '.account-card wa-button[data-action="remove-account"][data-id="demo-studio"]');
  await page.waitForSelector('#modal .confirm-copy');
  assert.equal(await dialogTitle(page), '移除账号');
  assert.equal(await text(page, '#modal .confirm-copy'), `将移除“${shopName}”的本机缓存和本地登录凭据，不会删除闲鱼上的店铺或交易。`);
  await click(page, '#modal wa-button[data-action="close-modal"]');
  assert.equal(calls(ctx.windows, 'account_remove').length, 0);
  ctx.windows.fail('account_remove', '请先关闭该账号的官方窗口');
  await click(page, '.account-card wa-button[data-action="remove-account"][data-id="demo-studio"]');
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, '请先关闭该账号的官方窗口');
  ctx.windows.answer('account_remove', steps.remove.answer);
  await click(page, '.account-card wa-button[data-action="remove-account"][data-id="demo-studio"]');
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await waitToast(page, '已移除账号');
  assert.deepEqual(calls(ctx.windows, 'account_remove').map((c) => c.payload), [{ accountId: 'demo-studio' }, { accountId: 'demo-studio' }]);
});

test('import dialog: a refusal keeps what was typed; success goes to the live shops', async () => {
  const steps = recorded();
  const page = await openDemo();
  await goAccounts(page);
  await click(page, '.add-card');
  await page.waitForSelector('#modal #login-progress');
  assert.equal(await dialogTitle(page), '添加闲鱼账号');
  // The core's idle status has a message of its own, which the line shows.
  assert.equal(await text(page, '#login-progress'), recorded()['login-status'].answer.message);
  await click(page, '#modal wa-button[data-action="cookie-form"]');
  await page.waitForSelector('#modal wa-textarea#import-cookie');
  assert.equal(await dialogTitle(page), '导入已有登录凭据');
  assert.equal(await page.$eval('#import-cookie', (e) => e.getAttribute('spellcheck')), 'false');
  // The cookies go to the system's secret store, not into the database: the hint says only where.
  assert.equal(await text(page, '#modal .hint'), '从已登录的 www.goofish.com 复制 Cookie 请求头，或粘贴 Cookie JSON 数组。凭据只保存在本机。');
  const fill = (name, cookies) => page.evaluate(([n, c]) => {
    document.getElementById('import-name').value = n;
    document.getElementById('import-cookie').value = c;
  }, [name, cookies]);
  await fill('新店', 'unb=2200; cookie2=c2');
  ctx.windows.fail('account_import', steps['import-missing'].error);
  await click(page, '#modal wa-button[data-action="import-account"]');
  await waitToast(page, '缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录');
  assert.equal(await dialogTitle(page), '导入已有登录凭据');
  assert.equal(await page.$eval('#import-cookie', (e) => e.value), 'unb=2200; cookie2=c2');

  await fill('新店', 'unb=2200; cookie2=c2; _m_h5_tk=t_1');
  ctx.windows.answer('account_import', steps.import.answer);
  ctx.windows.answer('snapshot', steps['snapshot-after'].answer);
  await click(page, '#modal wa-button[data-action="import-account"]');
  await waitToast(page, '已保存到本机，请验证登录');
  assert.deepEqual(calls(ctx.windows, 'account_import').at(-1).payload, { name: '新店', cookies: 'unb=2200; cookie2=c2; _m_h5_tk=t_1' });
  assert.equal(await dialogTitle(page), null);
  assert.equal(await page.evaluate(() => localStorage.getItem('mode')), 'live');
  assert.equal(await text(page, '.section-head h2'), '我的闲鱼账号');
});

test('login status: revisions, the banner, completion once per attempt, the start-up status', async () => {
  ctx.windows.answer('login_status', status(4, 'waiting', '等待扫码并在手机上确认登录，每秒自动检测…'));
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: liveShops() });
  // The status read at start-up shows at once.
  await page.waitForSelector('#login-status-region .login-banner');
  assert.equal(await text(page, '.login-banner'), '等待扫码并在手机上确认登录，每秒自动检测…扫码后自动保存取消登录');
  const emit = (s) => ctx.windows.emit('login-status', s, { to: 'main' });
  const banner = () => page.evaluate(() => {
    const b = document.querySelector('#login-status-region .login-banner');
    return b ? { classes: b.className, message: b.querySelector('.login-progress-message').textContent, retry: Boolean(b.querySelector('[data-action="login-begin"]')) } : null;
  });

  // Same revision again, or an older one: nothing changes.
  await emit(status(4, 'error', '不该出现'));
  await emit(status(3, 'saving', '也不该出现'));
  await settle();
  assert.equal((await banner()).message, '等待扫码并在手机上确认登录，每秒自动检测…');

  // A core text with a marketplace reason is text, in the banner and in the dialog's line.
  await goAccounts(page);
  await click(page, '.page-actions wa-button[data-action="add-account"]');
  await page.waitForSelector('#modal #login-progress');
  assert.equal(await text(page, '#login-progress'), '等待扫码并在手机上确认登录，每秒自动检测…');
  const reason = `账号已保存，但接口校验未通过：${HOSTILE}。登录窗口已保留。`;
  await emit(status(5, 'error', reason));
  await page.waitForFunction(() => document.querySelector('.login-banner.login-error'));
  assert.deepEqual(await banner(), { classes: 'login-banner login-error', message: reason, retry: true });
  assert.equal(await page.$eval('#login-progress', (e) => e.textContent), reason);
  await assertHostileSafe(page, { root: 'body', actions: undefined });

  // The dialog's button sends the typed note; the answer arriving after a newer event is ignored.
  await page.$eval('#login-name', (e) => { e.value = '我的数码小店'; });
  ctx.windows.answer('login_begin', async () => {
    await emit(status(7, 'verifying', '账号凭据已保存，正在自动校验登录…', 'a2'));
    return status(6, 'waiting', '正在等待扫码登录，每秒自动检测…', 'a2');
  });
  await click(page, '#modal wa-button[data-action="login-begin"]');
  await waitToast(page, '已开始自动检测，扫码后会自动保存账号');
  assert.deepEqual(calls(ctx.windows, 'login_begin').map((c) => c.payload), [{ name: '我的数码小店' }]);
  assert.deepEqual(await banner(), { classes: 'login-banner', message: '账号凭据已保存，正在自动校验登录…', retry: false });

  // Complete: the dialog closes, live shops and the accounts page, one reload, the message.
  ctx.windows.answer('snapshot', liveShops());
  await page.evaluate(() => localStorage.setItem('mode', 'demo'));
  const reloads = calls(ctx.windows, 'snapshot').length;
  await emit(status(8, 'complete', '登录成功，账号已自动添加', 'a2'));
  await waitToast(page, '登录成功，账号已自动添加');
  assert.equal(await dialogTitle(page), null);
  assert.equal(await banner(), null);
  assert.equal(await text(page, '.crumbs .current'), '账号管理');
  assert.equal(await page.evaluate(() => localStorage.getItem('mode')), 'live');
  assert.equal(calls(ctx.windows, 'snapshot').length, reloads + 1);

  // Re-sent after the user moved on (a newer revision of the same attempt): the window stays.
  await click(page, 'wa-button.nav-item[data-page="home"]');
  await page.waitForSelector('.stat-grid');
  await emit(status(9, 'complete', '登录成功，账号已自动添加', 'a2'));
  await settle(200);
  assert.equal(await text(page, '.crumbs .current'), '工作台');
  assert.equal(calls(ctx.windows, 'snapshot').length, reloads + 1);

  // Timeout: the banner offers to go on; with the dialog closed the name is empty.
  await emit(status(10, 'timeout', '等待登录已超过 10 分钟，检测已暂停；点击登录按钮可继续'));
  await page.waitForSelector('.login-banner wa-button[data-action="login-begin"]');
  ctx.windows.answer('login_begin', status(11, 'waiting', '正在等待扫码登录，每秒自动检测…', 'a3'));
  await click(page, '.login-banner wa-button[data-action="login-begin"]');
  await waitToast(page, '已开始自动检测，扫码后会自动保存账号');
  assert.deepEqual(calls(ctx.windows, 'login_begin').at(-1).payload, { name: '' });
  assert.equal((await banner()).message, '正在等待扫码登录，每秒自动检测…');

  // Cancelled: the banner goes.
  await emit(status(12, 'cancelled', '登录窗口已关闭，自动检测已停止', 'a3'));
  await page.waitForFunction(() => !document.querySelector('.login-banner'));
});

// The banner offers a way out whenever the core waits on the seller: giving the login up closes
// the login window in the core; a waiting detection ends "cancelled", and an attempt that failed
// or timed out, which the core keeps as it ended, leaves the banner of this window all the same.
test('login banner: the login can be given up while the core waits on the seller', async () => {
  const cases = [
    { phase: 'waiting', message: '等待扫码并在手机上确认登录，每秒自动检测…', answer: (s) => ({ ...s, phase: 'cancelled', message: '登录窗口已关闭，自动检测已停止', revision: s.revision + 1 }) },
    { phase: 'error', message: '无法打开登录窗口，请重新尝试', answer: (s) => s },
    { phase: 'timeout', message: '等待登录已超过 10 分钟，检测已暂停；点击登录按钮可继续', answer: (s) => s },
    { phase: 'saving', message: '正在保存本机登录态并验证账号' },
    { phase: 'verifying', message: '账号凭据已保存，正在自动校验登录…' },
  ];
  ctx.windows.answer('login_status', status(1, 'idle', '扫码后自动识别并保存账号'));
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: liveShops() });
  await page.waitForSelector('.stat-grid');
  let revision = 1;
  for (const [i, c] of cases.entries()) {
    revision += 1;
    const shown = status(revision, c.phase, c.message, `a${i}`);
    await ctx.windows.emit('login-status', shown, { to: 'main' });
    await page.waitForFunction((m) => document.querySelector('.login-banner .login-progress-message')?.textContent === m, c.message);
    const cancel = '.login-banner [data-action="login-cancel"]';
    if (!c.answer) {
      assert.equal(await page.$(cancel), null, `${c.phase}: the save goes on, nothing to give up`);
      continue;
    }
    assert.equal(await text(page, cancel), '取消登录', c.phase);
    ctx.windows.answer('login_cancel', c.answer(shown));
    await click(page, cancel);
    await page.waitForFunction(() => !document.querySelector('.login-banner'));
    assert.deepEqual(calls(ctx.windows, 'login_cancel').at(-1).payload, {}, c.phase);
    revision = c.answer(shown).revision;
    // The page keeps working, and the next attempt shows its banner again.
    await click(page, 'wa-button.nav-item[data-page="accounts"]');
    await page.waitForSelector('.account-grid');
    await click(page, 'wa-button.nav-item[data-page="home"]');
    await page.waitForSelector('.stat-grid');
    assert.equal(await page.$('.login-banner'), null, `${c.phase}: closed stays closed`);
  }
});

test('start-up: an unreadable login status leaves the workspace and says why', async () => {
  ctx.windows.fail('login_status', '无法读取登录检测状态');
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: liveShops() });
  await waitToast(page, '无法读取登录检测状态');
  assert.ok(await page.$('#app .sidebar'));
  assert.equal(await page.$('#app .fatal'), null);
  // The recorded status of a core with no login running shows no banner.
  assert.equal(recorded()['login-status'].answer.phase, 'idle');
});

test('logs page: shops in view only, result labels, the empty state', async () => {
  const snapshot = liveShops();
  snapshot.logs = [
    { id: 1, accountId: 'live-1001', action: '验证账号', status: 'success', detail: '闲鱼接口返回成功', time: Date.UTC(2026, 2, 2, 3) },
    { id: 2, accountId: 'gone', action: '同步订单', status: 'success', detail: '已删除的店', time: Date.UTC(2026, 2, 2, 2) },
    { id: 3, accountId: 'demo-x', action: '演示同步', status: 'success', detail: '演示数据已读取；未连接闲鱼', time: Date.UTC(2026, 2, 2, 1) },
    { id: 4, accountId: 'live-1002', action: '发送消息', status: 'unknown', detail: '发送结果待确认', time: Date.UTC(2026, 2, 2, 0) },
    { id: 5, accountId: 'live-1002', action: '同步商品', status: 'failed', detail: 'AUTH: 登录已过期，请重新登录账号', time: Date.UTC(2026, 2, 1) },
  ];
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await click(page, 'wa-button.nav-item[data-page="logs"]');
  await page.waitForSelector('.log-table');
  assert.equal(await text(page, '#view .card-head'), '最近操作最多保留展示最近 100 条');
  const rows = () => page.$$eval('.log-table tbody tr', (list) => list.map((r) => [...r.querySelectorAll('td')].slice(1).map((d) => d.textContent)));
  assert.deepEqual(await rows(), [
    ['数码小店', '验证账号', '已完成', '闲鱼接口返回成功'],
    ['新来的店', '发送消息', 'unknown', '发送结果待确认'],
    ['新来的店', '同步商品', '未成功', 'AUTH: 登录已过期，请重新登录账号'],
  ]);
  assert.deepEqual(await page.$$eval('.log-table .badge', (l) => l.map((b) => b.className)), ['badge green', 'badge gray', 'badge red']);
  await page.evaluate(() => {
    const select = document.getElementById('account-filter');
    select.value = 'live-1002';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForFunction(() => document.querySelectorAll('.log-table tbody tr').length === 2);
  await click(page, 'wa-button[data-mode="demo"]');
  await page.waitForFunction(() => document.querySelectorAll('.log-table tbody tr').length === 1);
  ctx.windows.answer('snapshot', { ...snapshot, logs: [] });
  await click(page, 'wa-button[data-action="refresh"]');
  await page.waitForSelector('#view .empty');
  assert.equal(await text(page, '#view .empty'), '还没有操作记录同步数据、生成草稿或执行操作后，会记录在这里。');
});

test('hostile texts: the accounts and logs pages and their dialogs', async () => {
  const snapshot = hostile(liveShops());
  snapshot.logs = hostile([{ id: 1, accountId: 'live-1001', action: '验证账号', status: 'failed', detail: '失败', time: Date.UTC(2026, 2, 2) }]);
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  const cardActions = ['verify', 'official', 'rename', 'remove-account', 'add-account', 'refresh', 'product-account', 'rental-toggle'];
  await goAccounts(page);
  await assertHostileSafe(page, { root: '#view', actions: cardActions });
  await click(page, '.account-card wa-button[data-action="rename"]');
  await page.waitForSelector('#modal wa-input#new-name');
  await assertHostileSafe(page, { root: '#modal', actions: ['save-name', 'close-modal'], shown: false });
  assert.ok((await page.$eval('#new-name', (e) => e.value)).endsWith(HOSTILE));
  await page.evaluate(() => import('/app/frame.js').then((f) => f.closeModal()));
  await click(page, '.account-card wa-button[data-action="remove-account"]');
  await page.waitForSelector('#modal .confirm-copy');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal', 'confirm-operation'] });
  await click(page, '#modal wa-button[data-action="close-modal"]');
  ctx.windows.fail('sync_profile', `AUTH: ${HOSTILE}`);
  await click(page, '.account-card wa-button[data-action="verify"]');
  await waitToast(page, `AUTH: ${HOSTILE}`);
  await assertHostileSafe(page, { root: '#toast' });
  await click(page, 'wa-button.nav-item[data-page="logs"]');
  await page.waitForSelector('.log-table');
  await assertHostileSafe(page, { root: '#view', actions: [] });
});
