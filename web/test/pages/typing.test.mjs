// Typing as a seller types: input-method compositions in every search field, typing that survives
// a redraw from another window, toasts readable above an open dialog, the quick-reply dialog's
// fields, and the scroll position of a page switch, in Chromium.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { inflateSync } from 'node:zlib';

import { calls, click, frameModules, openApp, pageTests, settle, signedIn, waitToast } from '../harness/app.mjs';
import { twoRentalShops } from '../fixtures/rental-workspace.mjs';

const ctx = pageTests();
const BASE = Date.UTC(2026, 2, 1);

// Two demo shops in rental mode with orders, items, devices and a rule: every page has rows.
function workspace() {
  const snap = twoRentalShops();
  snap.orders = Array.from({ length: 60 }, (_, i) => ({
    id: `T${i}`, accountId: i % 2 ? 'shop-b' : 'shop-a', title: i % 3 ? `镜头 ${i}` : `索尼相机 ${i}`, buyer: `买家${i}`,
    amountFen: 1000 + i, status: '待发货', updatedAt: BASE + i * 60_000,
  }));
  snap.items = Array.from({ length: 40 }, (_, i) => ({
    id: `I${i}`, accountId: 'shop-a', title: i % 2 ? `富士 ${i}` : `索尼 ${i}`, priceFen: 100 * i, category: '相机', status: '在售', updatedAt: BASE,
  }));
  snap.rentalDevices = Array.from({ length: 30 }, (_, i) => ({
    accountId: 'shop-a', id: `d${i}`, name: i % 2 ? `Sony A7C ${i}` : `Fujifilm ${i}`, serialNumber: `SN-${i}`, status: 'ready', group: '', tags: [], photoData: '', note: '', itemId: '', version: 1,
  }));
  snap.rules = [{ id: 'r1', accountId: 'shop-a', name: '发货', keywords: ['发货'], reply: '今天发', matchMode: 'any', priority: 0, enabled: true }];
  return snap;
}

// A window on the demo workspace whose snapshot answer a test can change (`box.snap`).
async function openWorkspace(page = 'home') {
  const box = { snap: workspace() };
  const tab = await openApp(ctx.windows, { status: signedIn(), snapshot: () => box.snap });
  await click(tab, 'wa-button[data-mode="demo"]');
  if (page !== 'home') await goTo(tab, page);
  await frameModules(tab);
  return { page: tab, box };
}

const PAGE_MARK = { orders: '.orders-card', items: '.section-head', rental: '.rental-board', devices: '.devices-manage', rules: '.rule-grid', accounts: '.account-grid' };
async function goTo(page, id) {
  // The pointer rests on the last button clicked, whose tooltip may cover the next one.
  await page.mouse.move(600, 5);
  await click(page, `wa-button.nav-item[data-page="${id}"]`);
  await page.waitForSelector(`#view ${PAGE_MARK[id]}`, { state: 'attached' });
}

// The native control inside a kit field, where the caret and the input method live.
const inner = (selector) => `${selector} input, ${selector} textarea`;

// Waits until the window drew the snapshot after the `snapshot` call number `n`.
async function reloadedFromOtherWindow(page, windows) {
  const before = calls(windows, 'snapshot').length;
  await windows.emit('workspace-changed', { source: 'chat-0a1b' });
  await page.waitForFunction(() => true);
  for (let i = 0; i < 100 && calls(windows, 'snapshot').length === before; i += 1) await settle(20);
  assert.ok(calls(windows, 'snapshot').length > before, 'the window reloaded');
  await settle(120);
}

const focusState = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const native = el && (el.input || el.textarea || el);
  return {
    id: el ? el.id : '',
    value: el ? String(el.value ?? '') : '',
    start: native ? native.selectionStart : null,
    end: native ? native.selectionEnd : null,
  };
});

// ---- input methods ------------------------------------------------------------------------

