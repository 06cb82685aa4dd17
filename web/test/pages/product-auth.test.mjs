// The product sign-in interface in Chromium: the sign-in screen, QR polling with the callback
// event, the status refresh and its stale answers, the expiry lock, the account dialog and the
// welcome that cannot be dismissed, the survey, sign-out, and the detached window.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, click, emptySnapshot, openApp, pageTests, settle, signedIn, text,
} from '../harness/app.mjs';
import { assertHostileSafe, HOSTILE } from '../harness/hostile.mjs';

const ctx = pageTests();
const toastIs = (page, message) => page.waitForFunction((m) => document.querySelector('#toast').textContent === m, message);
const dialogLabel = (page) => page.evaluate(() => {
  const d = document.querySelector('#modal wa-dialog');
  return d ? d.label : null;
});

async function signedOutWindow() {
  ctx.windows.answer('app_auth_start', { connected: false, pending: true });
  ctx.windows.answer('app_auth_poll', { connected: false, pending: true });
  ctx.windows.answer('snapshot', emptySnapshot());
  return openApp(ctx.windows, { status: { connected: false } });
}

test('sign-in: the screen, start, a poll that connects opens the workspace in live mode', async () => {
  const page = await signedOutWindow();
  assert.equal(await text(page, '.auth-card h1'), '栗舍');
  assert.equal(await text(page, '.auth-card wa-button[data-action="product-login"]'), '微信扫码登录');
  assert.equal(await text(page, '.auth-status'), '登录后开始使用，60 天内免重复登录。');
  await click(page, 'wa-button[data-action="product-login"]');
  await page.waitForFunction(() => document.querySelector('.auth-card wa-button').textContent === '重新扫码');
  assert.equal(await text(page, '.auth-status'), '请在扫码窗口使用微信确认，成功后自动进入。');
  ctx.windows.answer('app_auth_poll', signedIn());
  await page.waitForSelector('#app .sidebar', { timeout: 5000 });
  await toastIs(page, '登录成功');
  assert.equal(await page.evaluate(() => localStorage.getItem('mode')), 'live');
  assert.equal(await text(page, '.topbar wa-button.product-account'), '栗子店主');
  assert.deepEqual(calls(ctx.windows, 'app_auth_poll').map((c) => c.payload), [{ callback: false }]);
  // Polling has stopped.
  await settle(2300);
  assert.equal(calls(ctx.windows, 'app_auth_poll').length, 1);
});

test('two product-login-returned during one held poll give exactly one more poll, with callback', async () => {
  const page = await signedOutWindow();
  await click(page, 'wa-button[data-action="product-login"]');
  const held = ctx.windows.hold('app_auth_poll');
  await ctx.windows.emit('product-login-returned', {});
  const first = await held.called;
  assert.deepEqual(first.payload, { callback: true });
  await ctx.windows.emit('product-login-returned', {});
  await ctx.windows.emit('product-login-returned', {});
  await settle(100);
  assert.equal(calls(ctx.windows, 'app_auth_poll').length, 1);
  held.release();
  await page.waitForFunction(() => true);
  await settle(200);
  assert.deepEqual(calls(ctx.windows, 'app_auth_poll').map((c) => c.payload), [{ callback: true }, { callback: true }]);
});

test('an expired attempt returns to the screen with 二维码已过期，请重新扫码', async () => {
  const page = await signedOutWindow();
  await click(page, 'wa-button[data-action="product-login"]');
  ctx.windows.answer('app_auth_poll', { connected: false, expired: true });
  await ctx.windows.emit('product-login-returned', {});
  await toastIs(page, '二维码已过期，请重新扫码');
  assert.equal(await text(page, '.auth-card wa-button[data-action="product-login"]'), '微信扫码登录');
  const polls = calls(ctx.windows, 'app_auth_poll').length;
  await settle(2300);
  assert.equal(calls(ctx.windows, 'app_auth_poll').length, polls, 'polling stopped');
});

