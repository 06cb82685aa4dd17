// The booking board in Chromium: counts, bars placed on the day columns (overdue, ended,
// cancelled, lanes, the use period, the today line), the search that finds buyers, paging and
// its scope, the window's navigation and its date limits, and the hostile sweep.
// Answers reach the page frozen, so a page that changed a record it was handed would fail here.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  calls, click, emptySnapshot, openApp, pageTests, recordedSnapshot, signedIn, text,
} from '../harness/app.mjs';
import { assertHostileSafe, hostile } from '../harness/hostile.mjs';
import { addDays, todayShanghai } from '../../../public/rental/model.js';

const ctx = pageTests({ frozenAnswers: true });

// Read once: a test that runs across midnight in Shanghai would see two todays.
const T = todayShanghai();
const day = (n) => addDays(T, n);

const booking = (orderId, deviceId, status, ship, start, end, back, accountId = 'shop-a') => ({
  accountId, orderId, deviceIds: [deviceId], status,
  shipOutDate: day(ship), rentalStartDate: day(start), rentalEndDate: day(end), returnToWarehouseDate: day(back),
});

function workspace({ extraDevices = 0 } = {}) {
  const snapshot = emptySnapshot();
  snapshot.accounts = [
    { id: 'shop-a', mode: 'demo', name: '栗子相机铺', status: 'demo' },
    { id: 'shop-b', mode: 'demo', name: '二号店', status: 'demo' },
    { id: 'shop-c', mode: 'demo', name: '未开租赁', status: 'demo' },
  ];
  snapshot.rentalSettings = [
    { accountId: 'shop-a', enabled: true },
    { accountId: 'shop-b', enabled: true },
    { accountId: 'shop-c', enabled: false },
  ];
  const device = (id, name, serialNumber, status = 'ready', accountId = 'shop-a') => ({ accountId, id, name, serialNumber, status });
  snapshot.rentalDevices = [
    device('d1', 'Fujifilm X100V', 'X100-01'),
    device('d2', 'Sony A7C', 'A7C-02'),
    device('d3', 'Ricoh GR3', 'GR-03', 'maintenance'),
    device('d4', 'Canon G7X', 'G7X-04'),
    device('d5', 'Leica Q2', 'Q2-05', 'retired'),
    device('d6', 'Nikon Zf', 'ZF-06'),
    device('b1', 'Pentax 17', 'P17-01', 'ready', 'shop-b'),
    device('c1', 'Hidden cam', 'HID-01', 'ready', 'shop-c'),
  ];
  for (let i = 0; i < extraDevices; i += 1) snapshot.rentalDevices.push(device(`x${i}`, `备用机 ${i}`, `X-${i}`));
  snapshot.orders = [
    { accountId: 'shop-a', id: 'o-late', buyer: '阿杰', title: 'X100V 租赁' },
    { accountId: 'shop-a', id: 'o-lin', buyer: '小林', title: 'A7C 租赁' },
    { accountId: 'shop-a', id: 'o-mei', buyer: '阿美', title: 'A7C 租赁' },
    { accountId: 'shop-a', id: 'o-gone', buyer: '取消的人', title: '取消' },
  ];
  snapshot.rentals = [
    booking('o-late', 'd1', 'in_use', -10, -9, -6, -5),
    booking('o-gone', 'd1', 'cancelled', 0, 1, 2, 3),
    booking('o-lin', 'd2', 'paid', 1, 2, 4, 5),
    booking('o-mei', 'd2', 'reserved', 5, 6, 6, 7),
    booking('o-ended', 'd3', 'returned', -2, -2, -1, -1),
    booking('o-today', 'd6', 'shipped', -2, -1, -1, 0),
    booking('o-c', 'c1', 'paid', 0, 0, 1, 1, 'shop-c'),
  ];
  return snapshot;
}

async function openBoard(snapshot = workspace()) {
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot });
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button.nav-item[data-page="rental"]');
  await page.waitForSelector('.rental-board');
  return page;
}

const rowNames = (page) => page.$$eval('.rental-row:not(.rental-head) .rental-device-name', (els) => els.map((e) => e.textContent));
const barIds = (page) => page.$$eval('.rental-bar', (els) => els.map((e) => e.getAttribute('data-id')));
const range = (page) => text(page, '.rental-range');

