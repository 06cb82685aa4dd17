// The harness proves its own boundaries: what it must catch, it catches.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, test } from 'node:test';

import { importModules, startHarness } from '../harness/harness.mjs';

let harness;
let windows;
let page;

before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());
beforeEach(async () => {
  windows = await harness.newContext();
  page = await windows.open('main', { withoutMainModule: true });
  await importModules(page, './vendor/components.js', './app/html.js');
});
afterEach(async () => windows.close());

const mountMarkup = (markup) =>
  page.evaluate((text) => {
    const { mount } = window.modules['./vendor/components.js'];
    const { raw } = window.modules['./app/html.js'];
    mount(document.querySelector('#app'), raw(text));
  }, markup);

test('a style attribute in mounted markup trips the trap', async () => {
  windows.check();
  await mountMarkup('<div id="styled" style="color: rgb(255, 0, 0)">x</div>');
  await page.waitForTimeout(50);
  // The policy refused it, and the trap saw the refusal.
  assert.notEqual(await page.$eval('#styled', (e) => getComputedStyle(e).color), 'rgb(255, 0, 0)');
  assert.throws(() => windows.check(), /policy violation: style-src/);
});

test('a held answer released after an event arrives after it', async () => {
  windows.answer('snapshot', { accounts: [] });
  const hold = windows.hold('snapshot');
  await page.evaluate(() => {
    window.order = [];
    window.__STALLHAND__.listen('workspace-changed', ({ event, payload }) => window.order.push(`${event}:${payload.source}`));
    window.__STALLHAND__.invoke('request', { action: 'snapshot', payload: {} })
      .then((answer) => window.order.push(`answer:${answer.accounts.length}`));
  });
  const call = await hold.called;
  assert.deepEqual(call, { label: 'main', action: 'snapshot', payload: {} });
  await windows.emit('workspace-changed', { source: 'chat-1' });
  hold.release();
  await page.waitForFunction(() => window.order.length === 2);
  assert.deepEqual(await page.evaluate(() => window.order), ['workspace-changed:chat-1', 'answer:0']);
  windows.check();
});

test('a failing action rejects with the core text; an unscripted one trips the trap', async () => {
  windows.fail('polish', 'AUTH: 闲鱼登录已失效');
  const rejected = await page.evaluate(() =>
    window.__STALLHAND__.invoke('request', { action: 'polish', payload: { accountId: 'a' } }).catch((e) => e));
  assert.equal(rejected, 'AUTH: 闲鱼登录已失效');
  const unknown = await page.evaluate(() =>
    window.__STALLHAND__.invoke('request', { action: 'nothing_here', payload: {} }).catch((e) => e));
  assert.equal(unknown, '未知操作');
  assert.throws(() => windows.check(), /no answer scripted for nothing_here/);
});

test('CDN pictures load from the bare domains and their subdomains; others are refused', async () => {
  await mountMarkup(
    '<img id="bare" src="https://alicdn.com/bao/a.png">' +
      '<img id="sub" src="https://img.alicdn.com/bao/b.png">' +
      '<img id="bare2" src="https://taobaocdn.com/c.png">',
  );
  await page.waitForFunction(() => ['bare', 'sub', 'bare2'].every((id) => document.getElementById(id).naturalWidth === 8));
  assert.equal(windows.pictures.length, 3);
  windows.check();

  for (const url of ['http://img.alicdn.com/d.png', 'https://alicdn.com.evil.example/e.png']) {
    await mountMarkup(`<img id="other" src="${url}">`);
    await page.waitForTimeout(100);
    assert.equal(await page.$eval('#other', (e) => e.naturalWidth), 0, url);
    assert.throws(() => windows.check(), /policy violation: img-src/, url);
  }
  assert.equal(windows.pictures.length, 3);
});

test('windows of one context share storage; labels are their own', async () => {
  const chat = await windows.open('chat-abc', { withoutMainModule: true });
  await page.evaluate(() => localStorage.setItem('k', 'v'));
  assert.equal(await chat.evaluate(() => localStorage.getItem('k')), 'v');
  assert.equal(await chat.evaluate(() => window.__STALLHAND__.window.label), 'chat-abc');
  await windows.emit('chat-return', { accountId: 'a', sessionId: 's' }, { to: 'chat-abc' });
  windows.check();

  // A close handler that prevents keeps the window; without one it closes.
  await chat.evaluate(() => window.__STALLHAND__.window.onCloseRequested((event) => event.preventDefault()));
  assert.equal(await windows.requestClose('chat-abc'), false);
  assert.equal(chat.isClosed(), false);
  assert.equal(await windows.requestClose('main'), true);
  assert.equal(page.isClosed(), true);
});
