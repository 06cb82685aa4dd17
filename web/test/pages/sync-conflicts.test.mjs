// The sync conflicts dialog and the records the backup leaves on this machine, opened from a
// stand-in account panel that loads the list as the product sign-in panel does.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, test } from 'node:test';

import { installFrameContext, toastsAfter } from '../harness/frame-context.mjs';
import { importModules, startHarness } from '../harness/harness.mjs';
import { loadScenario } from '../harness/recorded.mjs';

let harness;
let windows;
let page;
let conflicts;
let setAside;

before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());
beforeEach(async () => {
  windows = await harness.newContext();
  const info = Object.fromEntries(loadScenario('notices').map((s) => [s.label, s]))['sync-info'].answer;
  conflicts = [];
  setAside = [];
  windows.answer('app_sync_info', () => ({ ...info, conflicts, setAside }));
  windows.answer('app_sync_resolve', ({ kind, accountId, id }) => {
    conflicts = conflicts.filter((c) => !(c.kind === kind && c.accountId === accountId && c.id === id));
    return { ok: true };
  });
  page = await windows.open('main', { withoutMainModule: true });
  await installFrameContext(page);
  await importModules(page, './account/sync-conflicts.js');
  await page.evaluate(() => {
    const { html } = window.modules['./app/html.js'];
    const { api, btn, modal } = window.ctx;
    const sync = window.modules['./account/sync-conflicts.js'].createSyncConflicts({ api, button: btn, modal });
    window.handlers.push((name, element) => sync.action(name, element));
    window.handlers.push(async (name) => {
      if (name !== 'product-account') return false;
      await sync.load();
      modal('我的账号', html`<div class="account-tools">${sync.toolButton()}</div>${sync.localOnlyNote()}`);
      return true;
    });
    const { mount } = window.modules['./vendor/components.js'];
    mount(document.querySelector('#app'), html`${btn('product-account', '我的账号')}`);
  });
});
afterEach(async () => {
  try {
    windows.check();
  } finally {
    await windows.close();
  }
});

const rule = (id, local, cloud) => ({ kind: 'rules', accountId: 'live-1', id, local, cloud });
const dialog = () => page.evaluate(() => {
  const d = document.querySelector('#modal wa-dialog');
  if (!d) return null;
  return {
    title: d.getAttribute('label'),
    headings: [...d.querySelectorAll('.sync-conflict strong')].map((e) => e.textContent),
    copies: [...d.querySelectorAll('.sync-conflict pre')].map((e) => e.textContent),
    columns: [...d.querySelectorAll('.sync-versions > div > div:first-child')].map((e) => e.textContent),
    text: d.querySelector('.modal-body').textContent,
    actions: [...d.querySelectorAll('[data-action]')].map((e) => `${e.getAttribute('data-action')}:${e.getAttribute('data-index') ?? ''}`),
  };
});
const idle = () => page.waitForFunction(() => !window.ctx.isBusy());
const click = async (selector) => {
  await page.click(selector);
  await idle();
};

test('the panel offers the dialog only while conflicts wait', async () => {
  await click('#app [data-action="product-account"]');
  assert.equal(await page.$$eval('#modal [data-action="product-sync"]', (l) => l.length), 0);

  conflicts = [rule('r1', { name: '本机规则', keyword: '租' }, { name: '云端规则', keyword: '借' })];
  await click('#modal [data-action="close-modal"]');
  await click('#app [data-action="product-account"]');
  await click('#modal [data-action="product-sync"]');
  const shown = await dialog();
  delete shown.text;
  assert.deepEqual(shown, {
    title: '处理同步冲突',
    headings: ['本机规则'],
    copies: [JSON.stringify(conflicts[0].local, null, 2), JSON.stringify(conflicts[0].cloud, null, 2)],
    columns: ['本机', '云端'],
    actions: ['product-sync-local:0', 'product-sync-cloud:0', 'product-account:'],
  });
  // Failing to load the list is a toast, and no panel.
  await click('#modal [data-action="product-account"]');
  await page.evaluate(() => window.modules['./vendor/components.js'].closeDialog());
  windows.fail('app_sync_info', '数据库暂时不可用');
  await click('#app [data-action="product-account"]');
  assert.deepEqual(await toastsAfter(page, 1), [{ message: '数据库暂时不可用', error: true }]);
  assert.equal(await dialog(), null);
});