test('board: counts, bars on their day columns, overdue to the end, cancelled never, lanes, use period, today', async () => {
  const page = await openBoard();
  const counts = await page.$$eval('.rental-count', (els) => els.map((e) => [e.querySelector('span').textContent, e.querySelector('strong').textContent]));
  // Shop-c's rental mode is off: its device and booking stay out of the board.
  assert.deepEqual(counts, [['设备', '7'], ['进行中', '4'], ['今日回库', '1'], ['逾期', '1']]);
  assert.ok(await page.$('.rental-summary .rental-legend'), 'the legend moved into the line of counts');
  assert.ok(await page.$('.topbar-actions .page-actions #account-filter'), 'the heading actions moved into the top bar');
  assert.equal(await range(page), `${day(-3)} — ${day(10)}`);
  assert.deepEqual(await rowNames(page), ['Fujifilm X100V', 'Sony A7C', 'Ricoh GR3', 'Canon G7X', 'Leica Q2', 'Nikon Zf', 'Pentax 17']);
  assert.deepEqual((await barIds(page)).sort(), ['o-ended', 'o-late', 'o-lin', 'o-mei', 'o-today']);

  const geometry = await page.evaluate(() => {
    const box = (e) => e.getBoundingClientRect();
    const cells = [...document.querySelectorAll('.rental-head .rental-day')].map(box);
    const bars = Object.fromEntries([...document.querySelectorAll('.rental-bar')].map((b) => [b.getAttribute('data-id'), {
      left: box(b).left, right: box(b).right, top: box(b).top, look: b.className, text: b.querySelector('.rental-bar-text').textContent,
      label: b.getAttribute('aria-label'),
    }]));
    const use = document.querySelector('.rental-bar[data-id="o-lin"] .rental-use');
    const line = document.querySelector('.rental-today-line');
    const tracks = [...document.querySelectorAll('.rental-track')].map((t) => getComputedStyle(t).gridTemplateRows);
    return {
      cells: cells.map((c) => ({ left: c.left, right: c.right })),
      todayCell: [...document.querySelectorAll('.rental-head .rental-day')].findIndex((c) => c.classList.contains('today')),
      bars,
      use: { left: use.style.left, width: use.style.width },
      line: { left: line.style.left, centre: box(line).left + box(line).width / 2 },
      firstLines: document.querySelectorAll('.rental-today-line.first').length,
      tracks,
      idle: [...document.querySelectorAll('.rental-idle')].map((e) => e.textContent),
    };
  });
  const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1.5, `${what}: ${a} against ${b}`);
  const { cells, bars } = geometry;
  assert.equal(cells.length, 14);
  const spans = { 'o-late': [0, 13], 'o-lin': [4, 8], 'o-mei': [8, 10], 'o-ended': [1, 2], 'o-today': [1, 3] };
  for (const [id, [from, to]] of Object.entries(spans)) {
    near(bars[id].left, cells[from].left, `${id} left edge`);
    near(bars[id].right, cells[to].right, `${id} right edge`);
  }
  assert.match(bars['o-late'].look, /\boverdue\b/);
  assert.equal(bars['o-late'].text, '阿杰 · 逾期未回库');
  assert.match(bars['o-ended'].look, /\bended\b/);
  assert.equal(bars['o-ended'].text, 'o-ended · 已回库', 'the order id stands in for a missing order');
  assert.match(bars['o-lin'].look, /\bplain\b/);
  assert.equal(bars['o-lin'].label,
    `小林 · o-lin · 已付款；发出 ${day(1)}，租期 ${day(2)} 至 ${day(4)}，回库 ${day(5)}。点击查看关联订单`);
  // Adjacent bookings share their touching day, so the second takes the next lane.
  assert.ok(bars['o-mei'].top > bars['o-lin'].top + 20, 'second lane below the first');
  assert.equal(geometry.tracks[1], '28px 28px');
  assert.equal(geometry.tracks[0], '28px', 'the cancelled booking takes no lane');
  // Ship on day 1 of a 5-day bar, use from its day 2 to day 4.
  assert.deepEqual(geometry.use, { left: '20%', width: '60%' });
  assert.equal(geometry.todayCell, 3);
  assert.equal(geometry.line.left, '25%');
  near(geometry.line.centre, (cells[3].left + cells[3].right) / 2, 'today line');
  assert.equal(geometry.firstLines, 1, 'the dot on the first row only');
  assert.deepEqual(geometry.idle, ['此时间范围暂无排期', '已停用', '此时间范围暂无排期']);

  // Two windows later the overdue booking still fills the window; the others are gone.
  await click(page, 'wa-button[data-action="rental-next"]');
  await click(page, 'wa-button[data-action="rental-next"]');
  await page.waitForFunction((t) => document.querySelector('.rental-range').textContent.startsWith(t), day(25));
  assert.deepEqual(await barIds(page), ['o-late']);
  const late = await page.evaluate(() => {
    const b = document.querySelector('.rental-bar').getBoundingClientRect();
    const cells = [...document.querySelectorAll('.rental-head .rental-day')].map((c) => c.getBoundingClientRect());
    return [b.left - cells[0].left, b.right - cells[13].right];
  });
  near(late[0], 0, 'overdue from the first column');
  near(late[1], 0, 'overdue to the last column');
});