const SEARCHES = [
  { page: 'orders', field: '#search', applied: async (page) => page.evaluate(() => window.frame.state.search) },
  { page: 'items', field: '#search', applied: async (page) => page.evaluate(() => window.frame.state.search) },
  { page: 'rental', field: '#rental-device-query', applied: null },
  { page: 'devices', field: '#rental-manage-query', applied: null },
];

test('input method: a composition in each search field commits its text once, nothing redrawn while it is open', async () => {
  const { page, box } = await openWorkspace();
  for (const { page: id, field, applied } of SEARCHES) {
    await goTo(page, id);
    await page.locator(inner(field)).first().focus();
    const cdp = await page.context().newCDPSession(page);
    // Redraws of the view while the composition is open: none (a reload from another window
    // waits for the composition's end).
    await page.evaluate(() => {
      window.viewChanges = 0;
      window.viewObserver = new MutationObserver((list) => { window.viewChanges += list.length; });
      window.viewObserver.observe(document.getElementById('view'), { childList: true, subtree: true });
    });
    for (const text of ['s', 'su', 'suo']) {
      await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
    }
    box.snap = { ...box.snap };
    await reloadedFromOtherWindow(page, ctx.windows);
    assert.equal(await page.evaluate(() => window.viewChanges), 0, `${id}: nothing redrawn while composing`);
    assert.equal(await page.$eval(field, (e) => e.value), 'suo', `${id}: the composition stays in the field`);
    if (applied) assert.equal(await applied(page), '', `${id}: nothing applied while composing`);
    await cdp.send('Input.insertText', { text: '索' });
    await settle(150);
    await page.evaluate(() => window.viewObserver.disconnect());
    assert.equal(await page.$eval(field, (e) => e.value), '索', `${id}: the committed text, once`);
    if (applied) assert.equal(await applied(page), '索', `${id}: the committed text applied`);
    const now = await focusState(page);
    assert.equal(now.id, field.slice(1), `${id}: the field keeps the focus`);
    assert.equal(now.start, 1, `${id}: the caret after the committed text`);
    await cdp.detach();
  }
  // The committed search narrows the orders once: 20 of the 60 titles hold 索.
  await goTo(page, 'orders');
  await page.evaluate(() => {
    const f = document.getElementById('search');
    f.value = '索';
    f.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle(50);
  assert.equal(await page.$$eval('.order-table tbody tr', (rows) => rows.length), 20);
});

// ---- typing across a redraw ---------------------------------------------------------------

// Each field a seller types in, on its page or in a dialog that page opens.
const FIELDS = [
  { name: 'orders search', page: 'orders', field: '#search' },
  { name: 'items search', page: 'items', field: '#search' },
  { name: 'items page number', page: 'items', field: '#item-page', text: '12', caret: null },
  { name: 'board search', page: 'rental', field: '#rental-device-query' },
  { name: 'devices search', page: 'devices', field: '#rental-manage-query' },
  { name: 'rule form', page: 'rules', open: 'wa-button[data-action="new-rule"]', field: '#rule-name' },
  { name: 'rule test', page: 'rules', open: 'wa-button[data-action="test-rules"]', field: '#test-text' },
  { name: 'login dialog', page: 'accounts', open: 'wa-button[data-action="add-account"]', field: '#login-name' },
  { name: 'rename dialog', page: 'accounts', open: 'wa-button[data-action="rename"]', field: '#new-name', keep: true },
  { name: 'device form', page: 'devices', open: 'wa-button[data-action="rental-device"]', field: '#device-name', keep: true },
];

test('typing survives a redraw from another window: focus, caret, selection and unapplied text, on every page', async () => {
  const { page, box } = await openWorkspace();
  for (const { name, page: id, open, field, text = 'sony a7', caret = [2, 5], keep = false } of FIELDS) {
    await goTo(page, id);
    if (open) {
      await click(page, open);
      await page.waitForSelector(`#modal ${field}`);
      await settle(300);
    }
    const native = page.locator(inner(field)).first();
    await native.focus();
    if (!keep) await native.fill('');
    await page.keyboard.type(text);
    const value = await page.$eval(field, (e) => e.value);
    // A number field keeps no selection; the caret stays at the end.
    if (caret) await native.evaluate((e, [s, t]) => e.setSelectionRange(s, t), caret);
    box.snap = { ...box.snap };
    await reloadedFromOtherWindow(page, ctx.windows);
    const now = await focusState(page);
    const [start, end] = caret || [null, null];
    assert.deepEqual(now, { id: field.slice(1), value, start, end }, name);
    // The next key lands where the caret was.
    await page.keyboard.type('1');
    const expected = caret ? value.slice(0, start) + '1' + value.slice(end) : `${value}1`;
    assert.equal(await page.$eval(field, (e) => e.value), expected, `${name}: next key`);
    if (open) await page.evaluate(() => window.frame.closeModal());
  }
});

test('typed text not yet applied stays after the field lost the focus; searching or resetting takes it', async () => {
  const { page, box } = await openWorkspace('rental');
  await page.locator(inner('#rental-device-query')).first().fill('Sony');
  await page.locator(inner('#rental-calendar-date')).first().focus();
  box.snap = { ...box.snap };
  await reloadedFromOtherWindow(page, ctx.windows);
  assert.equal(await page.$eval('#rental-device-query', (e) => e.value), 'Sony');
  await click(page, 'wa-button[data-action="rental-search"]');
  await page.waitForFunction(() => document.querySelectorAll('.rental-row .rental-device-name').length === 15);

  await goTo(page, 'devices');
  await page.locator(inner('#rental-manage-query')).first().fill('Fuji');
  await click(page, 'wa-button[data-action="rental-manage-reset"]');
  await settle(100);
  assert.equal(await page.$eval('#rental-manage-query', (e) => e.value), '', 'reset empties the field');
  await page.locator(inner('#rental-manage-query')).first().fill('Fuji');
  // Another page does not inherit the text.
  await goTo(page, 'rental');
  await goTo(page, 'devices');
  assert.equal(await page.$eval('#rental-manage-query', (e) => e.value), '');
});

// ---- toasts above dialogs -----------------------------------------------------------------

// What the screen shows at one point, whatever is drawn on top there: a screenshot of that one
// pixel. Every PNG filter leaves the first pixel of the first row as it is, so the bytes after
// the row's filter byte are its colour.
async function colourAt(page, x, y) {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  const data = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('ascii', at + 4, at + 8) === 'IDAT') data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const [, r, g, b] = inflateSync(Buffer.concat(data));
  return `rgb(${r}, ${g}, ${b})`;
}

// The toast as the seller sees it: shown, and drawn on top of everything (backdrop included) in
// its padding, where the screen shows the toast's own colour. A loaded machine may show the
// toast's place a few frames late, so it is looked at again for up to two seconds.
async function toastSeen(page) {
  for (let tries = 0; ; tries += 1) {
    const t = await page.evaluate(() => {
      const toast = document.getElementById('toast');
      const r = toast.getBoundingClientRect();
      return {
        visible: toast.classList.contains('visible'), colour: getComputedStyle(toast).backgroundColor,
        x: Math.round(r.left + 6), y: Math.round(r.top + r.height / 2), rect: r.toJSON(),
      };
    });
    const onTop = t.visible && (await colourAt(page, t.x, t.y)) === t.colour;
    if (onTop || tries === 20) return { visible: t.visible, onTop, rect: t.rect };
    await settle(100);
  }
}

// Stops the window's clock (a second ahead, which the clock has surely not reached by then): a
// toast then stays until the test lets time run again.
const stopClock = async (page) => page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));

