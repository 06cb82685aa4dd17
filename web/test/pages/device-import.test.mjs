// The device import dialog in Chromium with the real sheet reader's worker: file checks before
// any worker, the default sheet, the preview that merges the reader's and the core's errors, the
// sheet choice only from the workbook's sheets, the all-or-nothing commit and its refusal, the
// template, the 20 s limit (page clock), a read that ends after the dialog closed, and the
// hostile sweep over sheet names and cells.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import * as XLSX from '@e965/xlsx';

import { calls, click, pageTests, text } from '../harness/app.mjs';
import { assertHostileSafe, HOSTILE } from '../harness/hostile.mjs';
import { openRentalPage, twoRentalShops } from '../fixtures/rental-workspace.mjs';

const ctx = pageTests();

const STATUS_ERROR = '状态应为可排期、维修中或已停用';
const TAKEN = '店铺已有此编号，不会覆盖已有设备';

function workbook(sheets) {
  const book = XLSX.utils.book_new();
  for (const [name, rows] of sheets) XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), name);
  return XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
}

const DEVICES = [
  ['设备名称', '设备编号 / SN', '状态', '颜色'],
  ['Sony A7C', 'A7C-01', '可排期', '黑'],
  ['Ricoh GR3', 'GR-03', '坏了', '白'],
  [],
  ['Fujifilm X100V', 'X100-01', '', ''],
];
const CLEAN = [['名称', 'SN'], ['Pentax 17', 'P17-01'], ['Leica M6', 'M6-01']];

function workspace() {
  const snapshot = twoRentalShops();
  snapshot.rentalDevices = [{ accountId: 'shop-a', id: 'd1', name: 'Sony A7C', serialNumber: 'A7C-02', status: 'ready', group: '相机', tags: [] }];
  return snapshot;
}

// The core's preview: GR-03 is taken in the shop, and the core repeats the status error.
function preview({ rows }) {
  const out = rows.map((r) => ({
    rowNumber: r.rowNumber,
    errors: r.serialNumber === 'GR-03' ? [STATUS_ERROR, TAKEN] : [],
  }));
  const invalid = out.filter((r) => r.errors.length).length;
  return { invalid, rows: out, total: rows.length, valid: rows.length - invalid };
}

async function openDevices() {
  const page = await openRentalPage(ctx.windows, workspace(), 'devices');
  // Counts the workers made, each still a real one.
  await page.evaluate(() => {
    const Real = window.Worker;
    window.workers = 0;
    window.Worker = function CountedWorker(...args) {
      window.workers += 1;
      return new Real(...args);
    };
  });
  return page;
}

async function openImport(page, shop = 'shop-a') {
  await click(page, '.device-tools wa-button[data-action="rental-excel-open"]');
  await page.waitForSelector('wa-dialog[label="选择操作店铺"]', { state: 'attached' });
  await page.evaluate((id) => { document.querySelector('#form-account').value = id; }, shop);
  await click(page, 'wa-dialog wa-button[data-action="confirm-account"]');
  await page.waitForSelector('wa-dialog.device-import', { state: 'attached' });
}

// Large files go through a file on disk: the browser reads it itself instead of receiving
// megabytes over the protocol, which is slow on a loaded machine.
const folder = mkdtempSync(path.join(tmpdir(), 'device-import-'));
after(() => rmSync(folder, { recursive: true, force: true }));

async function pick(page, name, buffer) {
  const chooser = page.waitForEvent('filechooser');
  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-file"]');
  let files = { name, mimeType: 'application/octet-stream', buffer };
  if (buffer.length > 1024 * 1024) {
    files = path.join(folder, name);
    writeFileSync(files, buffer);
  }
  await (await chooser).setFiles(files, { timeout: 120_000 });
}

const idle = (page) => page.waitForFunction(() => {
  const dialog = document.querySelector('wa-dialog.device-import');
  return dialog && !dialog.querySelector('.import-busy');
});
const errorText = (page) => page.evaluate(() => document.querySelector('wa-dialog.device-import .import-error')?.textContent ?? '');
// Chooses a sheet as the seller does.
const chooseSheet = (page, name) => page.evaluate((n) => {
  const select = document.querySelector('#device-import-sheet');
  select.value = n;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}, name);