test('a status answer that arrives after a newer status was accepted is dropped', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  ctx.windows.answer('app_sync_info', { conflicts: [] });
  const held = ctx.windows.hold('app_auth_status');
  ctx.windows.answer('app_auth_status', { connected: false });
  await click(page, 'wa-button.product-account');
  await held.called;
  // Meanwhile sign-out answers and is accepted.
  ctx.windows.answer('app_auth_logout', signedIn({ displayName: '新名字' }));
  await page.evaluate(async () => {
    const { features } = await import('/app/frame.js');
    await features.productAuth.action('product-logout');
  });
  await page.waitForFunction(() => document.querySelector('.topbar wa-button.product-account').textContent === '新名字');
  held.release();
  await settle(300);
  // The old answer said "signed out"; it came too late and changed nothing.
  assert.ok(await page.$('#app .sidebar'));
});

test('the expiry lock re-arms past the timer maximum and locks at the end of the session', async () => {
  const start = new Date('2026-03-01T10:00:00+08:00').getTime();
  await ctx.windows.clock.install({ time: start });
  const expiresAt = start + 2_147_483_647 + 3 * 24 * 3600 * 1000;
  const page = await openApp(ctx.windows, { status: signedIn({}, { expiresAt }), snapshot: emptySnapshot() });
  await page.clock.fastForward(2_147_483_647 + 1000);
  await settle(100);
  assert.ok(await page.$('#app .sidebar'), 'still signed in after the timer maximum');
  ctx.windows.answer('app_auth_status', signedIn({}, { expiresAt }));
  await page.clock.fastForward(3 * 24 * 3600 * 1000);
  await page.waitForSelector('#app .auth-gate .auth-card');
});

test('welcome: a new user gets the account dialog; Escape and close keep it, a select inside still closes', async () => {
  const page = await openApp(ctx.windows, { status: signedIn({ onboardingCompleted: false, displayName: '' }), snapshot: emptySnapshot() });
  await page.waitForSelector('#modal wa-dialog #profile-name');
  assert.equal(await dialogLabel(page), '欢迎来到栗舍');
  assert.equal(await text(page, '#modal wa-button[data-action="product-profile-save"]'), '完成并进入');
  // A select inside the dialog opens and closes; the dialog stays.
  const select = await page.evaluate(async () => {
    const ui = await import('/vendor/components.js');
    const { html } = await import('/app/html.js');
    const holder = document.createElement('div');
    document.querySelector('#modal .modal-body').append(holder);
    ui.mount(holder, html`<select id="inner"><option value="a">甲</option><option value="b">乙</option></select>`);
    const el = document.getElementById('inner');
    await el.updateComplete;
    el.open = true;
    await new Promise((r) => setTimeout(r, 300));
    el.open = false;
    await new Promise((r) => setTimeout(r, 300));
    return { open: el.open, dialog: document.querySelector('#modal wa-dialog').open };
  });
  assert.deepEqual(select, { open: false, dialog: true });
  await page.keyboard.press('Escape');
  await settle(300);
  assert.equal(await page.evaluate(() => document.querySelector('#modal wa-dialog').open), true, 'Escape');
  await page.evaluate(() => document.querySelector('#modal wa-dialog').shadowRoot.querySelector('[part~="close-button"]').click());
  await settle(300);
  assert.equal(await page.evaluate(() => document.querySelector('#modal wa-dialog').open), true, 'close button');
  await page.evaluate(() => document.querySelector('#modal wa-dialog').requestClose?.());
  await settle(200);
  assert.equal(await dialogLabel(page), '欢迎来到栗舍');
});

