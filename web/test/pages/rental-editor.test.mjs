// The booking editor in Chromium: the order picker, the booking dialog with its defaults and
// status rules, the drawer with its locks, the advance conflict notice, saving (the dialog moves
// the board, the drawer reopens), a refusal of the core kept in the form, the confirmed cancel and
// return, the history view with its closing time in Shanghai, and the hostile sweep.
// Answers reach the page frozen, so a page that changed a record it was handed would fail here.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { calls, click, pageTests, text } from '../harness/app.mjs';
import { assertHostileSafe, hostile } from '../harness/hostile.mjs';
import { openRentalPage, twoRentalShops } from '../fixtures/rental-workspace.mjs';
import { addDays, todayShanghai } from '../../../public/rental/model.js';

const ctx = pageTests({ frozenAnswers: true });

const T = todayShanghai();
const day = (n) => addDays(T, n);

const booking = (orderId, deviceIds, status, ship, start, end, back, extra = {}) => ({
  accountId: 'shop-a', orderId, deviceIds, status, version: 3, note: '',
  shipOutDate: day(ship), rentalStartDate: day(start), rentalEndDate: day(end), returnToWarehouseDate: day(back), ...extra,
});

// 2026-03-01 20:30 UTC is 2026-03-02 04:30 in Shanghai.
const CLOSED_AT = Date.parse('2026-03-01T20:30:00Z');

function workspace() {
  const snapshot = twoRentalShops();
  const device = (id, name, serialNumber, status = 'ready') => ({ accountId: 'shop-a', id, name, serialNumber, status });
  snapshot.rentalDevices = [
    device('d1', 'Fujifilm X100V', 'X100-01'),
    device('d2', 'Sony A7C', 'A7C-02'),
    device('d3', 'Ricoh GR3', 'GR-03', 'maintenance'),
    device('d4', 'Canon G7X', 'G7X-04'),
  ];
  snapshot.orders = [
    { accountId: 'shop-a', id: 'o-free', buyer: '新客', title: '相机租赁', status: '待发货' },
    { accountId: 'shop-a', id: 'o-closed', buyer: '关单', title: '关闭', status: '交易关闭' },
    { accountId: 'shop-a', id: 'o-foreign', buyer: '别家', title: '别家卖的', status: '待发货', sellerId: 'someone-else' },
    { accountId: 'shop-a', id: 'o-own', buyer: '自家', title: '自家卖的', status: '待发货', sellerId: 'shop-a' },
    { accountId: 'shop-a', id: 'o-lin', buyer: '小林', title: 'A7C 租赁', status: '已付款', amountFen: 12345, logisticsCompany: '顺丰', trackingNo: 'SF100' },
    { accountId: 'shop-a', id: 'o-away', buyer: '阿杰', title: 'X100V 租赁', status: '已发货' },
    { accountId: 'shop-a', id: 'o-back', buyer: '阿美', title: 'GR 租赁', status: '交易成功' },
    { accountId: 'shop-a', id: 'o-done', buyer: '老客', title: '已完成的', status: '交易成功' },
  ];
  snapshot.rentals = [
    booking('o-lin', ['d2'], 'paid', 1, 2, 4, 5),
    booking('o-away', ['d1'], 'shipped', -2, -1, 1, 2),
    booking('o-back', ['d3'], 'returned', -3, -2, -1, -1, { closedAt: CLOSED_AT }),
    booking('o-done', ['d4', 'gone'], 'completed', -3, -2, -1, 0, { closedAt: CLOSED_AT, note: '第一行\n第二行' }),
  ];
  return snapshot;
}

const openBoard = (snapshot = workspace()) =>
  openRentalPage(ctx.windows, typeof snapshot === 'function' ? snapshot : () => snapshot, 'rental');

// Runs a rental action as the frame's dispatch would, for an element with these data attributes.
const act = (page, name, data = {}) => page.evaluate(async ([n, d]) => {
  const el = document.createElement('div');
  Object.assign(el.dataset, d);
  try {
    await window.frame.features.rental.action(n, el);
    return '';
  } catch (error) {
    return error.message;
  }
}, [name, data]);