const workers = (page) => page.evaluate(() => window.workers);
// Each cell's lines joined by a space.
const shownRows = (page) => page.$$eval('wa-dialog.device-import .import-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) =>
  [...c.childNodes].map((n) => n.textContent.trim()).filter(Boolean).join(' '))));
const commitDisabled = (page) => page.$eval('wa-dialog.device-import wa-button[data-action="rental-excel-commit"]', (b) => b.disabled);

test('file checks: name, 10 MiB and the first bytes, before any worker', async () => {
  const page = await openDevices();
  await openImport(page);
  assert.match(await text(page, 'wa-dialog.device-import .import-target'), /导入到 · 栗子相机铺/);
  assert.equal(await text(page, 'wa-dialog.device-import .import-file-name'), '支持 .xlsx / .xls，最大 10 MB');

  const cases = [
    ['fake.xlsx', Buffer.from('name,serial\n'), '文件不是有效的 Excel 工作簿，请用 Excel 另存为 .xlsx'],
    ['devices.csv', workbook([['设备导入', CLEAN]]), '请选择 10 MB 以内的 .xlsx 或 .xls 文件'],
    ['big.XLSX', Buffer.concat([Buffer.from('PK'), Buffer.alloc(10 * 1024 * 1024 - 1)]), '请选择 10 MB 以内的 .xlsx 或 .xls 文件'],
  ];
  for (const [name, buffer, error] of cases) {
    await pick(page, name, buffer);
    await page.waitForFunction((e) => document.querySelector('wa-dialog.device-import .import-error')?.textContent === e, error);
    assert.equal(await text(page, 'wa-dialog.device-import .import-file-name'), name);
  }
  assert.equal(await workers(page), 0, 'no worker for a refused file');

  // Exactly 10 MiB passes the checks and goes to the reader, which cannot read it.
  await pick(page, 'edge.xls', Buffer.concat([Buffer.from('PK'), Buffer.alloc(10 * 1024 * 1024 - 2)]));
  await page.waitForFunction(() => window.workers === 1);
  await idle(page);
  assert.notEqual(await errorText(page), '请选择 10 MB 以内的 .xlsx 或 .xls 文件');
  assert.ok(await errorText(page));
  assert.equal(await text(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-file"]'), '重新选择文件');
});

test('preview: 设备导入 chosen though not first, errors merged once, commit only when all pass, all-or-nothing', async () => {
  const page = await openDevices();
  // A search on the page that the import's completion clears.
  await page.evaluate(() => {
    document.querySelector('#rental-manage-query').value = '没有';
  });
  await click(page, 'wa-button[data-action="rental-manage-search"]');
  await openImport(page, 'shop-b');
  ctx.windows.answer('rental_devices_import_preview', preview);
  await pick(page, '设备.xlsx', workbook([['说明', [['随便写']]], ['设备导入', DEVICES], ['干净', CLEAN]]));
  await page.waitForSelector('wa-dialog.device-import .import-table', { state: 'attached' });
  await idle(page);
  assert.equal(await page.$eval('#device-import-sheet', (s) => s.value), '设备导入');
  assert.deepEqual(await page.$$eval('#device-import-sheet wa-option', (els) => els.map((e) => e.textContent)), ['说明', '设备导入', '干净']);
  assert.equal(await workers(page), 2, 'one worker for the names, one for the sheet');
  assert.match(await text(page, 'wa-dialog.device-import .import-counts'), /共 3 台\s*通过 2\s*问题 1\s*显示全部/);
  assert.equal(await text(page, 'wa-dialog.device-import .import-ignored'), '以下列不导入：颜色');
  // Only the problem row at first; each text once, the reader's first.
  assert.deepEqual(await shownRows(page), [['3', 'Ricoh GR3 GR-03', '未分组', '坏了 未关联商品', `${STATUS_ERROR} ${TAKEN}`]]);
  assert.equal(await commitDisabled(page), true);
  const sentRows = calls(ctx.windows, 'rental_devices_import_preview')[0].payload;
  assert.equal(sentRows.accountId, 'shop-b');
  assert.deepEqual(sentRows.rows.map((r) => r.rowNumber), [2, 3, 5], 'the blank row is skipped, numbers stay the sheet\'s');

  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-errors"]');
  await page.waitForFunction(() => document.querySelectorAll('wa-dialog.device-import .import-table tbody tr').length === 3);
  assert.deepEqual((await shownRows(page)).map((r) => r.at(-1)), ['可导入', `${STATUS_ERROR} ${TAKEN}`, '可导入']);
  assert.equal(await text(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-errors"]'), '只看问题行');

  // A sheet name the workbook does not have is not taken.
  await page.evaluate(() => {
    const select = document.querySelector('#device-import-sheet');
    const option = document.createElement('wa-option');
    option.value = '__proto__';
    option.textContent = '__proto__';
    select.append(option);
    select.value = '__proto__';
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.equal(await workers(page), 2);
  assert.equal(await page.$eval('#device-import-sheet', (s) => s.value), '设备导入');

  await chooseSheet(page, '干净');
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-counts')?.textContent.includes('共 2 台'));
  await idle(page);
  assert.equal(await commitDisabled(page), false);
  assert.equal(await text(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-commit"]'), '导入 2 台设备');

  // Refused whole: the error shows with a fresh preview, nothing else.
  ctx.windows.fail('rental_devices_import', '仍有 1 行未通过校验，未导入任何设备；请重新预览');
  const previews = calls(ctx.windows, 'rental_devices_import_preview').length;
  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-commit"]');
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-error'));
  assert.equal(await errorText(page), '仍有 1 行未通过校验，未导入任何设备；请重新预览');
  assert.equal(calls(ctx.windows, 'rental_devices_import_preview').length, previews + 1);
  assert.equal(await commitDisabled(page), true, 'no import while the error stands');
  assert.notEqual(await page.$eval('#toast', (t) => t.className), 'visible error');

  // Accepted: the rows exactly as previewed; the devices page of the shop, filters cleared.
  ctx.windows.answer('rental_devices_import', () => ({ imported: 2 }));
  await chooseSheet(page, '设备导入');
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-counts')?.textContent.includes('共 3 台'));
  await chooseSheet(page, '干净');
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-counts')?.textContent.includes('共 2 台'));
  await idle(page);
  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-commit"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '已导入 2 台设备');
  const imported = calls(ctx.windows, 'rental_devices_import').at(-1).payload;
  const lastPreview = calls(ctx.windows, 'rental_devices_import_preview').at(-1).payload;
  assert.deepEqual(imported, lastPreview);
  assert.deepEqual(imported.rows.map((r) => r.serialNumber), ['P17-01', 'M6-01']);
  assert.equal(await page.$('wa-dialog.device-import'), null);
  assert.equal(await page.$eval('#account-filter', (s) => s.value), 'shop-b');
  assert.equal(await page.$eval('#rental-manage-query', (e) => e.value), '');
});

test('a row whose serial the reader refuses shows the reader\'s text alone, not the core\'s for the empty serial', async () => {
  const page = await openDevices();
  // The core's preview as the core answers it: a row without a serial fails for that.
  ctx.windows.answer('rental_devices_import_preview', ({ rows }) => {
    const out = rows.map((r) => ({ rowNumber: r.rowNumber, errors: r.serialNumber ? [] : ['设备编号不能为空且不能超过 120 字节'] }));
    const invalid = out.filter((r) => r.errors.length).length;
    return { invalid, rows: out, total: rows.length, valid: rows.length - invalid };
  });
  await openImport(page);
  await pick(page, '编号.xlsx', workbook([['设备导入', [['设备名称', '设备编号 / SN'], ['Nikon Z6', 1234567890123456], ['Canon R6', 'R6-01'], ['Leica Q3']]]]));
  await page.waitForSelector('wa-dialog.device-import .import-table', { state: 'attached' });
  await idle(page);
  assert.deepEqual((await shownRows(page)).map((r) => [r[0], r.at(-1)]), [
    ['2', '设备编号 / SN 数字过长或不是整数，请在 Excel 中用文本填写'],
    ['4', '设备编号不能为空且不能超过 120 字节'],
  ]);
});

test('template: the core saves it and the dialog says where', async () => {
  const page = await openDevices();
  await openImport(page);
  ctx.windows.answer('rental_device_template', { path: '/home/seller/Downloads/设备导入模板 (2).xlsx' });
  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-template"]');
  await page.waitForSelector('wa-dialog.device-import .import-message', { state: 'attached' });
  assert.equal(await text(page, 'wa-dialog.device-import .import-message'), '模板已保存：设备导入模板 (2).xlsx', 'the name of the file, not its path');
  assert.deepEqual(calls(ctx.windows, 'rental_device_template').map((c) => c.payload), [{}]);
  ctx.windows.fail('rental_device_template', '无法保存模板');
  await click(page, 'wa-dialog.device-import wa-button[data-action="rental-excel-template"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === '无法保存模板');
});

test('a reader that never answers is stopped at 20 s', async () => {
  await ctx.windows.clock.install({ time: new Date('2026-03-02T10:00:00+08:00') });
  const page = await openDevices();
  await ctx.windows.clock.pauseAt(new Date('2026-03-02T10:10:00+08:00'));
  await page.evaluate(() => {
    window.stopped = 0;
    window.posted = false;
    window.Worker = class SilentWorker {
      postMessage() { window.posted = true; }
      terminate() { window.stopped += 1; }
    };
  });
  await openImport(page);
  await pick(page, 'slow.xlsx', workbook([['设备导入', CLEAN]]));
  await page.waitForFunction(() => window.posted);
  await ctx.windows.clock.runFor(19_999);
  assert.equal(await errorText(page), '');
  await ctx.windows.clock.runFor(1);
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-error'));
  assert.equal(await errorText(page), '文件读取超时，请拆分表格后重试');
  assert.equal(await page.evaluate(() => window.stopped), 1);
});

test('closing the dialog while a sheet is read leaves no notice and no error', async () => {
  const page = await openDevices();
  await page.evaluate(() => {
    const Real = window.Worker;
    window.pending = [];
    // Real workers whose replies wait until the test lets them through.
    window.Worker = function HeldWorker(...args) {
      const worker = new Real(...args);
      const held = { onmessage: null, onerror: null, onmessageerror: null, postMessage: (m, t) => worker.postMessage(m, t), terminate: () => worker.terminate() };
      worker.onmessage = (event) => window.pending.push(() => held.onmessage({ data: event.data }));
      return held;
    };
  });
  await openImport(page);
  await pick(page, 'devices.xlsx', workbook([['设备导入', DEVICES]]));
  await page.waitForFunction(() => window.pending.length === 1);
  await page.evaluate(() => window.pending.shift()());
  await page.waitForFunction(() => window.pending.length === 1);
  await click(page, 'wa-dialog.device-import wa-button[data-action="close-modal"]');
  await page.evaluate(() => window.pending.shift()());
  await page.waitForTimeout(200);
  assert.equal(await page.$('#modal wa-dialog'), null);
  assert.equal(await page.$eval('#toast', (t) => t.textContent), '');
  assert.equal(calls(ctx.windows, 'rental_devices_import_preview').length, 0);
});

test('hostile sweep: sheet names, headers, cells and the core\'s texts shown as text', async () => {
  const page = await openDevices();
  const name = '"><img src=x onerror=alert(1)>';
  const rows = [['设备名称', '设备编号 / SN', '分组', `备注${HOSTILE}`], [`A${HOSTILE}`, `S${HOSTILE}`, `G${HOSTILE}`, 'x'], ['B', 'S-2', '', '']];
  ctx.windows.answer('rental_devices_import_preview', ({ rows: sent }) => ({
    rows: sent.map((r) => ({ rowNumber: r.rowNumber, errors: [`核心${HOSTILE}`] })), invalid: sent.length, total: sent.length, valid: 0,
  }));
  await openImport(page);
  await pick(page, `${HOSTILE.slice(0, 20)}.xlsx`, workbook([['other', [['x']]], [name, rows]]));
  await page.waitForSelector('#device-import-sheet', { state: 'attached' });
  await idle(page);
  await page.evaluate((n) => {
    const select = document.querySelector('#device-import-sheet');
    if (select.value !== n) {
      select.value = n;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }, name);
  await page.waitForFunction(() => document.querySelector('wa-dialog.device-import .import-counts')?.textContent.includes('共 2 台'));
  await assertHostileSafe(page, {
    root: '#modal',
    actions: ['rental-excel-file', 'rental-excel-template', 'rental-excel-errors', 'rental-excel-prev', 'rental-excel-next', 'close-modal', 'rental-excel-commit'],
  });
  assert.ok((await text(page, 'wa-dialog.device-import .import-ignored')).includes(HOSTILE.replace(/\s+/g, ' ')));
});