test('profile: the name and phone checks, then the survey as the next step', async () => {
  const page = await openApp(ctx.windows, { status: signedIn({ onboardingCompleted: false, surveyCompleted: false, displayName: '' }), snapshot: emptySnapshot() });
  await page.waitForSelector('#modal #profile-name');
  ctx.windows.answer('app_auth_profile', (payload) => signedIn({ ...payload, onboardingCompleted: true, surveyCompleted: false }));
  const save = async (name, phone) => {
    await page.evaluate(([n, p]) => {
      document.getElementById('profile-name').value = n;
      document.getElementById('profile-phone').value = p;
    }, [name, phone]);
    await click(page, '#modal wa-button[data-action="product-profile-save"]');
    await settle(150);
    const error = await page.$('#profile-error');
    return error ? error.textContent() : null;
  };
  const refused = [
    ['', '13800138000', '请填写昵称'],
    ['  ', '13800138000', '请填写昵称'],
    ['小栗', '12800138000', '请填写正确的 11 位手机号'],
    ['小栗', '1380013800', '请填写正确的 11 位手机号'],
    ['小栗', '138001380001', '请填写正确的 11 位手机号'],
    ['小栗', '', '请填写正确的 11 位手机号'],
    ['小栗', '1380013800a', '请填写正确的 11 位手机号'],
  ];
  for (const [name, phone, want] of refused) assert.equal(await save(name, phone), want, `${name}/${phone}`);
  assert.equal(calls(ctx.windows, 'app_auth_profile').length, 0);
  // A refusal of the core stays in the dialog.
  ctx.windows.fail('app_auth_profile', '资料未保存，请检查手机号及必填信息');
  assert.equal(await save(' 小栗 ', ' 13800138000 '), '资料未保存，请检查手机号及必填信息');
  ctx.windows.answer('app_auth_profile', (payload) => signedIn({ ...payload, onboardingCompleted: true, surveyCompleted: false }));
  await save(' 小栗 ', ' 13800138000 ');
  assert.deepEqual(calls(ctx.windows, 'app_auth_profile').at(-1).payload, { displayName: '小栗', phone: '13800138000' });
  await toastIs(page, '账号资料已保存');
  assert.equal(await dialogLabel(page), '了解一下你的生意');
  // The survey's later button closes it for this run.
  await click(page, '#modal wa-button[data-action="product-survey-later"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));
});

test('survey: 其他 without text is refused, with text the text is sent', async () => {
  const page = await openApp(ctx.windows, { status: signedIn({ surveyCompleted: false }), snapshot: emptySnapshot() });
  await page.waitForSelector('#modal .product-survey');
  ctx.windows.answer('app_auth_survey', (payload) => signedIn({ ...payload, surveyCompleted: true }));
  const choose = (question, choice) => click(page, `#modal wa-button[data-question="${question}"][data-choice="${choice}"]`);
  await choose('merchantType', '其他');
  await page.waitForSelector('#survey-merchantType');
  await choose('discoverySource', '小红书');
  await page.waitForSelector('#modal wa-button[data-choice="小红书"].selected');
  assert.equal(await page.$eval('#modal wa-button[data-choice="小红书"]', (e) => e.getAttribute('aria-pressed')), 'true');
  await click(page, '#modal wa-button[data-action="product-survey-save"]');
  await page.waitForFunction(() => document.getElementById('survey-error').textContent === '请回答两道问题，选择其他时补充说明');
  assert.equal(calls(ctx.windows, 'app_auth_survey').length, 0);
  await page.evaluate(() => {
    document.getElementById('survey-merchantType').value = '  婚纱租赁  ';
  });
  // Another choice keeps the text typed under 其他.
  await choose('discoverySource', '朋友推荐');
  await page.waitForFunction(() => document.getElementById('survey-merchantType') && document.getElementById('survey-merchantType').value === '婚纱租赁');
  await click(page, '#modal wa-button[data-action="product-survey-save"]');
  await toastIs(page, '感谢反馈');
  assert.deepEqual(calls(ctx.windows, 'app_auth_survey').at(-1).payload, { merchantType: '婚纱租赁', discoverySource: '朋友推荐' });
  assert.equal(await dialogLabel(page), null);
});

test('sign-out returns to the screen; a refused sign-out keeps the user in', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  ctx.windows.answer('app_sync_info', { conflicts: [] });
  await click(page, 'wa-button.product-account');
  await page.waitForSelector('#modal #profile-name');
  assert.equal(await dialogLabel(page), '我的账号');
  ctx.windows.fail('app_auth_logout', '退出尚未完成，请联网重试');
  await click(page, '#modal wa-button[data-action="product-logout"]');
  await toastIs(page, '退出尚未完成，请联网重试');
  assert.ok(await page.$('#app .sidebar'));
  ctx.windows.answer('app_auth_logout', { connected: false });
  await click(page, '#modal wa-button[data-action="product-logout"]');
  await page.waitForSelector('#app .auth-gate .auth-card');
  await toastIs(page, '已退出登录');
});