test('resolving by position redraws from a fresh list, down to "没有待处理的冲突"', async () => {
  conflicts = [rule('r1', { name: 'A' }, { name: 'A2' }), rule('r2', { name: 'B' }, { name: 'B2' })];
  await click('#app [data-action="product-account"]');
  await click('#modal [data-action="product-sync"]');
  await click('#modal [data-action="product-sync-cloud"][data-index="1"]');
  assert.deepEqual((await dialog()).headings, ['A']);
  await click('#modal [data-action="product-sync-local"][data-index="0"]');
  const last = await dialog();
  assert.equal(last.text, '没有待处理的冲突');
  assert.deepEqual(last.actions, ['product-account:']);
  const resolves = windows.calls.filter((c) => c.action === 'app_sync_resolve').map((c) => c.payload);
  assert.deepEqual(resolves, [
    { kind: 'rules', accountId: 'live-1', id: 'r2', choice: 'cloud' },
    { kind: 'rules', accountId: 'live-1', id: 'r1', choice: 'local' },
  ]);
  // "返回我的账号" goes back to the panel, now without the dialog's button.
  await click('#modal [data-action="product-account"]');
  assert.equal((await dialog()).title, '我的账号');
  assert.equal(await page.$$eval('#modal [data-action="product-sync"]', (l) => l.length), 0);
});

test('headings fall back side by side; a missing side reads null', async () => {
  conflicts = [
    { kind: 'rentalDevices', accountId: 'live-1', id: 'd1', local: null, cloud: { name: '云端相机', serial: 'S1' } },
    { kind: 'orders', accountId: 'live-1', id: 'o1', cloud: { title: '云端标题' } },
    { kind: 'items', accountId: 'live-1', id: 'i1', local: { title: '本机标题' }, cloud: null },
    { kind: 'rules', accountId: 'live-1', id: 'r1', local: { name: '' }, cloud: { name: '' } },
  ];
  await click('#app [data-action="product-account"]');
  await click('#modal [data-action="product-sync"]');
  const got = await dialog();
  assert.deepEqual(got.headings, ['云端相机', 'o1', '本机标题', 'r1']);
  assert.equal(got.copies[0], 'null');
  assert.equal(got.copies[2], 'null');
  assert.equal(got.copies[5], 'null');
  // Choosing the cloud copy of a record deleted here sends the listed key.
  await click('#modal [data-action="product-sync-cloud"][data-index="0"]');
  assert.deepEqual(windows.calls.at(-2).payload, { kind: 'rentalDevices', accountId: 'live-1', id: 'd1', choice: 'cloud' });
});

test('a stale conflict arrives as the core text; the dialog stays as it was', async () => {
  const stale = Object.fromEntries(loadScenario('notices').map((s) => [s.label, s]))['sync-resolve-stale'];
  conflicts = [rule('r1', { name: 'A' }, { name: 'A2' })];
  await click('#app [data-action="product-account"]');
  await click('#modal [data-action="product-sync"]');
  const before = await dialog();
  windows.fail('app_sync_resolve', stale.error);
  await click('#modal [data-action="product-sync-local"]');
  assert.deepEqual(await toastsAfter(page, 1), [{ message: '冲突已处理，请刷新', error: true }]);
  assert.deepEqual(await dialog(), before);
  assert.equal(windows.calls.filter((c) => c.action === 'app_sync_info').length, 2);
});

test('while one resolution runs, other clicks are ignored', async () => {
  conflicts = [rule('r1', { name: 'A' }, { name: 'A2' }), rule('r2', { name: 'B' }, { name: 'B2' })];
  await click('#app [data-action="product-account"]');
  await click('#modal [data-action="product-sync"]');
  const hold = windows.hold('app_sync_resolve');
  await page.click('#modal [data-action="product-sync-local"][data-index="0"]');
  await hold.called;
  await page.click('#modal [data-action="product-sync-cloud"][data-index="1"]', { force: true });
  hold.release();
  await idle();
  assert.equal(windows.calls.filter((c) => c.action === 'app_sync_resolve').length, 1);
  assert.deepEqual((await dialog()).headings, ['B']);
});