const toastOnTop = async (page) => (await toastSeen(page)).onTop;

test('a toast raised while a dialog or drawer is open is drawn above its backdrop', async () => {
  await ctx.windows.clock.install();
  const { page } = await openWorkspace('accounts');
  await stopClock(page);
  ctx.windows.fail('account_import', 'Cookie 格式错误');
  await click(page, 'wa-button[data-action="add-account"]');
  await click(page, 'wa-button[data-action="cookie-form"]');
  await page.waitForSelector('#modal #import-cookie');
  await settle(300);
  await click(page, 'wa-button[data-action="import-account"]');
  await waitToast(page, 'Cookie 格式错误');
  await settle(300);
  assert.equal(await toastOnTop(page), true);
  assert.equal(await page.evaluate(() => Boolean(document.querySelector('#modal wa-dialog[open]'))), true, 'the dialog stays open');

  // A dialog opened in the same turn as the toast, then closed: the toast stays readable and
  // later toasts still show.
  await page.evaluate(() => {
    window.frame.modal('标题', window.h.html`<p>正文</p>`);
    window.frame.toast('同时出现', true);
  });
  await settle(400);
  assert.equal(await toastOnTop(page), true, 'above a dialog opened in the same turn');
  await page.evaluate(() => window.frame.closeModal());
  await settle(50);
  assert.equal(await toastOnTop(page), true, 'still shown after the dialog closed');
  await page.evaluate(() => window.frame.toast('之后的提示'));
  await waitToast(page, '之后的提示');
  assert.equal(await toastOnTop(page), true);

  // The booking board's detail drawer.
  await page.evaluate(async () => {
    const { showDrawer } = await import('/vendor/components.js');
    showDrawer({ title: '抽屉', body: window.h.html`<p>内容</p>` });
  });
  await settle(400);
  await page.evaluate(() => window.frame.toast('抽屉里的提示', true));
  await settle(300);
  assert.equal(await toastOnTop(page), true, 'above an open drawer');
});