// The editor's fields as the user sees them.
const form = (page, root) => page.evaluate(async (r) => {
  const box = document.querySelector(r);
  const field = (id) => box.querySelector(`#${id}`);
  await Promise.all([...box.querySelectorAll('wa-select, wa-input, wa-textarea')].map((e) => e.updateComplete));
  const status = field('rental-status');
  return {
    devices: field('rental-device-ids').value,
    devicesLocked: field('rental-device-ids').disabled,
    dates: ['rental-ship', 'rental-start', 'rental-end', 'rental-back'].map((id) => field(id).value),
    locked: ['rental-ship', 'rental-start', 'rental-end', 'rental-back'].filter((id) => field(id).disabled),
    status: status.value,
    enabled: [...status.querySelectorAll('wa-option')].filter((o) => !o.disabled).map((o) => o.value),
    options: [...status.querySelectorAll('wa-option')].map((o) => o.textContent),
    buttons: [...box.querySelectorAll('wa-button[data-action]')].map((b) => b.getAttribute('data-action')),
    notice: field('rental-notice').textContent,
    warning: field('rental-notice').classList.contains('rental-warning'),
  };
}, root);

// Sets a field of the open editor and fires its change event, as a user's choice does.
const setField = (page, root, id, value) => page.evaluate(([r, i, v]) => {
  const field = document.querySelector(`${r} #${i}`);
  field.value = v;
  field.dispatchEvent(new Event('change', { bubbles: true }));
}, [root, id, value]);

