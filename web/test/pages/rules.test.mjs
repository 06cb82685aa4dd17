// The rules page: cards, the switch, the form and its keyword splitting, removal, the run and the
// test dialog, in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, chooseShop, click, dialogTitle, emptySnapshot, openApp, pageTests, settle, signedIn, text, waitToast,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile, HOSTILE } from '../harness/hostile.mjs';
import { loadScenario } from '../harness/recorded.mjs';

const ctx = pageTests();

const recorded = () => Object.fromEntries(loadScenario('orders-rules').map((s) => [s.label, s]));

const RULE_ON = {
  id: 'r-on', accountId: 'live-1001', name: '发货时间', keywords: ['发货', '多久'], reply: '今天就发',
  matchMode: 'all', priority: 7, enabled: true, updatedAt: 5,
};
const RULE_OFF = {
  id: 'r-off', accountId: 'live-1002', name: '议价', keywords: ['便宜'], reply: '已经很实在啦',
  matchMode: 'exact', priority: 0, enabled: false,
};

const workspace = () => ({
  ...emptySnapshot(),
  accounts: [
    { id: 'live-1001', mode: 'live', name: '数码小店', status: 'online' },
    { id: 'live-1002', mode: 'live', name: '相机铺子', status: 'online' },
    { id: 'demo-x', mode: 'demo', name: '演示店', status: 'demo' },
  ],
  rules: [RULE_ON, RULE_OFF, { id: 'r-demo', accountId: 'demo-x', name: '演示规则', keywords: ['在吗'], reply: '在的', enabled: true }],
});

const openRules = async (snapshot = workspace()) => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await click(page, 'wa-button.nav-item[data-page="rules"]');
  await page.waitForSelector('#view .page-note');
  return page;
};
const fill = (page, fields) => page.evaluate((f) => {
  for (const [id, value] of Object.entries(f)) document.getElementById(id).value = value;
}, fields);
const formValues = (page) => page.evaluate(() => Object.fromEntries(
  ['form-account', 'rule-name', 'rule-keywords', 'rule-mode', 'rule-priority', 'rule-reply'].map((id) => [id, String(document.getElementById(id).value)]),
));

test('keywords: split at both commas, trimmed, empty pieces dropped', async () => {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  const cases = [
    ['发货', ['发货']],
    ['发货,多久，什么时候', ['发货', '多久', '什么时候']],
    [' 发货 ，, 多久 ,，  ', ['发货', '多久']],
    ['\u3000包邮\u3000，最低价', ['包邮', '最低价']],
    ['a，，b,,c', ['a', 'b', 'c']],
    ['', []],
    [' ， , ', []],
    ['发货、多久', ['发货、多久']],
  ];
  const got = await page.evaluate(async (list) => {
    const { splitKeywords } = await import('/pages/rules.js');
    return list.map(([input]) => splitKeywords(input));
  }, cases);
  assert.deepEqual(got, cases.map(([, want]) => want));
});

test('rule cards: the shops in view, the switch, chips, reply and footnote', async () => {
  const page = await openRules();
  const cards = () => page.$$eval('.rule-card', (l) => l.map((c) => ({
    on: c.querySelector('wa-switch').hasAttribute('checked'),
    label: c.querySelector('wa-switch').getAttribute('aria-label'),
    name: c.querySelector('.title').textContent,
    shop: c.querySelector('.shop-tag').textContent,
    keywords: [...c.querySelectorAll('.rule-keywords span')].map((k) => k.textContent),
    reply: c.querySelector('blockquote').textContent,
    foot: c.querySelector('.rule-foot').textContent,
  })));
  assert.deepEqual(await cards(), [
    { on: true, label: '停用 发货时间', name: '发货时间', shop: '数码小店', keywords: ['发货', '多久'], reply: '今天就发', foot: '仅生成草稿编辑删除' },
    { on: false, label: '启用 议价', name: '议价', shop: '相机铺子', keywords: ['便宜'], reply: '已经很实在啦', foot: '仅生成草稿编辑删除' },
  ]);
  assert.equal(await text(page, '#view .toolbar'), '关键词匹配 → 生成本地草稿 → 人工确认发送试一条消息生成回复草稿新建规则');
  assert.equal(await text(page, '#view .page-note'), '规则仅在点击“生成回复草稿”时运行。已有草稿不会被覆盖，同一条消息不会重复生成。');
  await chooseShop(page, 'live-1002');
  await page.waitForFunction(() => document.querySelectorAll('.rule-card').length === 1);
  ctx.windows.answer('snapshot', { ...workspace(), rules: [] });
  await click(page, 'wa-button[data-action="refresh"]');
  await page.waitForSelector('#view .empty');
  assert.equal(await text(page, '#view .empty'), '还没有回复规则为常见的发货、议价问题准备一份好用的回复。新建规则');
});