test('search: a buyer lists the devices booked for them, with their other bookings', async () => {
  const page = await openBoard();
  const search = async (q) => {
    await page.evaluate((value) => {
      document.querySelector('#rental-device-query').value = value;
    }, q);
    await click(page, 'wa-button[data-action="rental-search"]');
  };
  await search('  小林 ');
  await page.waitForFunction(() => document.querySelectorAll('.rental-row:not(.rental-head)').length === 1);
  assert.deepEqual(await rowNames(page), ['Sony A7C']);
  assert.deepEqual((await barIds(page)).sort(), ['o-lin', 'o-mei']);
  assert.equal(await page.evaluate(() => document.querySelector('#rental-device-query').value), '小林');
  // Order ids, serial numbers, and a device's name with its serial number as one text.
  for (const [q, names] of [
    ['O-LATE', ['Fujifilm X100V']],
    ['gr-03', ['Ricoh GR3']],
    ['sony a7c a7c-02', ['Sony A7C']],
    ['取消的人', ['Fujifilm X100V']],
  ]) {
    await search(q);
    await page.waitForFunction((n) => document.querySelectorAll('.rental-row:not(.rental-head)').length === n, names.length);
    assert.deepEqual(await rowNames(page), names, q);
  }
  await search('谁也不是');
  await page.waitForSelector('.rental-board .empty');
  assert.equal(await text(page, '.rental-board .empty-title'), '没有匹配的设备');
});

test('navigation: dates outside 2000-01-01…9999-12-18 are ignored, the window stays within the year 9999', async () => {
  const page = await openBoard();
  const setDate = (value) => page.evaluate((v) => {
    const field = document.querySelector('#rental-calendar-date');
    field.value = v;
    field.dispatchEvent(new Event('change', { bubbles: true }));
    return document.querySelector('#rental-calendar-date').value;
  }, value);
  const start = `${day(-3)} — ${day(10)}`;
  for (const bad of ['1999-12-31', '9999-12-19', '2026-02-30', '', 'tomorrow']) {
    assert.equal(await setDate(bad), day(-3), `${bad} puts the field back`);
    assert.equal(await range(page), start, bad);
  }
  await setDate('9999-12-18');
  await page.waitForFunction(() => document.querySelector('.rental-range').textContent === '9999-12-18 — 9999-12-31');
  assert.deepEqual(await page.$$eval('.rental-head .rental-day strong', (els) => [els[0].textContent, els[13].textContent]), ['12-18', '12-31']);
  await click(page, 'wa-button[data-action="rental-next"]');
  assert.equal(await range(page), '9999-12-18 — 9999-12-31');
  await setDate('2000-01-01');
  await page.waitForFunction(() => document.querySelector('.rental-range').textContent.startsWith('2000-01-01'));
  assert.equal(await text(page, '.rental-head .rental-day small'), '周六');
  await click(page, 'wa-button[data-action="rental-prev"]');
  assert.equal(await range(page), '2000-01-01 — 2000-01-14');
  await click(page, 'wa-button[data-action="rental-today"]');
  await page.waitForFunction((t) => document.querySelector('.rental-range').textContent === t, start);
  assert.equal(await page.$$eval('.rental-head .rental-day', (els) => els.findIndex((e) => e.classList.contains('today'))), 3);
});