test('picker and new booking: candidates, defaults, disabled statuses, conflict notice, save moves the board', async () => {
  const page = await openBoard();
  await page.evaluate(() => {
    const select = document.querySelector('#account-filter');
    select.value = 'shop-a';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await click(page, '.rental-summary wa-button[data-action="rental-new"]');
  await page.waitForSelector('wa-dialog[label="选择闲鱼订单"]', { state: 'attached' });
  // Closed, booked and foreign-seller orders are never offered.
  assert.deepEqual(await page.$$eval('#rental-order-pick wa-option', (els) => els.map((e) => e.textContent)),
    ['新客 · 相机租赁 · o-free', '自家 · 自家卖的 · o-own']);
  assert.equal(await page.$eval('#rental-order-pick', (e) => e.value), 'o-free');
  await click(page, 'wa-dialog wa-button[data-action="rental-pick"]');
  await page.waitForSelector('wa-dialog[label="关联设备与租期"]', { state: 'attached' });
  assert.match(await text(page, 'wa-dialog .rental-order-box'), /相机租赁.*新客 · o-free/);

  const root = '#modal wa-dialog';
  const fresh = await form(page, root);
  assert.deepEqual(fresh.dates, [day(0), day(1), day(3), day(4)]);
  assert.equal(fresh.status, 'reserved');
  assert.deepEqual(fresh.enabled, ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning']);
  assert.equal(fresh.options.at(-1), '逾期未回库（按日期自动判断）');
  assert.deepEqual(fresh.devices, []);
  assert.deepEqual(fresh.locked, []);
  assert.deepEqual(fresh.buttons, ['close-modal', 'rental-save'], 'no cancel or return for a new booking');
  assert.equal(fresh.notice, '', 'the notice stays empty until a field changes');
  // Only ready devices are offered.
  assert.deepEqual(await page.$$eval(`${root} #rental-device-ids wa-option`, (els) => els.map((e) => e.value)), ['d1', 'd2', 'd4']);

  // d2 is held by o-lin from day 1 to day 5: both ends count.
  await setField(page, root, 'rental-device-ids', ['d2', 'd4']);
  let now = await form(page, root);
  assert.equal(now.notice, `排期冲突：o-lin（${day(1)} 至 ${day(5)}）`);
  assert.equal(now.warning, true);
  await setField(page, root, 'rental-ship', day(-6));
  await setField(page, root, 'rental-back', day(0));
  now = await form(page, root);
  assert.equal(now.notice, '设备占用包含发出与回库当天；保存时会再次检查。');
  assert.equal(now.warning, false);
  // A cleared date gives no conflict and no failure.
  await setField(page, root, 'rental-back', '');
  assert.equal((await form(page, root)).notice, '设备占用包含发出与回库当天；保存时会再次检查。');
  await setField(page, root, 'rental-back', day(0));

  ctx.windows.answer('rental_save', (payload) => ({ ...payload, version: 1 }));
  await click(page, `${root} wa-button[data-action="rental-save"]`);
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '租赁排期已保存');
  const [sent] = calls(ctx.windows, 'rental_save').map((c) => c.payload);
  assert.deepEqual(sent, {
    accountId: 'shop-a', orderId: 'o-free', deviceIds: ['d2', 'd4'], shipOutDate: day(-6), rentalStartDate: day(1),
    rentalEndDate: day(3), returnToWarehouseDate: day(0), status: 'reserved', version: 0, note: '',
  });
  assert.equal(await page.$('#modal wa-dialog'), null, 'the dialog closed');
  assert.equal(await text(page, '.rental-range'), `${day(-6)} — ${day(7)}`, 'the board moved to the ship day');
});

test('drawer: a shipped booking locks devices and first days, offers return; a refusal stays in the form', async () => {
  const page = await openBoard();
  await click(page, '.rental-bar[data-id="o-away"]');
  await page.waitForSelector('#drawer wa-drawer[label="订单与租赁排期"]', { state: 'attached' });
  const root = '#drawer wa-drawer';
  const shipped = await form(page, root);
  assert.deepEqual(shipped.devices, ['d1']);
  assert.equal(shipped.devicesLocked, true);
  assert.deepEqual(shipped.locked, ['rental-ship', 'rental-start']);
  assert.deepEqual(shipped.enabled, ['shipped', 'in_use', 'returning', 'returned', 'completed']);
  assert.deepEqual(shipped.buttons, ['rental-drawer-close', 'rental-return', 'rental-save']);
  assert.match(await text(page, `${root} .rental-facts`), /订单金额待同步.*物流公司—/);

  // An extension (续租): a later end and return day, refused by the core.
  await setField(page, root, 'rental-end', day(4));
  await setField(page, root, 'rental-back', day(5));
  await setField(page, root, 'rental-note', '续租三天');
  const reloads = calls(ctx.windows, 'snapshot').length;
  ctx.windows.fail('rental_save', '设备 X100-01 与订单 o-x 冲突（2026-01-01 至 2026-01-09，逾期未回库）');
  await click(page, `${root} wa-button[data-action="rental-save"]`);
  await page.waitForFunction(() => document.querySelector('#toast').textContent.includes('冲突'));
  const refused = await form(page, root);
  assert.equal(refused.notice, '设备 X100-01 与订单 o-x 冲突（2026-01-01 至 2026-01-09，逾期未回库）');
  assert.equal(refused.warning, true);
  assert.deepEqual(refused.dates, [day(-2), day(-1), day(4), day(5)], 'the values entered stay');
  assert.equal(await page.$eval(`${root} #rental-note`, (e) => e.value), '续租三天');
  assert.equal(calls(ctx.windows, 'snapshot').length, reloads, 'no reload after a refusal');

  // Accepted: the drawer opens the booking again with the stored values; the window stays.
  const before = await text(page, '.rental-range');
  let stored = workspace();
  ctx.windows.answer('snapshot', () => stored);
  ctx.windows.answer('rental_save', (payload) => {
    stored = workspace();
    stored.rentals[1] = { ...payload, version: 4 };
    return stored.rentals[1];
  });
  await click(page, `${root} wa-button[data-action="rental-save"]`);
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '租赁排期已保存');
  assert.equal(calls(ctx.windows, 'rental_save').at(-1).payload.version, 3);
  const reopened = await form(page, root);
  assert.deepEqual(reopened.dates, [day(-2), day(-1), day(4), day(5)]);
  assert.equal(reopened.notice, '');
  assert.equal(await text(page, '.rental-range'), before);
});

test('drawer: what the seller types while a save runs stays in the drawer shown again, beside the saved values', async () => {
  let stored = workspace();
  const page = await openBoard(() => stored);
  let release;
  const answered = new Promise((resolve) => { release = resolve; });
  ctx.windows.answer('rental_save', async (payload) => {
    await answered;
    stored = workspace();
    stored.rentals[0] = { ...payload, version: 4 };
    return stored.rentals[0];
  });
  const root = '#drawer wa-drawer';
  await click(page, '.rental-bar[data-id="o-lin"]');
  await page.waitForSelector(`${root}[label="订单与租赁排期"] #rental-notice`, { state: 'attached' });
  await setField(page, root, 'rental-end', day(3));
  const saved = calls(ctx.windows, 'rental_save').length;
  await click(page, `${root} wa-button[data-action="rental-save"]`);
  while (calls(ctx.windows, 'rental_save').length === saved) await new Promise((r) => setTimeout(r, 10));
  // Typed after the click, before the save's answer.
  await setField(page, root, 'rental-end', day(6));
  await setField(page, root, 'rental-back', day(7));
  await setField(page, root, 'rental-note', '顺丰到付');
  release();
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '租赁排期已保存');
  const sent = calls(ctx.windows, 'rental_save').at(-1).payload;
  assert.deepEqual([sent.rentalEndDate, sent.returnToWarehouseDate, sent.note], [day(3), day(5), '']);
  const after = await form(page, root);
  assert.deepEqual(after.dates, [day(1), day(2), day(6), day(7)], 'the days typed after the click');
  assert.deepEqual(after.devices, ['d2']);
  assert.equal(await page.$eval(`${root} #rental-note`, (e) => e.value), '顺丰到付');
  // The board shows the booking as saved.
  assert.match(await page.$eval('.rental-bar[data-id="o-lin"]', (e) => e.getAttribute('data-ui-tooltip')), new RegExp(`租期 ${day(2)} 至 ${day(3)}`));
});

