// The devices page in Chromium: the group list and filters, their reset on a change of shop,
// Enter in the search field, "排期" jumping to the board, the device form (groups, tags, the
// fields sent), the picture picks where only the last one counts, and the hostile sweep.
// Answers reach the page frozen, so a page that changed a record it was handed would fail here.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { crc32, deflateSync } from 'node:zlib';

import { calls, click, pageTests, text } from '../harness/app.mjs';
import { assertHostileSafe, hostile } from '../harness/hostile.mjs';
import { openRentalPage, twoRentalShops } from '../fixtures/rental-workspace.mjs';
import { addDays, todayShanghai } from '../../../public/rental/model.js';

const ctx = pageTests({ frozenAnswers: true });

// A PNG of one colour, `width` by `height`.
function png(width, height, [r, g, b]) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const line = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) line.set([r, g, b], 1 + x * 3);
  const pixels = Buffer.concat(Array.from({ length: height }, () => line));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

function workspace() {
  const snapshot = twoRentalShops();
  const device = (id, name, serialNumber, fields = {}, accountId = 'shop-a') => ({
    accountId, id, name, serialNumber, status: 'ready', group: '', tags: [], photoData: '', note: '', itemId: '', version: 2, ...fields,
  });
  snapshot.rentalDevices = [
    device('d1', 'Fujifilm X100V', 'X100-01', { group: '相机', tags: ['热门', '全画幅'] }),
    device('d2', 'Sony A7C', 'A7C-02', { group: '相机', tags: ['全画幅'], itemId: 'i1' }),
    device('d3', 'Ricoh GR3', 'GR-03', { status: 'maintenance', note: '快门待修' }),
    device('d4', 'Canon RF 70-200', 'LENS-01', { group: '镜头', status: 'retired' }),
    device('b1', 'Pentax 17', 'P17-01', { group: 'Zoom' }, 'shop-b'),
    device('b2', 'Leica M6', 'M6-01', { group: 'apple' }, 'shop-b'),
  ];
  snapshot.items = [{ accountId: 'shop-a', id: 'i1', title: 'A7C 出租' }, { accountId: 'shop-a', id: 'i2', title: '镜头出租' }];
  snapshot.orders = [{ accountId: 'shop-a', id: 'o1', buyer: '小林', title: 'A7C', status: '已付款' }];
  const today = todayShanghai();
  snapshot.rentals = [{
    accountId: 'shop-a', orderId: 'o1', deviceIds: ['d2'], status: 'paid', shipOutDate: today,
    rentalStartDate: addDays(today, 1), rentalEndDate: addDays(today, 2), returnToWarehouseDate: addDays(today, 3),
  }];
  return snapshot;
}

const openDevices = (snapshot = workspace()) => openRentalPage(ctx.windows, snapshot, 'devices');

const names = (page) => page.$$eval('.device-table tbody .device-name', (els) => els.map((e) => e.textContent));
const groups = (page) => page.$$eval('.device-groups wa-button', (els) => els.map((e) => e.textContent.trim()));
const choose = (page, selector, value) => page.evaluate(([s, v]) => {
  const field = document.querySelector(s);
  field.value = v;
  field.dispatchEvent(new Event('change', { bubbles: true }));
}, [selector, value]);