test('paging: 25 rows a page; a change of shop goes back to page 1 and keeps window and search', async () => {
  const page = await openBoard(workspace({ extraDevices: 40 }));
  assert.equal((await rowNames(page)).length, 25);
  assert.match(await text(page, '.list-pagination'), /^共 47 台设备 · 当前 1–25.*1 \/ 2/);
  await click(page, 'wa-button[data-action="rental-devices-next"]');
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('当前 26–47'));
  assert.equal((await rowNames(page)).length, 22);
  assert.ok(await page.$('wa-button[data-action="rental-devices-next"][disabled]'));

  await page.evaluate(() => {
    document.querySelector('#rental-device-query').value = '备用机';
  });
  await click(page, 'wa-button[data-action="rental-search"]');
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('共 40 台设备 · 当前 1–25'));
  await click(page, 'wa-button[data-action="rental-devices-next"]');
  await click(page, 'wa-button[data-action="rental-next"]');
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('当前 26–40'));
  const window = await range(page);
  await page.evaluate(() => {
    const select = document.querySelector('#account-filter');
    select.value = 'shop-a';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('当前 1–25'));
  assert.equal(await range(page), window);
  assert.equal(await page.evaluate(() => document.querySelector('#rental-device-query').value), '备用机');
  assert.equal(await page.$('.shop-tag'), null, 'one shop selected: no shop tags');

  // A shop whose rental mode is off is selected while another's is on.
  await page.evaluate(() => {
    const select = document.querySelector('#account-filter');
    select.value = 'shop-c';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await page.waitForSelector('.rental-empty');
  assert.equal(await text(page, '.rental-empty .empty-title'), '开启你的租赁工作台');
});

test('a search that lists the same page leaves the grid where it was scrolled; typed and cleared, the rows as drawn whole', async () => {
  const page = await openBoard(workspace({ extraDevices: 40 }));
  const search = async (q) => {
    await page.evaluate((value) => {
      document.querySelector('#rental-device-query').value = value;
    }, q);
    await click(page, 'wa-button[data-action="rental-search"]');
    await page.waitForFunction(() => !document.body.classList.contains('busy'));
  };
  const scrolled = () => page.$eval('.rental-grid-scroll', (e) => e.scrollTop);
  const rows = () => page.$eval('#board-rows', (e) => e.innerHTML);
  const first = await rowNames(page);
  await page.$eval('.rental-grid-scroll', (e) => {
    e.scrollTop = 300;
  });
  assert.equal(await scrolled(), 300);
  // Every serial number holds a "-": the same 47 devices, the same first page.
  await search('-');
  assert.deepEqual(await rowNames(page), first);
  assert.equal(await scrolled(), 300, 'the grid stays where it was scrolled');
  // Other rows: shown from the top.
  await search('备用机');
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('共 40 台设备'));
  assert.deepEqual(await rowNames(page), Array.from({ length: 25 }, (_, i) => `备用机 ${i}`));
  assert.equal(await scrolled(), 0);
  await search('');
  await page.waitForFunction(() => document.querySelector('.list-pagination').textContent.includes('共 47 台设备'));
  assert.deepEqual(await rowNames(page), first);
  const patched = await rows();
  await click(page, 'wa-button.nav-item[data-page="devices"]');
  await page.waitForSelector('.devices-manage');
  await click(page, 'wa-button.nav-item[data-page="rental"]');
  await page.waitForSelector('.rental-board');
  assert.equal(await rows(), patched, 'as drawn whole');
});