// A refusal as long as the core's longer texts: the toast takes most of its 650 px.
const REFUSAL = '排期冲突：设备 SN-1 在 2026-03-02 至 2026-03-05 已被订单 T9 占用，请调整发出或回库日期，或更换设备后再保存';

// Dialogs and a drawer as tall as a 768-high screen allows, each with the action that fails in it.
const TALL = [
  { name: '保存规则', page: 'rules', open: 'wa-button[data-action="new-rule"]', fails: 'rule_save', save: 'save-rule' },
  { name: 'booking dialog', page: 'orders', open: 'wa-button[data-action="rental-order"][data-id="T58"]', fails: 'rental_save', save: 'rental-save' },
  { name: 'booking drawer', page: 'orders', open: 'wa-button[data-action="rental-order"][data-id="T56"]', fails: 'rental_save', save: 'rental-save', drawer: true },
];

test('on a 1366 × 768 screen an error toast in a tall dialog or drawer leaves its buttons in view and clickable', async () => {
  await ctx.windows.clock.install();
  const { page, box } = await openWorkspace();
  await page.setViewportSize({ width: 1366, height: 768 });
  box.snap = { ...box.snap, rentals: [{
    accountId: 'shop-a', orderId: 'T56', deviceIds: ['d0'], status: 'paid', version: 1, note: '',
    shipOutDate: '2026-03-02', rentalStartDate: '2026-03-03', rentalEndDate: '2026-03-04', returnToWarehouseDate: '2026-03-05',
  }] };
  await reloadedFromOtherWindow(page, ctx.windows);
  for (const { name, page: id, open, fails, save, drawer } of TALL) {
    await goTo(page, id);
    await click(page, open);
    const modal = drawer ? '#drawer wa-drawer[open]' : '#modal wa-dialog[open]';
    await page.waitForSelector(`${modal} wa-button[data-action="${save}"]`);
    await settle(300);
    // The toast stays as long as the clock stands still: a click it took would never land.
    await stopClock(page);
    ctx.windows.fail(fails, REFUSAL);
    await click(page, `${modal} wa-button[data-action="${save}"]`);
    await waitToast(page, REFUSAL);
    await settle(250);
    const seen = await toastSeen(page);
    assert.equal(seen.onTop, true, `${name}: the toast is read above the backdrop`);
    // The modal's own buttons: its footer's and the close button of its header.
    const buttons = page.locator(`${modal} .modal-footer wa-button, ${modal} .drawer-footer wa-button, ${modal} [part~="close-button"]`);
    const count = await buttons.count();
    assert.ok(count >= 3, `${name}: ${count} buttons`);
    for (let i = 0; i < count; i += 1) {
      const button = buttons.nth(i);
      const label = (await button.textContent()).trim() || 'close';
      const r = await button.boundingBox();
      const clear = r.x >= seen.rect.right || r.x + r.width <= seen.rect.left || r.y >= seen.rect.bottom || r.y + r.height <= seen.rect.top;
      assert.ok(clear, `${name}: ${label} is not under the toast`);
      // Playwright's click waits while another element would take the click.
      await button.click({ trial: true, timeout: 5000 });
    }
    // A real click on the way out, the toast still shown.
    await click(page, `${modal} wa-button[data-action="${drawer ? 'rental-drawer-close' : 'close-modal'}"]`);
    await page.waitForSelector(modal, { state: 'detached' });
    assert.equal(await page.evaluate(() => document.querySelector('#toast').classList.contains('visible')), true);
    await page.clock.resume();
  }
});