test('on a 768-high screen a clash line comes into view when it appears, in the dialog and in the drawer', async () => {
  const page = await openBoard();
  await page.setViewportSize({ width: 1366, height: 768 });
  const cases = [
    // A new booking of o-free from today: d2 is held by o-lin from day 1 to day 5.
    { root: '#modal wa-dialog', open: 'rental-order', id: 'o-free', devices: ['d2'], clash: `排期冲突：o-lin（${day(1)} 至 ${day(5)}）` },
    // o-lin, day 1 to day 5: d1 is away with o-away until day 2.
    { root: '#drawer wa-drawer', open: 'rental-detail', id: 'o-lin', devices: ['d2', 'd1'], clash: `排期冲突：o-away（${day(-2)} 至 ${day(2)}）` },
  ];
  for (const { root, open, id, devices, clash } of cases) {
    assert.equal(await act(page, open, { account: 'shop-a', id }), '');
    await page.waitForSelector(`${root} #rental-notice`, { state: 'attached' });
    await setField(page, root, 'rental-device-ids', devices);
    assert.equal((await form(page, root)).notice, clash);
    // What the seller sees at the line's middle is the line, not the footer or the screen's edge.
    const seen = await page.$eval(`${root} #rental-notice`, (line) => {
      const r = line.getBoundingClientRect();
      return line.contains(document.elementFromPoint(r.left + 20, r.top + r.height / 2));
    });
    assert.equal(seen, true, `${root}: the clash is in view`);
    await page.evaluate(() => window.frame.closeModal());
    await act(page, 'rental-drawer-close');
  }
});