test('the recorded demo workspace: the board draws 25 device rows of it', async () => {
  // The day the recorder seeded the demo workspace on.
  await ctx.windows.clock.install({ time: new Date('2026-03-02T10:00:00+08:00') });
  const page = await openBoard(recordedSnapshot());
  assert.equal(await range(page), '2026-02-27 — 2026-03-12');
  assert.equal((await rowNames(page)).length, 25);
  assert.ok((await barIds(page)).length > 0);
});

test('hostile sweep: every text of the records shown as text on the board', async () => {
  const plain = workspace();
  const snapshot = hostile(plain);
  // Dates and statuses keep their values so that the bars are drawn with the hostile texts.
  snapshot.rentals.forEach((r, i) => {
    for (const field of ['status', 'shipOutDate', 'rentalStartDate', 'rentalEndDate', 'returnToWarehouseDate']) r[field] = plain.rentals[i][field];
  });
  const page = await openBoard(snapshot);
  assert.ok((await barIds(page)).length > 0, 'bars drawn from hostile records');
  await assertHostileSafe(page, {
    root: '#app',
    actions: [
      'refresh', 'switch-live', 'product-account', 'update-check', 'rental-device-new', 'rental-new', 'rental-prev', 'rental-today',
      'rental-next', 'rental-search', 'rental-device', 'rental-detail', 'rental-devices-prev', 'rental-devices-next',
    ],
  });
});

test('rental-mode switch: on at once, off after the confirmation, the notice read after the reload', async () => {
  let snapshot = workspace();
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: () => snapshot });
  ctx.windows.answer('rental_settings_save', (payload) => {
    snapshot = workspace();
    snapshot.rentalSettings = snapshot.rentalSettings.map((s) => (s.accountId === payload.accountId ? { ...s, enabled: payload.enabled } : s));
    return { ok: true };
  });
  const toggle = (accountId) => page.evaluate(async (id) => {
    const { features } = await import('/app/frame.js');
    const el = document.createElement('div');
    el.dataset.account = id;
    await features.rental.action('rental-toggle', el);
    return features.rental.enabled(id);
  }, accountId);
  assert.equal(await toggle('shop-c'), true);
  assert.deepEqual(calls(ctx.windows, 'rental_settings_save').map((c) => c.payload), [{ accountId: 'shop-c', enabled: true }]);
  assert.equal(await text(page, '#toast'), '租赁模式已开启');

  assert.equal(await toggle('shop-a'), true, 'nothing sent before the confirmation');
  assert.equal(calls(ctx.windows, 'rental_settings_save').length, 1);
  await page.waitForSelector('wa-dialog[label="关闭租赁模式"]', { state: 'attached' });
  assert.equal(await text(page, 'wa-dialog .confirm-copy'), '设备和历史排期会保留；已有租赁仍需继续跟进，可重新开启后管理。');
  await page.evaluate(() => document.querySelector('wa-dialog wa-button[data-action="confirm-operation"]').click());
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '租赁模式已关闭');
  assert.deepEqual(calls(ctx.windows, 'rental_settings_save')[1].payload, { accountId: 'shop-a', enabled: false });
});