test('list: groups counted over all devices, filters, Enter to search, reset on a change of shop', async () => {
  const page = await openDevices();
  assert.deepEqual(await names(page), ['Fujifilm X100V', 'Sony A7C', 'Ricoh GR3', 'Canon RF 70-200', 'Pentax 17', 'Leica M6']);
  // Chinese collation in the group list (镜头 jing before 相机 xiang, letter case ignored), not
  // the order of code units.
  assert.deepEqual(await groups(page), ['全部设备 · 6', '未分组 · 1', '镜头 · 1', '相机 · 2', 'apple · 1', 'Zoom · 1']);
  assert.equal(await text(page, '.device-count'), '6 / 6 台');
  const a7c = await page.$eval('.device-table tbody tr:nth-child(2)', (tr) => tr.textContent.replace(/\s+/g, ' '));
  assert.match(a7c, /A7C 出租/);
  assert.match(a7c, /可排期.*1 笔进行中/);

  await click(page, '.device-groups wa-button[data-group="ungrouped"]');
  await page.waitForFunction(() => document.querySelector('.device-count').textContent === '1 / 6 台');
  assert.deepEqual(await names(page), ['Ricoh GR3']);
  assert.deepEqual((await groups(page)).slice(0, 2), ['全部设备 · 6', '未分组 · 1'], 'the counts stay those of all devices');

  await click(page, '.device-groups wa-button[data-group="all"]');
  await choose(page, '#rental-manage-tag', '全画幅');
  await page.waitForFunction(() => document.querySelector('.device-count').textContent === '2 / 6 台');
  await choose(page, '#rental-manage-status', 'ready');
  assert.deepEqual(await names(page), ['Fujifilm X100V', 'Sony A7C']);
  await click(page, 'wa-button[data-action="rental-manage-reset"]');
  await page.waitForFunction(() => document.querySelector('.device-count').textContent === '6 / 6 台');

  // Enter searches, also the note; a composition in progress does not.
  await page.locator('#rental-manage-query').click();
  await page.keyboard.type('快门');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.device-count').textContent === '1 / 6 台');
  assert.deepEqual(await names(page), ['Ricoh GR3']);
  await page.evaluate(() => {
    const field = document.querySelector('#rental-manage-query');
    field.value = 'sony';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, composed: true }));
  });
  assert.equal(await text(page, '.device-count'), '1 / 6 台');

  await click(page, '.device-groups wa-button[data-group="group:相机"]');
  await page.waitForSelector('.empty', { state: 'attached' });
  assert.equal(await text(page, '.devices-manage .empty-title'), '没有匹配的设备');
  await choose(page, '#account-filter', 'shop-b');
  await page.waitForFunction(() => document.querySelector('.device-count')?.textContent === '2 / 2 台');
  assert.equal(await page.$eval('#rental-manage-query', (e) => e.value), '', 'the search went back to empty');
  assert.ok(await page.$('.device-groups wa-button.active[data-group="all"]'));
  assert.equal(await page.$('.device-table .shop-tag'), null, 'one shop: no shop tags');
});

test('排期 jumps to the board with the serial number as search text', async () => {
  const page = await openDevices();
  await click(page, '.device-table wa-button[data-action="rental-device-schedule"][data-id="d2"]');
  await page.waitForSelector('.rental-board', { state: 'attached' });
  assert.equal(await page.$eval('#rental-device-query', (e) => e.value), 'A7C-02');
  assert.equal(await page.$eval('#account-filter', (e) => e.value), 'shop-a');
  assert.deepEqual(await page.$$eval('.rental-row:not(.rental-head) .rental-device-name', (els) => els.map((e) => e.textContent)), ['Sony A7C']);
  const today = todayShanghai();
  assert.equal(await text(page, '.rental-range'), `${addDays(today, -3)} — ${addDays(today, 10)}`);
});

// The rental actions that ask for a shop when all shops are shown, and the dialog each opens.
const CHOOSING = [
  { name: '添加设备', page: 'devices', button: '.devices-manage wa-button[data-action="rental-device-new"]', opens: '添加租赁设备' },
  { name: 'Excel 导入', page: 'devices', button: 'wa-button[data-action="rental-excel-open"]', opens: 'Excel 导入设备' },
  { name: '关联订单', page: 'rental', button: '.rental-summary wa-button[data-action="rental-new"]', opens: '选择闲鱼订单' },
];

test('the rental actions\' shop chooser lists the shops of the mode and starts on one in rental mode', async () => {
  const snapshot = workspace();
  // The first shop of the mode has rental mode off; one of the other mode is never offered.
  snapshot.accounts.unshift({ id: 'shop-off', mode: 'demo', name: '未开租赁', status: 'demo' });
  snapshot.accounts.push({ id: 'live-9', mode: 'live', name: '真实店', status: 'online' });
  snapshot.orders.push({ accountId: 'shop-a', id: 'o2', buyer: '小周', title: 'M6', status: '待发货' });
  const page = await openDevices(snapshot);
  for (const { name, page: id, button, opens } of CHOOSING) {
    await click(page, `wa-button.nav-item[data-page="${id}"]`);
    await click(page, button);
    await page.waitForSelector('#modal wa-dialog[label="选择操作店铺"] #form-account');
    const chooser = await page.$eval('#form-account', async (select) => {
      await select.updateComplete;
      return { value: select.value, shops: [...select.querySelectorAll('wa-option')].map((o) => o.value) };
    });
    assert.deepEqual(chooser, { value: 'shop-a', shops: ['shop-off', 'shop-a', 'shop-b'] }, name);
    await click(page, 'wa-button[data-action="confirm-account"]');
    await page.waitForSelector(`#modal wa-dialog[label="${opens}"]`, { state: 'attached' });
    await page.evaluate(() => window.frame.closeModal());
  }
});