test('the account dialog tells of records that stay on this machine and opens their list', async () => {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: emptySnapshot() });
  ctx.windows.answer('app_sync_info', {
    conflicts: [],
    setAside: [
      { accountId: 'live-1', id: '31/0001', kind: 'orders', reason: '业务记录编号无效', side: 'local' },
      { accountId: 'live-1', id: 'd1', kind: 'rentalDevices', reason: '云端记录内容无效', side: 'cloud' },
    ],
    status: { configured: true, error: '', running: false },
  });
  await click(page, 'wa-button.product-account');
  await page.waitForSelector('#modal #profile-name');
  assert.equal(await text(page, '#modal .sync-local-only-note p'),
    '2 条记录仅保存在本机，未备份到云端：业务记录编号无效；云端记录内容无效');
  await click(page, '#modal .sync-local-only-note wa-button[data-action="product-sync"]');
  await page.waitForSelector('#modal .sync-local-only li');
  assert.equal(await dialogLabel(page), '处理同步冲突');
  assert.equal(await text(page, '#modal .sync-local-only h3'), '2 条记录仅保存在本机');
  assert.deepEqual(await page.$$eval('#modal .sync-local-only li strong', (l) => l.map((e) => e.textContent)),
    ['订单 31/0001', '设备 d1']);
});

test('a detached window shows 请在主窗口重新登录 and never opens the welcome', async () => {
  ctx.windows.answer('window_context', { accountId: 'live-1', sessionId: 's1' });
  const page = await openApp(ctx.windows, { label: 'chat-0a1b', status: { connected: false } });
  assert.equal(await text(page, '.auth-card .auth-note'), '请在主窗口重新登录');
  assert.equal(await page.$('wa-button[data-action="product-login"]'), null);
  await page.close();
  const chat = await openApp(ctx.windows, {
    label: 'chat-0a1b',
    status: signedIn({ onboardingCompleted: false }),
    snapshot: emptySnapshot(),
  });
  await settle(200);
  assert.equal(await dialogLabel(chat), null);
  assert.equal(await chat.$('.product-account'), null, 'no sign-in entry in a detached window');
});

test('hostile texts: sign-in screen, account dialog, survey, error lines and toasts', async () => {
  const user = {
    displayName: HOSTILE, phone: HOSTILE, phoneVerified: true, merchantType: HOSTILE, discoverySource: HOSTILE,
    surveyCompleted: false,
  };
  const page = await openApp(ctx.windows, { status: signedIn(user), snapshot: emptySnapshot() });
  await page.waitForSelector('#modal .product-survey');
  await assertHostileSafe(page, {
    root: '#modal',
    actions: ['product-survey-choice', 'product-survey-later', 'product-survey-save'],
    shown: false,
  });
  // Free text stands under 其他, as the field's value.
  assert.equal(await page.$eval('#survey-merchantType', (e) => e.value), HOSTILE);
  assert.equal(await page.$eval('#modal wa-button[data-question="merchantType"][data-choice="其他"]', (e) => e.getAttribute('aria-pressed')), 'true');
  ctx.windows.fail('app_auth_survey', HOSTILE);
  await click(page, '#modal wa-button[data-action="product-survey-save"]');
  await page.waitForFunction((t) => document.getElementById('survey-error').textContent === t, HOSTILE);
  await assertHostileSafe(page, { root: '#survey-error' });

  ctx.windows.answer('app_sync_info', { conflicts: [] });
  await click(page, '#modal wa-button[data-action="product-survey-later"]');
  await page.waitForFunction(() => !document.querySelector('#modal wa-dialog'));
  await click(page, 'wa-button.product-account');
  await page.waitForSelector('#modal #profile-name');
  await assertHostileSafe(page, { root: '#modal', actions: ['product-survey', 'product-logout', 'product-profile-save'], shown: false });
  assert.equal(await page.$eval('#profile-name', (e) => e.value), HOSTILE);
  await assertHostileSafe(page, { root: '.topbar', actions: ['product-account', 'update-check'] });
  ctx.windows.fail('app_auth_logout', HOSTILE);
  await click(page, '#modal wa-button[data-action="product-logout"]');
  await toastIs(page, HOSTILE);
  await assertHostileSafe(page, { root: '#toast' });

  ctx.windows.answer('app_auth_logout', { connected: false });
  await click(page, '#modal wa-button[data-action="product-logout"]');
  await page.waitForSelector('#app .auth-gate .auth-card');
  await assertHostileSafe(page, { root: '#app', actions: ['product-login'], shown: false });
});