test('switch: each toggle sends the whole stored rule with enabled turned over; a refusal leaves it as stored', async () => {
  const page = await openRules();
  let stored = workspace();
  ctx.windows.answer('rule_save', (payload) => {
    stored = { ...stored, rules: stored.rules.map((r) => (r.id === payload.id ? payload : r)) };
    return payload;
  });
  ctx.windows.answer('snapshot', () => stored);
  await click(page, '.rule-card wa-switch[data-id="r-on"]');
  await page.waitForFunction(() => document.querySelector('.rule-card wa-switch[data-id="r-on"]').getAttribute('aria-label') === '启用 发货时间');
  await click(page, '.rule-card wa-switch[data-id="r-on"]');
  await page.waitForFunction(() => document.querySelector('.rule-card wa-switch[data-id="r-on"]').getAttribute('aria-label') === '停用 发货时间');
  assert.deepEqual(calls(ctx.windows, 'rule_save').map((c) => c.payload), [{ ...RULE_ON, enabled: false }, { ...RULE_ON, enabled: true }]);

  ctx.windows.fail('rule_save', 'RISK: 不该出现在这里');
  await click(page, '.rule-card wa-switch[data-id="r-off"]');
  await waitToast(page, 'RISK: 不该出现在这里');
  assert.equal(await page.$eval('.rule-card wa-switch[data-id="r-off"]', (s) => s.hasAttribute('checked') || s.checked), false);
  assert.deepEqual(calls(ctx.windows, 'rule_save').at(-1).payload, { ...RULE_OFF, enabled: true });
});