const kept = (kind, id, reason, side, accountId = 'live-1') => ({ accountId, id, kind, reason, side });
const localOnly = () => page.evaluate(() => {
  const d = document.querySelector('#modal wa-dialog');
  const note = d && d.querySelector('.sync-local-only-note');
  const section = d && d.querySelector('.sync-local-only');
  return {
    note: note ? note.querySelector('p').textContent : null,
    buttons: d ? [...d.querySelectorAll('wa-button[data-action="product-sync"]')].map((e) => e.textContent.trim()) : [],
    heading: section ? section.querySelector('h3').textContent : null,
    rows: section ? [...section.querySelectorAll('li')].map((li) => [...li.children].map((e) => e.textContent)) : [],
  };
});

test('records the backup leaves here are told in the panel and listed with their reasons', async () => {
  const noIds = '编号不符合云端要求，这条记录不会上传';
  const refused = '云端保存的版本本机无法读取，本机的修改暂不上传；云端版本更新后会重新核对';
  const cases = [
    { setAside: [], conflicts: [], note: null, buttons: [], heading: null, rows: [] },
    {
      setAside: [
        kept('accounts', 'live 2', '业务记录编号无效', 'local', 'live 2'),
        kept('orders', '31/0001', '业务记录编号无效', 'local'),
        kept('rules', 'r1', '云端记录内容无效', 'cloud'),
      ],
      conflicts: [],
      note: '3 条记录仅保存在本机，未备份到云端：业务记录编号无效；云端记录内容无效',
      buttons: ['查看记录'],
      heading: '3 条记录仅保存在本机',
      rows: [
        ['店铺 live 2', '业务记录编号无效', noIds],
        ['订单 31/0001', 'live-1', '业务记录编号无效', noIds],
        ['自动回复规则 r1', 'live-1', '云端记录内容无效', refused],
      ],
    },
    {
      // Beside a conflict; a list cut at the core's limit does not claim to be all of them.
      setAside: Array.from({ length: 100 }, (_, i) => kept('messages', `m${i}`, '云端记录内容无效', 'cloud')),
      conflicts: [rule('r9', { name: 'A' }, { name: 'A2' })],
      note: '至少 100 条记录仅保存在本机，未备份到云端：云端记录内容无效',
      buttons: ['处理同步冲突', '查看记录'],
      heading: '至少 100 条记录仅保存在本机',
    },
  ];
  for (const c of cases) {
    setAside = c.setAside;
    conflicts = c.conflicts;
    await click('#app [data-action="product-account"]');
    const panel = await localOnly();
    assert.equal(panel.note, c.note);
    assert.deepEqual(panel.buttons, c.buttons);
    if (!c.buttons.length) {
      await page.evaluate(() => window.modules['./vendor/components.js'].closeDialog());
      continue;
    }
    await click('#modal .sync-local-only-note wa-button[data-action="product-sync"]');
    const shown = await localOnly();
    assert.equal((await dialog()).title, '处理同步冲突');
    assert.equal(shown.heading, c.heading);
    if (c.rows) assert.deepEqual(shown.rows, c.rows);
    else assert.equal(shown.rows.length, c.setAside.length);
    assert.equal((await dialog()).headings.length, c.conflicts.length);
    await click('#modal [data-action="product-account"]');
    await page.evaluate(() => window.modules['./vendor/components.js'].closeDialog());
  }
});

test('hostile record data stays text in headings and copies', async () => {
  const evil = '</pre><img src=x onerror="window.pwned=1"><b>x</b>&"\'';
  conflicts = [{ kind: 'rules', accountId: 'live-1', id: evil, local: { name: evil, keyword: evil }, cloud: { reply: evil } }];
  setAside = [kept(evil, evil, evil, evil, evil)];
  await click('#app [data-action="product-account"]');
  assert.equal((await localOnly()).note, `1 条记录仅保存在本机，未备份到云端：${evil}`);
  await click('#modal [data-action="product-sync"]');
  const got = await dialog();
  assert.deepEqual(got.headings, [evil]);
  assert.deepEqual(got.copies, [JSON.stringify(conflicts[0].local, null, 2), JSON.stringify(conflicts[0].cloud, null, 2)]);
  assert.deepEqual((await localOnly()).rows, [[`${evil} ${evil}`, evil, evil, '']]);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#modal img, #modal b').length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
});