test('a booking saved in the drawer redraws the board rows and drawer parts it touched; the rest keep their elements, all as drawn whole', async () => {
  let stored = workspace();
  const page = await openApp(ctx.windows, { status: signedIn(), snapshot: () => stored });
  await click(page, 'wa-button[data-mode="demo"]');
  await click(page, 'wa-button.nav-item[data-page="rental"]');
  await page.waitForSelector('.rental-board');
  ctx.windows.answer('rental_save', (payload) => {
    stored = JSON.parse(JSON.stringify(stored));
    const at = stored.rentals.findIndex((r) => r.orderId === payload.orderId);
    stored.rentals[at] = { ...payload, version: (payload.version ?? 0) + 1 };
    return stored.rentals[at];
  });
  // Marks every device row, the counts and the drawer's device list, as they are on screen now.
  const mark = () => page.evaluate(() => {
    for (const row of document.querySelectorAll('.rental-row:not(.rental-head)')) row.kept = true;
    for (const count of document.querySelectorAll('.rental-count')) count.kept = true;
    document.querySelector('#drawer #rental-device-ids').kept = true;
  });
  const drawerBody = () => page.evaluate(() => document.querySelector('#drawer .drawer-body').innerHTML);
  const redrawn = () => page.evaluate(() => ({
    rows: [...document.querySelectorAll('.rental-row:not(.rental-head)')].filter((row) => !row.kept)
      .map((row) => row.querySelector('[data-action="rental-device"]').getAttribute('data-id')),
    counts: [...document.querySelectorAll('.rental-count')].some((count) => !count.kept),
  }));
  const board = () => page.evaluate(() => ({
    rows: document.querySelector('#board-rows').innerHTML,
    counts: document.querySelector('.rental-counts').innerHTML,
  }));
  const cases = [
    // New days for o-lin on d2: its bar, in the row of d2 alone.
    { order: 'o-lin', action: 'rental-save', days: [day(6), day(8)], toast: '租赁排期已保存', rows: ['d2'], counts: false, sameDrawer: true },
    // o-mei cancelled: its bar leaves d2's row and 进行中 counts one fewer.
    { order: 'o-mei', action: 'rental-cancel', toast: '预约已取消', rows: ['d2'], counts: true },
  ];
  const root = '#drawer wa-drawer';
  for (const c of cases) {
    await click(page, `.rental-bar[data-id="${c.order}"]`);
    await page.waitForSelector(`${root}[label="订单与租赁排期"] #rental-notice`, { state: 'attached' });
    if (c.days) {
      await page.evaluate(([r, [end, back]]) => {
        for (const [id, value] of [['rental-end', end], ['rental-back', back]]) {
          const field = document.querySelector(`${r} #${id}`);
          field.value = value;
          field.dispatchEvent(new Event('change', { bubbles: true }));
        }
      }, [root, c.days]);
    }
    await mark();
    const saved = calls(ctx.windows, 'rental_save').length;
    await click(page, `${root} wa-button[data-action="${c.action}"]`);
    if (c.action === 'rental-cancel') {
      await page.waitForSelector('wa-dialog[label="取消设备预约"]', { state: 'attached' });
      await click(page, 'wa-dialog wa-button[data-action="confirm-operation"]');
    }
    await page.waitForFunction((t) => document.querySelector('#toast').textContent === t, c.toast);
    assert.equal(calls(ctx.windows, 'rental_save').length, saved + 1, `${c.order}: saved`);
    assert.deepEqual(await redrawn(), { rows: c.rows, counts: c.counts }, `${c.order}: what was drawn again`);
    const partial = await board();
    if (c.sameDrawer) {
      // The drawer shows the booking again with its device list kept, as a drawer opened anew does.
      assert.deepEqual(await page.evaluate(() => {
        const select = document.querySelector('#drawer #rental-device-ids');
        return { kept: select.kept === true, devices: select.value, end: document.querySelector('#drawer #rental-end').value };
      }), { kept: true, devices: ['d2'], end: c.days[0] }, `${c.order}: the drawer again`);
      const again = await drawerBody();
      await click(page, `${root} wa-button[data-action="rental-drawer-close"]`);
      await page.waitForFunction(() => !document.querySelector('#drawer wa-drawer'));
      await click(page, `.rental-bar[data-id="${c.order}"]`);
      await page.waitForSelector(`${root}[label="订单与租赁排期"] #rental-notice`, { state: 'attached' });
      assert.equal(await drawerBody(), again, `${c.order}: the drawer as opened anew`);
    }
    // The same board drawn whole.
    await click(page, `${root} wa-button[data-action="rental-drawer-close"]`);
    await page.waitForFunction(() => !document.querySelector('#drawer wa-drawer'));
    await click(page, 'wa-button.nav-item[data-page="devices"]');
    await page.waitForSelector('.devices-manage');
    await click(page, 'wa-button.nav-item[data-page="rental"]');
    await page.waitForSelector('.rental-board');
    assert.deepEqual(await board(), partial, `${c.order}: as drawn whole`);
  }
  assert.match(await page.$eval('.rental-bar[data-id="o-lin"]', (e) => e.getAttribute('data-ui-tooltip')), new RegExp(`回库 ${day(8)}`));
  assert.equal(await page.$('.rental-bar[data-id="o-mei"]'), null);
});