test('device form: groups in text order, tags parsed, the fields sent; tag errors stop the save', async () => {
  const page = await openDevices();
  await choose(page, '#account-filter', 'shop-b');
  await page.waitForFunction(() => document.querySelector('.device-count')?.textContent === '2 / 2 台');
  await click(page, '.device-tools wa-button[data-action="rental-device-new"]');
  await page.waitForSelector('wa-dialog[label="添加租赁设备"]', { state: 'attached' });
  assert.equal(await text(page, 'wa-dialog .device-form-shop'), '二号店 · 每台实物设备使用唯一编号');
  // UTF-16 order, not the collation of the group list: "Zoom" before "apple".
  assert.deepEqual(await page.$$eval('#device-group-pick wa-option', (els) => els.map((e) => e.textContent)), ['选择已有分组', 'Zoom', 'apple']);
  await choose(page, '#device-group-pick', 'apple');
  assert.equal(await page.$eval('#device-group', (e) => e.value), 'apple');

  const fill = (values) => page.evaluate((v) => {
    for (const [id, value] of Object.entries(v)) document.querySelector(`#modal #${id}`).value = value;
  }, values);
  await fill({ 'device-name': 'Leica Q3', 'device-serial': 'Q3-01', 'device-group': '  apple  ', 'device-note': '含遮光罩' });
  const cases = [
    [Array.from({ length: 13 }, (_, i) => `t${i}`).join(','), '每台设备最多 12 个标签'],
    ['短,' + '长'.repeat(21), '每个标签最多 20 字'],
  ];
  for (const [tags, error] of cases) {
    await fill({ 'device-tags': tags });
    await click(page, 'wa-dialog wa-button[data-action="rental-device-save"]');
    await page.waitForFunction((e) => document.querySelector('#toast').textContent === e, error);
  }
  assert.equal(calls(ctx.windows, 'rental_device_save').length, 0);

  await fill({ 'device-tags': 'Camera,热门；camera\n含电池，' });
  ctx.windows.answer('rental_device_save', (payload) => ({ ...payload, id: 'new', version: 1 }));
  await click(page, 'wa-dialog wa-button[data-action="rental-device-save"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '设备已保存');
  assert.deepEqual(calls(ctx.windows, 'rental_device_save')[0].payload, {
    accountId: 'shop-b', photoData: '', name: 'Leica Q3', serialNumber: 'Q3-01', status: 'ready', itemId: '',
    note: '含遮光罩', group: 'apple', tags: ['Camera', '热门', '含电池'],
  });
  assert.equal(await page.$('#modal wa-dialog'), null);

  // An edit sends the stored record back with the form laid over it.
  await click(page, '.device-table wa-button[data-action="rental-device"][data-id="b1"]');
  await page.waitForSelector('wa-dialog[label="编辑租赁设备"]', { state: 'attached' });
  await fill({ 'device-name': 'Pentax 17 黑' });
  await click(page, 'wa-dialog wa-button[data-action="rental-device-save"]');
  await page.waitForFunction(() => document.querySelector('#modal wa-dialog') === null);
  const edit = calls(ctx.windows, 'rental_device_save')[1].payload;
  assert.equal(edit.id, 'b1');
  assert.equal(edit.version, 2);
  assert.equal(edit.name, 'Pentax 17 黑');
  assert.equal(edit.group, 'Zoom');
});

test('pictures: a second pick during a conversion wins; 使用商品图 meanwhile keeps none', async () => {
  const page = await openDevices();
  // Decoding of the next picture waits until the test lets it go.
  await page.evaluate(() => {
    const decode = HTMLImageElement.prototype.decode;
    HTMLImageElement.prototype.decode = function held() {
      const done = decode.call(this);
      if (!window.holdNext) return done;
      window.holdNext = false;
      return new Promise((resolve, reject) => {
        window.release = () => done.then(resolve, reject);
      });
    };
  });
  const pick = async (name, buffer) => {
    const chooser = page.waitForEvent('filechooser');
    await click(page, 'wa-dialog wa-button[data-action="rental-device-photo"]');
    await (await chooser).setFiles({ name, mimeType: 'image/png', buffer });
  };
  const previewSize = () => page.evaluate(async () => {
    const img = document.querySelector('#modal .device-preview img');
    if (!img) return null;
    await img.decode();
    return [img.naturalWidth, img.naturalHeight];
  });
  const saveDisabled = () => page.$eval('wa-dialog wa-button[data-action="rental-device-save"]', (b) => b.disabled);

  await click(page, '.device-table wa-button[data-action="rental-device"][data-id="d2"]');
  await page.waitForSelector('wa-dialog[label="编辑租赁设备"]', { state: 'attached' });
  await page.evaluate(() => { window.holdNext = true; });
  await pick('first.png', png(100, 50, [200, 0, 0]));
  await page.waitForFunction(() => typeof window.release === 'function');
  assert.equal(await saveDisabled(), true, 'no save while a picture converts');
  assert.equal(await page.evaluate(async () => {
    const { features } = await import('/app/frame.js');
    try {
      await features.rental.action('rental-device-save', document.createElement('div'));
      return '';
    } catch (error) {
      return error.message;
    }
  }), '图片处理中，请稍候');
  await pick('second.png', png(60, 30, [0, 0, 200]));
  await page.waitForFunction(() => document.querySelector('#modal .device-preview img'));
  assert.deepEqual(await previewSize(), [60, 30]);
  assert.equal(await saveDisabled(), false);
  await page.evaluate(() => window.release());
  await page.waitForTimeout(200);
  assert.deepEqual(await previewSize(), [60, 30], 'the late first picture is dropped');

  ctx.windows.answer('rental_device_save', (payload) => payload);
  await click(page, 'wa-dialog wa-button[data-action="rental-device-save"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '设备已保存');
  const sent = calls(ctx.windows, 'rental_device_save')[0].payload.photoData;
  assert.match(sent, /^data:image\/jpeg;base64,/);

  // Reset while converting: the listing's picture stays and nothing arrives late.
  await click(page, '.device-table wa-button[data-action="rental-device"][data-id="d2"]');
  await page.waitForSelector('wa-dialog[label="编辑租赁设备"]', { state: 'attached' });
  await page.evaluate(() => { window.holdNext = true; window.release = null; });
  await pick('third.png', png(80, 80, [0, 200, 0]));
  await page.waitForFunction(() => typeof window.release === 'function');
  await click(page, 'wa-dialog wa-button[data-action="rental-device-photo-reset"]');
  assert.equal(await saveDisabled(), false);
  await page.evaluate(() => window.release());
  await page.waitForTimeout(200);
  assert.equal(await previewSize(), null, 'no own picture: the listing\'s stands');
  await click(page, 'wa-dialog wa-button[data-action="rental-device-save"]');
  await page.waitForFunction(() => document.querySelector('#modal wa-dialog') === null);
  assert.equal(calls(ctx.windows, 'rental_device_save')[1].payload.photoData, '');
});

test('hostile sweep: devices page and device form show every text as text', async () => {
  const plain = workspace();
  const snapshot = hostile(plain);
  snapshot.rentalDevices.forEach((d, i) => {
    d.status = plain.rentalDevices[i].status;
  });
  snapshot.rentals.forEach((r, i) => Object.assign(r, { status: plain.rentals[i].status }));
  const page = await openDevices(snapshot);
  const pageActions = [
    'refresh', 'switch-live', 'product-account', 'update-check', 'rental-manage-search', 'rental-manage-reset', 'rental-manage-group',
    'rental-excel-open', 'rental-device-new', 'rental-device', 'rental-device-schedule', 'rental-manage-prev', 'rental-manage-next',
  ];
  await assertHostileSafe(page, { root: '#app', actions: pageActions });
  await click(page, '.device-table wa-button[data-action="rental-device"]');
  await page.waitForSelector('wa-dialog[label="编辑租赁设备"]', { state: 'attached' });
  await assertHostileSafe(page, {
    root: '#modal', actions: ['rental-device-photo', 'rental-device-photo-reset', 'close-modal', 'rental-device-save'],
  });
});