test('the device list on a 1366 × 768 screen: a click beside it closes it and changes no choice; the chosen stay readable', async () => {
  const snapshot = workspace();
  // A shop with many devices of long names: the list is longer than the room below the field.
  for (let i = 1; i <= 24; i += 1) {
    const n = String(i).padStart(2, '0');
    snapshot.rentalDevices.push({ accountId: 'shop-a', id: `r6-${n}`, name: `佳能 R6 Mark II 全画幅微单套机 ${n} 号`, serialNumber: `R6II-${n}`, status: 'ready' });
  }
  const page = await openBoard(snapshot);
  const label = (id) => {
    const d = snapshot.rentalDevices.find((x) => x.id === id);
    return `${d.name} · ${d.serialNumber}`;
  };
  // The drawer of o-lin (d2 chosen), and the dialog of a new booking of o-free (none chosen); the
  // page as high as the screen, and as high as a maximised window's page is there (the work area
  // less the desktop's top bar and the title bar).
  const cases = [];
  for (const height of [768, 700]) {
    cases.push(
      { height, root: '#drawer wa-drawer', open: 'rental-detail', id: 'o-lin', picks: ['r6-03', 'r6-24'], facts: '.rental-facts' },
      { height, root: '#modal wa-dialog', open: 'rental-order', id: 'o-free', picks: ['r6-01', 'r6-24'], facts: '.rental-order-box' },
    );
  }
  for (const { height, root, open, id, picks, facts } of cases) {
    await page.setViewportSize({ width: 1366, height });
    assert.equal(await act(page, open, { account: 'shop-a', id }), '');
    const select = page.locator(`${root} #rental-device-ids`);
    await select.waitFor({ state: 'visible' });
    await page.evaluate((r) => document.querySelector(`${r} #rental-device-ids`).updateComplete, root);
    const state = () => page.evaluate((r) => {
      const s = document.querySelector(`${r} #rental-device-ids`);
      return { value: s.value, open: s.open };
    }, root);
    const openList = async () => {
      await select.click();
      await page.waitForFunction((r) => document.querySelector(`${r} #rental-device-ids`).open, root);
    };
    // The seller opens the list and picks with the pointer; the list stays open after a pick.
    for (const pick of picks) {
      if (!(await state()).open) await openList();
      await page.locator(`${root} #rental-device-ids wa-option[value="${pick}"]`).click();
    }
    const chosen = (await state()).value;
    const where = `${root} at ${height} px`;
    assert.deepEqual(chosen.slice(-2), picks, `${where}: the picks are chosen`);
    // A click on the title, then (the list opened again) on the order facts: each only closes it.
    const title = page.locator(`${root} [part~="title"]`);
    for (const [place, target] of [['title', title], ['order facts', page.locator(`${root} ${facts}`)]]) {
      if (!(await state()).open) await openList();
      const box = await target.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction(([r, before]) => {
        const s = document.querySelector(`${r} #rental-device-ids`);
        return !s.open || JSON.stringify(s.value) !== before;
      }, [root, JSON.stringify(chosen)]);
      assert.deepEqual(await state(), { value: chosen, open: false }, `${where}: a click on the ${place} only closed the list`);
    }
    // Every chosen device shows its whole name and serial number before saving.
    const tags = await page.evaluate((r) => {
      const s = document.querySelector(`${r} #rental-device-ids`);
      return [...s.shadowRoot.querySelectorAll('[part~="tag"]')].map((tag) => {
        const content = tag.shadowRoot.querySelector('[part~="content"]');
        return { text: tag.textContent.trim(), whole: content.scrollWidth <= content.clientWidth + 1 };
      });
    }, root);
    assert.deepEqual(tags, chosen.map((d) => ({ text: label(d), whole: true })), `${where}: the chosen devices are readable`);
    await page.evaluate(() => window.frame.closeModal());
    await act(page, 'rental-drawer-close');
  }
});

test('drawer: a returned booking keeps only 已回库 and 已完成, with the end days locked', async () => {
  const page = await openBoard();
  await click(page, '.rental-bar[data-id="o-back"]');
  await page.waitForSelector('#drawer wa-drawer[label="订单与租赁排期"]', { state: 'attached' });
  const returned = await form(page, '#drawer wa-drawer');
  assert.deepEqual(returned.enabled, ['returned', 'completed']);
  assert.deepEqual(returned.locked, ['rental-end', 'rental-back']);
  assert.equal(returned.devicesLocked, true);
  assert.deepEqual(returned.buttons, ['rental-drawer-close', 'rental-save']);
});