test('rule form: new and edit, the core\'s refusal keeps what was typed, remove with confirmation', async () => {
  const steps = recorded();
  const page = await openRules();
  // A new rule starts on the first shop of the mode with "全部店铺", on the shop in scope otherwise.
  await click(page, '.toolbar wa-button[data-action="new-rule"]');
  await page.waitForSelector('#modal #rule-name');
  assert.equal(await dialogTitle(page), '新建回复规则');
  assert.deepEqual(await formValues(page), {
    'form-account': 'live-1001', 'rule-name': '', 'rule-keywords': '', 'rule-mode': 'any', 'rule-priority': '0', 'rule-reply': '',
  });
  assert.equal(await page.$eval('#form-account', (s) => s.hasAttribute('disabled')), false);
  assert.deepEqual(await page.$$eval('#rule-mode wa-option', (l) => l.map((o) => [o.value, o.textContent])),
    [['any', '包含任意关键词'], ['all', '包含全部关键词'], ['exact', '整句精确匹配']]);
  await fill(page, { 'form-account': 'live-1002', 'rule-name': '今天发货', 'rule-keywords': ' ，, ', 'rule-reply': '今天就发', 'rule-priority': '' });
  ctx.windows.fail('rule_save', steps['rule-save-no-keywords'].error);
  await click(page, '#modal wa-button[data-action="save-rule"]');
  await waitToast(page, '请输入 1 至 20 个有效关键词，每个不超过 100 字节');
  assert.equal(await dialogTitle(page), '新建回复规则');
  assert.equal((await formValues(page))['rule-keywords'], ' ，, ');
  assert.deepEqual(calls(ctx.windows, 'rule_save').at(-1).payload, {
    id: '', accountId: 'live-1002', name: '今天发货', keywords: [], reply: '今天就发', matchMode: 'any', priority: 0, enabled: true,
  });
  await fill(page, { 'rule-keywords': '今天 , 发货，，', 'rule-mode': 'all', 'rule-priority': '12' });
  ctx.windows.answer('rule_save', steps['rule-save'].answer);
  await click(page, '#modal wa-button[data-action="save-rule"]');
  await waitToast(page, '回复规则已保存');
  assert.equal(await dialogTitle(page), null);
  assert.deepEqual(calls(ctx.windows, 'rule_save').at(-1).payload, {
    id: '', accountId: 'live-1002', name: '今天发货', keywords: ['今天', '发货'], reply: '今天就发', matchMode: 'all', priority: 12, enabled: true,
  });

  // Editing a disabled rule: its values, the shop fixed, and it stays disabled.
  await click(page, '.rule-card wa-button[data-action="edit-rule"][data-id="r-off"]');
  await page.waitForSelector('#modal #rule-name');
  assert.equal(await dialogTitle(page), '编辑回复规则');
  assert.deepEqual(await formValues(page), {
    'form-account': 'live-1002', 'rule-name': '议价', 'rule-keywords': '便宜', 'rule-mode': 'exact', 'rule-priority': '0', 'rule-reply': '已经很实在啦',
  });
  assert.equal(await page.$eval('#form-account', (s) => s.hasAttribute('disabled')), true);
  await fill(page, { 'rule-keywords': '便宜,最低' });
  await click(page, '#modal wa-button[data-action="save-rule"]');
  await waitToast(page, '回复规则已保存');
  assert.deepEqual(calls(ctx.windows, 'rule_save').at(-1).payload, {
    id: 'r-off', accountId: 'live-1002', name: '议价', keywords: ['便宜', '最低'], reply: '已经很实在啦', matchMode: 'exact', priority: 0, enabled: false,
  });
  await click(page, '.rule-card wa-button[data-action="edit-rule"][data-id="r-on"]');
  await page.waitForSelector('#modal #rule-name');
  assert.equal((await formValues(page))['rule-keywords'], '发货，多久');
  await click(page, '#modal wa-button[data-action="close-modal"]');

  // With one shop in scope the form starts on it.
  await chooseShop(page, 'live-1002');
  await click(page, '.toolbar wa-button[data-action="new-rule"]');
  await page.waitForSelector('#modal #rule-name');
  assert.equal((await formValues(page))['form-account'], 'live-1002');
  await click(page, '#modal wa-button[data-action="close-modal"]');

  // Remove: confirmation first; cancelling sends nothing.
  await click(page, '.rule-card wa-button[data-action="remove-rule"][data-id="r-off"]');
  await page.waitForSelector('#modal .confirm-copy');
  assert.equal(await dialogTitle(page), '删除回复规则');
  assert.equal(await text(page, '#modal .confirm-copy'), '已生成的草稿会保留，之后不会再匹配此规则。');
  await click(page, '#modal wa-button[data-action="close-modal"]');
  assert.equal(calls(ctx.windows, 'rule_remove').length, 0);
  await click(page, '.rule-card wa-button[data-action="remove-rule"][data-id="r-off"]');
  ctx.windows.answer('rule_remove', steps['rule-remove'].answer);
  const reloads = calls(ctx.windows, 'snapshot').length;
  await click(page, '#modal wa-button[data-action="confirm-operation"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));
  for (let i = 0; i < 100 && calls(ctx.windows, 'snapshot').length === reloads; i += 1) await settle();
  assert.equal(calls(ctx.windows, 'snapshot').length, reloads + 1);
  assert.deepEqual(calls(ctx.windows, 'rule_remove').map((c) => c.payload), [{ accountId: 'live-1002', id: 'r-off' }]);
});

test('no shop: the form and the test dialog refuse with "请先添加账号"', async () => {
  const page = await openRules({ ...emptySnapshot() });
  for (const action of ['new-rule', 'test-rules']) {
    await page.evaluate(() => { document.querySelector('#toast').textContent = ''; });
    await click(page, `.toolbar wa-button[data-action="${action}"]`);
    await waitToast(page, '请先添加账号');
    assert.equal(await dialogTitle(page), null);
  }
});

test('run and test: drafts through the chooser; the test dialog stays open for the next try', async () => {
  const steps = recorded();
  const page = await openRules();
  await click(page, '.toolbar wa-button[data-action="run-rules"]');
  await page.waitForSelector('#modal #form-account');
  assert.equal(await dialogTitle(page), '选择操作店铺');
  await page.$eval('#form-account', (s) => { s.value = 'live-1002'; });
  ctx.windows.answer('rule_run', steps['rule-run'].answer);
  await click(page, '#modal wa-button[data-action="confirm-account"]');
  await waitToast(page, `生成 ${steps['rule-run'].answer.count} 条回复草稿，尚未发送`);
  assert.ok(steps['rule-run'].answer.count > 0, 'the recorded demo run writes drafts');
  await chooseShop(page, 'live-1001');
  ctx.windows.answer('rule_run', steps['rule-run-again'].answer);
  await click(page, '.toolbar wa-button[data-action="run-rules"]');
  await waitToast(page, '生成 0 条回复草稿，尚未发送');
  assert.deepEqual(calls(ctx.windows, 'rule_run').map((c) => c.payload), [{ accountId: 'live-1002' }, { accountId: 'live-1001' }]);

  await click(page, '.toolbar wa-button[data-action="test-rules"]');
  await page.waitForSelector('#modal #test-text');
  assert.equal(await dialogTitle(page), '试一条买家消息');
  assert.equal(await page.$eval('#form-account', (s) => s.value), 'live-1001');
  const results = () => page.$$eval('#rule-test-results > *', (l) => l.map((r) => r.textContent));
  assert.deepEqual(await results(), []);
  // The recorded answer: the switched-off shipping rule is not among the matches.
  const matches = steps['rule-test'].answer.matches;
  assert.deepEqual(matches.map((r) => r.id), ['rule-web-test']);
  ctx.windows.answer('rule_test', steps['rule-test'].answer);
  await fill(page, { 'test-text': '你好，今天可以发货吗？' });
  await click(page, '#modal wa-button[data-action="match-rules"]');
  await page.waitForSelector('#rule-test-results .rule-test-result');
  assert.deepEqual(await results(), matches.map((r) => r.name + r.reply));
  assert.deepEqual(calls(ctx.windows, 'rule_test').at(-1).payload, { accountId: 'live-1001', text: '你好，今天可以发货吗？' });
  ctx.windows.answer('rule_test', steps['rule-test-none'].answer);
  await fill(page, { 'test-text': '在吗' });
  await click(page, '#modal wa-button[data-action="match-rules"]');
  await page.waitForSelector('#rule-test-results .empty-text');
  assert.deepEqual(await results(), ['没有匹配规则，可调整关键词后再试。']);
  ctx.windows.fail('rule_test', 'text 不能为空且不能超过 8000 字节');
  await fill(page, { 'test-text': '' });
  await click(page, '#modal wa-button[data-action="match-rules"]');
  await waitToast(page, 'text 不能为空且不能超过 8000 字节');
  assert.equal(await dialogTitle(page), '试一条买家消息');
});

test('hostile texts: the rules page, the form, the confirmation and the test results', async () => {
  const snapshot = hostile(workspace());
  const page = await openRules(snapshot);
  await assertHostileSafe(page, { root: '#view', actions: ['refresh', 'product-account', 'test-rules', 'run-rules', 'new-rule', 'toggle-rule', 'edit-rule', 'remove-rule'] });
  await click(page, '.rule-card wa-button[data-action="edit-rule"]');
  await page.waitForSelector('#modal #rule-name');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal', 'save-rule'] });
  assert.ok((await page.$eval('#rule-reply', (e) => e.value)).endsWith(HOSTILE));
  await click(page, '#modal wa-button[data-action="close-modal"]');
  await click(page, '.rule-card wa-button[data-action="remove-rule"]');
  await page.waitForSelector('#modal .confirm-copy');
  await assertHostileSafe(page, { root: '#modal', actions: ['close-modal', 'confirm-operation'], shown: false });
  await click(page, '#modal wa-button[data-action="close-modal"]');
  await click(page, '.toolbar wa-button[data-action="test-rules"]');
  await page.waitForSelector('#modal #test-text');
  ctx.windows.answer('rule_test', { matches: snapshot.rules.slice(0, 2) });
  await click(page, '#modal wa-button[data-action="match-rules"]');
  await page.waitForSelector('#rule-test-results .rule-test-result');
  await assertHostileSafe(page, { root: '#modal', actions: ['match-rules'] });
  ctx.windows.fail('rule_test', HOSTILE);
  await click(page, '#modal wa-button[data-action="match-rules"]');
  await waitToast(page, HOSTILE);
  await assertHostileSafe(page, { root: '#toast' });
});