// ---- the quick-reply dialog ---------------------------------------------------------------

test('quick-reply dialog: the hidden id is not drawn, the first visible field takes the focus', async () => {
  const snap = workspace();
  snap.sessions = [{ id: 's1', accountId: 'shop-a', buyer: '小林', lastText: '在吗', lastTime: BASE, unread: 0 }];
  for (const action of ['sync_sessions', 'sync_messages', 'read_local']) ctx.windows.answer(action, {});
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: snap });
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button.nav-item[data-page="chat"]');
  await page.waitForSelector('#inbox');
  await click(page, 'wa-button[data-session]');
  await click(page, 'wa-button[data-desk-launch="quick"]');
  await click(page, 'wa-button[data-action="desk-quick-new"]');
  await page.waitForSelector('#modal #quick-name');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'quick-name');
  const drawn = await page.evaluate(() => [...document.querySelectorAll('#modal .modal-body > *')]
    .filter((e) => e.getClientRects().length > 0).map((e) => e.id || e.textContent.trim().slice(0, 2)));
  assert.equal(drawn[0], '标题', `first drawn: ${drawn.join(',')}`);
  assert.equal(await page.evaluate(() => document.querySelector('#quick-id').getClientRects().length), 0);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#modal wa-input[type="hidden"]').length), 0);
});

// ---- page switch --------------------------------------------------------------------------

test('a page switch starts at the top of the new page; a redraw of the same page keeps the place', async () => {
  const { page, box } = await openWorkspace('items');
  await page.setViewportSize({ width: 1280, height: 600 });
  const scrolled = () => page.evaluate(() => {
    const el = document.scrollingElement;
    const content = document.querySelector('#app .main');
    return Math.max(el.scrollTop, content ? content.scrollTop : 0);
  });
  const scrollDown = () => page.evaluate(() => {
    document.scrollingElement.scrollTop = 100000;
    const content = document.querySelector('#app .main');
    if (content) content.scrollTop = 100000;
  });
  await scrollDown();
  const down = await scrolled();
  assert.ok(down > 300, `the items page scrolls (${down})`);
  box.snap = { ...box.snap };
  await reloadedFromOtherWindow(page, ctx.windows);
  assert.equal(await scrolled(), down, 'a redraw keeps the place');
  // Pressed where it is, as a seller does: the pointer does not scroll the page first.
  const switchTo = (id) => page.evaluate((p) => document.querySelector(`wa-button.nav-item[data-page="${p}"]`).click(), id);
  await switchTo('orders');
  assert.equal(await scrolled(), 0, 'the orders page starts at the top');
  await scrollDown();
  assert.ok(await scrolled() > 300);
  await switchTo('items');
  assert.equal(await scrolled(), 0, 'the items page starts at the top');
});