test('cancel and return ask first, then save the booking; 已取消 skips the conflict test', async () => {
  const snapshot = workspace();
  // Another booking of d2 overlapping o-lin: choosing cancelled shows no conflict.
  snapshot.rentals.push(booking('o-free', ['d2'], 'reserved', 2, 3, 3, 4));
  const page = await openBoard(snapshot);
  await click(page, '.rental-bar[data-id="o-lin"]');
  const root = '#drawer wa-drawer';
  await page.waitForSelector(`${root}[label="订单与租赁排期"]`, { state: 'attached' });
  assert.deepEqual((await form(page, root)).buttons, ['rental-drawer-close', 'rental-cancel', 'rental-save']);
  assert.match(await text(page, `${root} .rental-facts`), /订单金额¥123\.45.*物流公司顺丰.*物流单号SF100/);
  await setField(page, root, 'rental-status', 'paid');
  assert.match((await form(page, root)).notice, /^排期冲突：o-free/);
  await setField(page, root, 'rental-status', 'cancelled');
  assert.equal((await form(page, root)).notice, '保存后取消预约并释放设备占用。');
  await setField(page, root, 'rental-status', 'paid');

  ctx.windows.answer('rental_save', (payload) => payload);
  await click(page, `${root} wa-button[data-action="rental-cancel"]`);
  await page.waitForSelector('wa-dialog[label="取消设备预约"]', { state: 'attached' });
  assert.equal(await text(page, 'wa-dialog .confirm-copy'), '将取消该订单的全部设备预约，并释放占用。');
  assert.equal(calls(ctx.windows, 'rental_save').length, 0, 'nothing sent before the confirmation');
  assert.ok(await page.$eval(root, (d) => d.open), 'the drawer stays beneath');
  await click(page, 'wa-dialog wa-button[data-action="confirm-operation"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '预约已取消');
  const sent = calls(ctx.windows, 'rental_save')[0].payload;
  assert.equal(sent.status, 'cancelled');
  assert.equal(sent.orderId, 'o-lin');
  assert.deepEqual(sent.deviceIds, ['d2']);

  // Return from the drawer of the shipped booking.
  await act(page, 'rental-detail', { account: 'shop-a', id: 'o-away' });
  await click(page, `${root} wa-button[data-action="rental-return"]`);
  await page.waitForSelector('wa-dialog[label="确认设备已回库"]', { state: 'attached' });
  await click(page, 'wa-dialog wa-button[data-action="confirm-operation"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '已确认回库');
  assert.equal(calls(ctx.windows, 'rental_save')[1].payload.status, 'returned');
});

test('history: a finished booking is read-only, its closing time written in Shanghai in drawer and dialog', async () => {
  let snapshot = workspace();
  const page = await openBoard(() => snapshot);
  const shanghai = new Intl.DateTimeFormat('zh-CN', {
    timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false,
  }).format(new Date(CLOSED_AT));
  assert.match(shanghai, /2026\/03\/02 04:30/);

  assert.equal(await act(page, 'rental-order', { account: 'shop-a', id: 'o-done' }), '');
  await page.waitForSelector('#drawer wa-drawer[label="租赁历史"]', { state: 'attached' });
  const drawer = await text(page, '#drawer wa-drawer');
  assert.ok(drawer.includes(`结束于 ${shanghai}`), drawer);
  assert.match(drawer, /Canon G7X G7X-04.*设备 gone/);
  assert.equal(await page.$eval('#drawer .rental-note-text', (e) => e.textContent), '第一行\n第二行');
  assert.deepEqual(await page.$$eval('#drawer wa-button[data-action]', (els) => els.map((e) => e.getAttribute('data-action'))), ['rental-drawer-close']);
  await click(page, '#drawer wa-button[data-action="rental-drawer-close"]');

  // The picker's list is older than the snapshot: the chosen order was booked and finished meanwhile.
  await act(page, 'rental-new', { account: 'shop-a' });
  await page.waitForSelector('wa-dialog[label="选择闲鱼订单"]', { state: 'attached' });
  snapshot = workspace();
  snapshot.rentals.push(booking('o-free', ['d4'], 'cancelled', 0, 1, 2, 3, { closedAt: CLOSED_AT, note: '买家取消' }));
  await page.evaluate(() => window.frame.reload());
  await click(page, 'wa-dialog wa-button[data-action="rental-pick"]');
  await page.waitForSelector('wa-dialog[label="租赁历史"]', { state: 'attached' });
  const history = await text(page, 'wa-dialog .rental-history');
  assert.ok(history.startsWith('订单 o-free · 新客'), history);
  assert.ok(history.includes(`结束于 ${shanghai}`), history);
  assert.match(history, /已取消.*G7X-04.*使用/);
  assert.deepEqual(await page.$$eval('wa-dialog wa-button[data-action]', (els) => els.map((e) => e.getAttribute('data-action'))), ['order-detail', 'close-modal']);
});

test('editor failures: rental mode off, a missing order, a booking gone from the snapshot', async () => {
  const snapshot = workspace();
  snapshot.rentalSettings[1].enabled = false;
  snapshot.orders.push({ accountId: 'shop-b', id: 'o-b', buyer: 'b', title: 'b', status: '待发货' });
  const page = await openBoard(snapshot);
  assert.equal(await act(page, 'rental-order', { account: 'shop-b', id: 'o-b' }), '请先开启此店铺的租赁模式');
  assert.equal(await act(page, 'rental-new', { account: 'shop-b' }), '请先开启此店铺的租赁模式');
  assert.equal(await act(page, 'rental-order', { account: 'shop-a', id: 'o-nowhere' }), '请先同步或查询闲鱼订单');
  assert.equal(await act(page, 'rental-detail', { account: 'shop-a', id: 'o-nowhere' }), '关联记录已变化，请刷新排期');
  const none = workspace();
  none.orders = none.orders.filter((o) => o.id !== 'o-free' && o.id !== 'o-own');
  ctx.windows.answer('snapshot', none);
  await page.evaluate(() => window.frame.reload());
  assert.equal(await act(page, 'rental-new', { account: 'shop-a' }), '');
  assert.equal(await text(page, '#toast'), '暂无未关联的可用订单，请先在订单管理中同步或查询');
  assert.equal(await page.$('wa-dialog[label="选择闲鱼订单"]'), null);
});

test('hostile sweep: drawer, booking dialog, picker and history show every text as text', async () => {
  const plain = workspace();
  const snapshot = hostile(plain);
  snapshot.rentals.forEach((r, i) => {
    for (const field of ['status', 'shipOutDate', 'rentalStartDate', 'rentalEndDate', 'returnToWarehouseDate']) r[field] = plain.rentals[i][field];
  });
  snapshot.orders.forEach((o, i) => {
    o.status = plain.orders[i].status;
  });
  snapshot.rentalDevices.forEach((d, i) => {
    d.status = plain.rentalDevices[i].status;
  });
  const page = await openBoard(snapshot);
  const shop = snapshot.accounts[0].id;
  const order = (id) => snapshot.orders.find((o) => o.id.startsWith(id)).id;
  const editorActions = ['rental-drawer-close', 'rental-cancel', 'rental-return', 'rental-save', 'close-modal', 'order-detail', 'rental-pick'];

  assert.equal(await act(page, 'rental-detail', { account: shop, id: order('o-lin') }), '');
  await page.waitForSelector('#drawer wa-drawer[label="订单与租赁排期"]', { state: 'attached' });
  await assertHostileSafe(page, { root: '#drawer', actions: editorActions });
  assert.equal(await act(page, 'rental-detail', { account: shop, id: order('o-done') }), '');
  await page.waitForSelector('#drawer wa-drawer[label="租赁历史"]', { state: 'attached' });
  await assertHostileSafe(page, { root: '#drawer', actions: editorActions });

  assert.equal(await act(page, 'rental-new', { account: shop }), '');
  await page.waitForSelector('wa-dialog[label="选择闲鱼订单"]', { state: 'attached' });
  await assertHostileSafe(page, { root: '#modal', actions: editorActions });
  await click(page, 'wa-dialog wa-button[data-action="rental-pick"]');
  await page.waitForSelector('wa-dialog[label="关联设备与租期"]', { state: 'attached' });
  await page.evaluate(() => {
    const field = document.querySelector('#modal #rental-device-ids');
    field.value = [...field.querySelectorAll('wa-option')].map((o) => o.value);
    field.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await assertHostileSafe(page, { root: '#modal', actions: editorActions });
  assert.match(await text(page, '#modal #rental-notice'), /^排期冲突：o-lin/);
});
