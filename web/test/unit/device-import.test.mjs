// The device sheet reader over workbooks written here with SheetJS, as .xlsx and as .xls, over
// workbooks typed and saved by LibreOffice Calc (fixtures/calc/), and over zips that lie.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import * as XLSX from '@e965/xlsx';

import {
  answerRequest, importColumnMap, normalizeImportRow, READ_FAILED, readDeviceSheet, readSheetNames,
} from '../../../public/rental/import-model.js';
import { zipEntries } from '../../../public/rental/workbook-zip.js';
import {
  emptyDynamicBlocks, inflatingStream, numberSheet, repeatedRecords, sheetXml, withSharedStrings, workbookEntries, writeZip,
} from '../fixtures/zips.mjs';
import { claimedTexts, longTextRows, paddedHeader, sharedLongText } from '../fixtures/long-texts.mjs';
import { label, xlsNumberSheet, xlsSheet } from '../fixtures/xls.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TEMPLATE = path.resolve(here, '..', '..', '..', 'public', 'templates', 'device-import.xlsx');

// A workbook of one or more sheets, each given as rows of cells (plain values or cell objects).
function book(sheets, bookType = 'xlsx') {
  const wb = XLSX.utils.book_new();
  for (const [name, rows, extra] of sheets) {
    const ws = {};
    let lastR = 0;
    let lastC = 0;
    rows.forEach((row, r) => (row ?? []).forEach((value, c) => {
      if (value === undefined) return;
      const cell = value !== null && typeof value === 'object' && !(value instanceof Date) ? value
        : typeof value === 'number' ? { t: 'n', v: value }
          : value instanceof Date ? { t: 'd', v: value }
            : { t: 's', v: String(value) };
      ws[XLSX.utils.encode_cell({ r, c })] = cell;
      lastR = Math.max(lastR, r);
      lastC = Math.max(lastC, c);
    }));
    ws['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: lastR, c: lastC } });
    Object.assign(ws, extra ?? {});
    XLSX.utils.book_append_sheet(wb, ws, name);
  }
  return new Uint8Array(XLSX.write(wb, { type: 'buffer', bookType, cellDates: true }));
}

const read = (bytes, sheet = 'S') => answerRequest(XLSX, { buffer: bytes, sheetName: sheet });
const HEAD = ['设备名称', '设备编号 / SN', '分组', '标签', '状态', '关联商品 ID', '备注'];

for (const bookType of ['xlsx', 'biff8']) {
  test(`headers are matched loosely, extra columns ignored (${bookType})`, () => {
    const cases = [
      ['short names', [['名称', 'SN', '标签'], ['A', 'x1', 'a,b']],
        { result: { rows: [{ rowNumber: 2, name: 'A', serialNumber: 'x1', group: '', tags: ['a', 'b'], status: 'ready', itemId: '', note: '' }],
          errors: [{ rowNumber: 2, errors: [] }], ignored: [] } }],
      ['spaces, case, brackets and asterisks', [[' * 设备 名称 ', '设备编号（SN）', 'ItemID', '关联商品(ID)'], ['A', 'x1']], null],
      ['duplicate key', [['设备名称', '名称', 'SN'], ['A', 'B', 'x']], { error: '表头重复：名称' }],
      ['no serial column', [['设备名称', '分组', '标签', '状态', '关联商品 ID', '备注'], ['A']],
        { error: '第一行需要“设备名称”和“设备编号 / SN”表头，可下载模板填写' }],
      ['ignored columns listed as written', [['名称', '进价', 'SN', '__proto__', 'constructor'], ['A', 5, 'x', 'p', 'c']], null],
    ];
    for (const [name, rows, want] of cases) {
      const got = read(book([['S', rows]], bookType));
      if (name.startsWith('spaces')) {
        assert.equal(got.error, '表头重复：关联商品(ID)', name);
      } else if (name.startsWith('ignored')) {
        assert.deepEqual(got.result.ignored, ['进价', '__proto__', 'constructor'], name);
        assert.equal(Object.getPrototypeOf(got.result.rows[0]), Object.prototype, name);
        assert.deepEqual(Object.keys(got.result.rows[0]).sort(),
          ['group', 'itemId', 'name', 'note', 'rowNumber', 'serialNumber', 'status', 'tags'], name);
      } else {
        assert.deepEqual(got, want, name);
      }
    }
  });

  test(`cells: numbers, dates, formulas, errors and blanks (${bookType})`, () => {
    const rows = [
      HEAD,
      ['零填充', { t: 'n', v: 12, z: '0000' }, '', '', '', { t: 'n', v: 7, z: '000' }],
      ['常规', 12, '', '', '', 123456789012345],
      ['小数', 1.5],
      ['十六位', 1234567890123456],
      ['负数', -3],
      ['日期', 'D-1', '', '', '', '', { t: 'n', v: 46082, z: 'yyyy-mm-dd' }],
      ['公式', { t: 'n', v: 5, f: '2+3' }, '', '', '', bookType === 'xlsx' ? { t: 'n', v: 1, f: 'A1' } : ''],
      ['错误', { t: 'e', v: 0x07 }, '', '', { t: 's', v: '维修' }],
      [],
      ['', '', '  '],
      ['空行之后', 'AFTER', '', '', 'Ready'],
    ];
    const got = read(book([['S', rows]], bookType));
    assert.ok(got.result, got.error);
    const bySerial = got.result.rows.map((r) => [r.rowNumber, r.name, r.serialNumber, r.itemId, r.status]);
    assert.deepEqual(bySerial, [
      [2, '零填充', '0012', '007', 'ready'],
      [3, '常规', '12', '123456789012345', 'ready'],
      [4, '小数', '', '', 'ready'],
      [5, '十六位', '', '', 'ready'],
      [6, '负数', '', '', 'ready'],
      [7, '日期', 'D-1', '', 'ready'],
      ...(bookType === 'xlsx' ? [[8, '公式', '', '', 'ready']] : [[8, '公式', '5', '', 'ready']]),
      [9, '错误', '', '', 'maintenance'],
      [12, '空行之后', 'AFTER', '', 'Ready'],
    ]);
    const errorsOf = Object.fromEntries(got.result.errors.map((e) => [e.rowNumber, e.errors]));
    const number = '设备编号 / SN 数字过长或不是整数，请在 Excel 中用文本填写';
    assert.deepEqual(errorsOf[2], []);
    assert.deepEqual(errorsOf[3], []);
    assert.deepEqual(errorsOf[4], [number]);
    assert.deepEqual(errorsOf[5], [number]);
    assert.deepEqual(errorsOf[6], [number]);
    assert.deepEqual(errorsOf[7], ['备注 被识别为日期，请改为文本']);
    // SheetJS writes no formulas into .xls, so there the cell is a plain number.
    assert.deepEqual(errorsOf[8], bookType === 'xlsx' ? ['设备编号 / SN 含公式，请粘贴为值', '关联商品 ID 含公式，请粘贴为值'] : []);
    assert.deepEqual(errorsOf[9], ['设备编号 / SN 是 Excel 错误值']);
    assert.deepEqual(errorsOf[12], ['状态应为可排期、维修中或已停用']);
    // The rows whose serial cell the reader refused: their texts are the row's whole answer.
    assert.deepEqual(got.result.errors.filter((e) => e.readerOnly).map((e) => e.rowNumber),
      bookType === 'xlsx' ? [4, 5, 6, 8, 9] : [4, 5, 6, 9]);
  });

  test(`5000 data rows are read, 5001 are refused (${bookType})`, () => {
    const rows = (n) => [['名称', 'SN'], ...Array.from({ length: n }, (_, i) => [`D${i}`, `S${i}`])];
    const ok = read(book([['S', rows(5000)]], bookType));
    assert.equal(ok.result?.rows.length, 5000, ok.error);
    assert.equal(ok.result.rows.at(-1).rowNumber, 5001);
    assert.deepEqual(read(book([['S', rows(5001)]], bookType)), { error: '工作表超过 5000 行数据，请分批导入' });
  });
}

test('sheet limits: merged header, 64 columns, missing sheet, 30 sheets, no rows', () => {
  const merged = book([['S', [['名称', '', 'SN'], ['A', '', 'x']], { '!merges': [{ s: { r: 0, c: 0 }, e: { r: 0, c: 1 } }] }]]);
  assert.deepEqual(read(merged), { error: '表头不能包含合并单元格' });
  const mergedBelow = book([['S', [['名称', 'SN'], ['A', 'x']], { '!merges': [{ s: { r: 1, c: 0 }, e: { r: 2, c: 0 } }] }]]);
  assert.ok(read(mergedBelow).result);

  const wide = (n) => [['名称', 'SN', ...Array.from({ length: n - 2 }, (_, i) => `c${i}`)], ['A', 'x']];
  assert.ok(read(book([['S', wide(64)]])).result);
  assert.deepEqual(read(book([['S', wide(65)]])), { error: '工作表列数过多，请使用导入模板' });

  const two = book([['A', [['名称', 'SN'], ['a', '1']]], ['设备导入', [['名称', 'SN'], ['b', '2']]]]);
  assert.deepEqual(answerRequest(XLSX, { buffer: two }), { result: { sheets: ['A', '设备导入'] } });
  assert.equal(read(two, '设备导入').result.rows[0].name, 'b');
  for (const missing of ['B', '__proto__', 'constructor', 'toString']) {
    assert.deepEqual(read(two, missing), { error: '工作表不存在' }, missing);
  }

  const sheets = (n) => Array.from({ length: n }, (_, i) => [`S${i}`, [['名称', 'SN']]]);
  assert.equal(answerRequest(XLSX, { buffer: book(sheets(30)) }).result.sheets.length, 30);
  assert.deepEqual(answerRequest(XLSX, { buffer: book(sheets(31)) }), { error: '工作表不能超过 30 张' });

  assert.deepEqual(read(book([['S', [['名称', 'SN'], [], ['', '']]]])), { error: '这张工作表没有设备数据，请填写后重新选择文件' });
  assert.deepEqual(read(book([['S', []]])), { error: '第一行需要“设备名称”和“设备编号 / SN”表头，可下载模板填写' });
});

test('what is not a workbook fails with the reader\'s own text', () => {
  const truncated = book([['S', [['名称', 'SN'], ['a', '1']]]]).slice(0, 2000);
  const cfbHeaderOnly = new Uint8Array(512);
  cfbHeaderOnly.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  const text = new TextEncoder().encode('名称,SN\na,1\n');
  for (const bytes of [new Uint8Array([0x50, 0x4b, 3, 4, 0, 0]), new Uint8Array([0xd0, 0xcf, 0x11, 0xe0]), cfbHeaderOnly, new Uint8Array(0), truncated, text]) {
    assert.deepEqual(answerRequest(XLSX, { buffer: bytes }), { error: READ_FAILED });
    assert.deepEqual(read(bytes), { error: READ_FAILED });
  }
  assert.deepEqual(answerRequest(XLSX, null), { error: READ_FAILED });
});

// Rewrites one file inside an .xlsx.
function patchZip(bytes, name, change) {
  const zip = XLSX.CFB.read(bytes, { type: 'buffer' });
  const entry = XLSX.CFB.find(zip, `/${name}`);
  const content = Buffer.from(entry.content).toString('utf8');
  entry.content = Buffer.from(change(content), 'utf8');
  entry.size = entry.content.length;
  return new Uint8Array(XLSX.CFB.write(zip, { fileType: 'zip', type: 'buffer', compression: true }));
}

test('a stored dimension that under-states the rows loses none of them', () => {
  const rows = (n) => [['名称', 'SN'], ...Array.from({ length: n }, (_, i) => [`D${i}`, `S${i}`])];
  const understate = (bytes) => patchZip(bytes, 'xl/worksheets/sheet1.xml', (xml) => xml.replace(/<dimension ref="[^"]*"\/>/, '<dimension ref="A1:B3"/>'));

  const small = understate(book([['S', rows(40)]]));
  assert.match(Buffer.from(XLSX.CFB.find(XLSX.CFB.read(small, { type: 'buffer' }), '/xl/worksheets/sheet1.xml').content).toString(), /A1:B3/);
  assert.equal(read(small).result.rows.length, 40);

  assert.deepEqual(read(understate(book([['S', rows(6000)]]))), { error: '工作表超过 5000 行数据，请分批导入' });
  assert.deepEqual(read(understate(book([['S', rows(5001)]]))), { error: '工作表超过 5000 行数据，请分批导入' });
  assert.equal(read(understate(book([['S', rows(5000)]]))).result.rows.length, 5000);
});

test('a sheet declaring more than 64 MB unpacked is refused before it unpacks or parses', () => {
  const sheet = sheetXml('A1:B2', [['名称', 'SN'], ['a', '1']]);
  const size = 65 * 1024 * 1024;
  const bomb = writeZip(workbookEntries(sheet, { size, localSize: size }));
  const spy = spyParser();
  // The names need only the workbook's own parts.
  assert.deepEqual(answerRequest(spy, { buffer: bomb }), { result: { sheets: ['S'] } });
  assert.deepEqual(answerRequest(spy, { buffer: bomb, sheetName: 'S' }), { error: 'Excel 文件解压后过大，请拆分表格后重试' });
  assert.equal(spy.parsed, false);
  assert.ok(answerRequest(spy, { buffer: writeZip(workbookEntries(sheet)), sheetName: 'S' }).result);
  assert.equal(spy.parsed, true);
});

test('column map and row rules on their own', () => {
  assert.deepEqual(importColumnMap(['', 'SN', '名称']), {
    columns: [{ index: 1, key: 'serialNumber', header: 'SN' }, { index: 2, key: 'name', header: '名称' }], ignored: [],
  });
  assert.throws(() => importColumnMap(['名称']), /第一行需要/);
  const cases = [
    ['defaults', {}, { status: 'ready', tags: [] }, []],
    ['status words', { status: ' 停用 ' }, { status: 'retired' }, []],
    ['unknown status kept as written', { status: '借出' }, { status: '借出' }, ['状态应为可排期、维修中或已停用']],
    ['tag error leaves no tags', { tags: '全'.repeat(21), status: 'x' }, { tags: [], status: 'x' },
      ['C 含公式，请粘贴为值', '每个标签最多 20 字', '状态应为可排期、维修中或已停用']],
  ];
  for (const [name, cells, fields, errors] of cases) {
    const before = name.startsWith('tag') ? ['C 含公式，请粘贴为值'] : [];
    const got = normalizeImportRow(cells, 7, before);
    for (const [key, value] of Object.entries(fields)) assert.deepEqual(got.row[key], value, name);
    assert.equal(got.row.rowNumber, 7);
    assert.deepEqual(got.errors, errors, name);
  }
});

test('the template: same bytes when made again, its sheets, formats and filter, and no rows to import', () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'template-'));
  try {
    const made = path.join(dir, 'again.xlsx');
    execFileSync(process.execPath, [path.resolve(here, '..', '..', 'tools', 'make-device-template.mjs'), made]);
    assert.ok(readFileSync(made).equals(readFileSync(TEMPLATE)), 'run web/tools/make-device-template.mjs');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const bytes = new Uint8Array(readFileSync(TEMPLATE));
  const wb = XLSX.read(bytes, { type: 'array', cellNF: true, bookVBA: true, cellStyles: true });
  assert.deepEqual(wb.SheetNames, ['设备导入', '填写示例', '填写说明']);
  const ws = wb.Sheets['设备导入'];
  const row1 = ['A', 'B', 'C', 'D', 'E', 'F', 'G'].map((c) => ws[`${c}1`].v);
  assert.deepEqual(row1, HEAD);
  for (const address of ['B2', 'F2', 'B5001', 'F5001']) assert.equal(ws[address].z, '@', address);
  assert.equal(ws.A2, undefined);
  assert.equal(ws.B5002, undefined);
  assert.deepEqual(ws['!autofilter'], { ref: 'A1:G5001' });
  assert.deepEqual(ws['!cols'].map((c) => c.width), [26.83203125, 24.83203125, 18.83203125, 30.83203125, 14.83203125, 28.83203125, 40.83203125]);
  assert.deepEqual(wb.Sheets['填写说明']['!cols'].map((c) => c.width), [24.83203125, 95.83203125]);
  assert.equal(wb.vbaraw, undefined);
  const zip = XLSX.CFB.read(bytes, { type: 'buffer' });
  const names = zip.FullPaths.join('\n');
  assert.doesNotMatch(names, /vbaProject|media\/|drawings\//);
  const sheet1 = Buffer.from(XLSX.CFB.find(zip, '/xl/worksheets/sheet1.xml').content).toString();
  assert.match(sheet1, /<ignoredError numberStoredAsText="1" sqref="A1:G5001"\/>/);
  assert.doesNotMatch(sheet1, /<pane|<dataValidation/);
  const styles = Buffer.from(XLSX.CFB.find(zip, '/xl/styles.xml').content).toString();
  assert.match(styles, /<sz val="12"\/>.*<name val="Calibri"\/>/);
  // The serial and listing-id columns (B, F) carry the text format as their own style, which a
  // program that saves the file again keeps below the formatted cells; the others carry none.
  const xfs = styles.match(/<cellXfs[^>]*>(.*?)<\/cellXfs>/s)[1].match(/<xf\b[^>]*>/g);
  const columnFormats = [...sheet1.matchAll(/<col min="(\d+)" max="(\d+)"([^>]*)>/g)].map(([, min, max, rest]) => {
    const style = rest.match(/ style="(\d+)"/);
    return [min, max, style ? xfs[Number(style[1])].match(/numFmtId="(\d+)"/)[1] : null];
  });
  assert.deepEqual(columnFormats, [['1', '1', null], ['2', '2', '49'], ['3', '3', null], ['4', '4', null], ['5', '5', null], ['6', '6', '49'], ['7', '7', null]]);

  assert.deepEqual(answerRequest(XLSX, { buffer: bytes }), { result: { sheets: ['设备导入', '填写示例', '填写说明'] } });
  assert.deepEqual(read(bytes, '设备导入'), { error: '这张工作表没有设备数据，请填写后重新选择文件' });
  const examples = read(bytes, '填写示例').result;
  assert.deepEqual(examples.rows.map((r) => [r.name, r.serialNumber, r.group, r.tags, r.status, r.itemId, r.note]), [
    ['索尼 A7M4', 'CAM-0001', '相机', ['全画幅', '含电池'], 'ready', '', '含充电器与收纳包'],
    ['佳能 RF 70-200', 'LENS-0001', '镜头', ['长焦', '热门'], 'maintenance', '', '检修中'],
  ]);
  const notes = XLSX.utils.sheet_to_json(wb.Sheets['填写说明'], { header: 1 });
  assert.deepEqual(notes[0], ['字段', '填写规则']);
  assert.equal(notes.length, 12);
  assert.deepEqual(notes[11], ['使用步骤', '填写“设备导入”工作表，保存文件，在设备管理选择目标店铺并预览后导入']);
});

test('reading names only and one sheet by name', () => {
  const bytes = book([['S', [['名称', 'SN'], ['a', '1']]]]);
  assert.deepEqual(readSheetNames(XLSX, bytes), { sheets: ['S'] });
  assert.equal(readDeviceSheet(XLSX, bytes.buffer, 'S').rows.length, 1);
});

test('merged cells below the header: down a column the value fills every row, across columns an error', () => {
  for (const bookType of ['xlsx', 'biff8']) {
    const rows = [
      HEAD,
      ['相机一', 'C1', '相机', '', '维修中'],
      ['相机二', 'C2'],
      ['相机三', 'C3', '', '', '', '', '整组备注'],
      [], // covered by the note's merge only: still blank
      ['跨列', '', '', '', '可排期'],
      ['公式', { t: 'n', v: 5, f: '2+3' }],
      ['公式下', ''],
    ];
    const merges = [
      { s: { r: 1, c: 2 }, e: { r: 2, c: 2 } }, // group over two devices
      { s: { r: 1, c: 4 }, e: { r: 2, c: 4 } }, // status over two devices
      { s: { r: 3, c: 6 }, e: { r: 4, c: 6 } }, // note over a device and a blank row
      { s: { r: 5, c: 0 }, e: { r: 5, c: 1 } }, // name across the serial column
      { s: { r: 6, c: 1 }, e: { r: 7, c: 1 } }, // a formula's serial over two rows
    ];
    const got = read(book([['S', rows, { '!merges': merges }]], bookType));
    assert.ok(got.result, got.error);
    assert.deepEqual(got.result.rows.map((r) => [r.rowNumber, r.name, r.serialNumber, r.group, r.status, r.note]), [
      [2, '相机一', 'C1', '相机', 'maintenance', ''],
      [3, '相机二', 'C2', '相机', 'maintenance', ''],
      [4, '相机三', 'C3', '', 'ready', '整组备注'],
      [6, '跨列', '', '', 'ready', ''],
      ...(bookType === 'xlsx' ? [[7, '公式', '', '', 'ready', ''], [8, '公式下', '', '', 'ready', '']]
        : [[7, '公式', '5', '', 'ready', ''], [8, '公式下', '5', '', 'ready', '']]),
    ], bookType);
    const errorsOf = Object.fromEntries(got.result.errors.map((e) => [e.rowNumber, e.errors]));
    assert.deepEqual(errorsOf[6], ['设备编号 / SN 与左侧单元格合并，请取消合并'], bookType);
    if (bookType === 'xlsx') assert.deepEqual(errorsOf[8], ['设备编号 / SN 含公式，请粘贴为值']);
  }
});


test('a number in a text column is read as the cell shows it, unless its format is General or zeros', () => {
  for (const bookType of ['xlsx', 'biff8']) {
    const rows = [
      HEAD,
      ['自定义', { t: 'n', v: 45, z: '"SN-"000' }, { t: 'n', v: 3, z: '0.0' }, { t: 'n', v: 1234, z: '0" 号"' }, '',
        { t: 'n', v: 7, z: '"ID"0' }, { t: 'n', v: 0.8, z: '0.00%' }],
      [{ t: 'n', v: 12, z: '0.00' }, { t: 'n', v: 12, z: '0000' }, 12, '', '', 123456789012345],
      ['状态列', 'S-3', '', '', { t: 'n', v: 1, z: '0.0' }],
      ['时间', 'S-4', '', '', '', '', { t: 'n', v: 0.5, z: 'hh:mm' }],
      ['小数', { t: 'n', v: 1.5, z: '0.0' }],
    ];
    const got = read(book([['S', rows]], bookType));
    assert.ok(got.result, got.error);
    assert.deepEqual(got.result.rows.map((r) => [r.name, r.serialNumber, r.group, r.tags, r.status, r.itemId, r.note]), [
      ['自定义', 'SN-045', '3.0', ['1234 号'], 'ready', 'ID7', '80.00%'],
      ['12.00', '0012', '12', [], 'ready', '123456789012345', ''],
      ['状态列', 'S-3', '', [], '1', '', ''],
      ['时间', 'S-4', '', [], 'ready', '', ''],
      ['小数', '', '', [], 'ready', '', ''],
    ], bookType);
    assert.deepEqual(got.result.errors.map((e) => e.errors), [
      [], [], ['状态应为可排期、维修中或已停用'], ['备注 被识别为日期，请改为文本'],
      ['设备编号 / SN 数字过长或不是整数，请在 Excel 中用文本填写'],
    ], bookType);
  }
});

test('a cell hands on its text while its field can hold it, and past that only the field\'s text', () => {
  // Per column: the longest text its field holds (bytes or characters, as the core counts them),
  // one a character longer, and the text the longer one gets.
  const cases = [
    ['设备名称', '相'.repeat(60), '设备名称不能为空且不能超过 180 字节'],
    ['设备编号 / SN', 'S'.repeat(120), '设备编号不能为空且不能超过 120 字节'],
    ['分组', '😀'.repeat(30), '分组名称不能超过 30 字'],
    ['状态', '状'.repeat(10), '状态应为可排期、维修中或已停用'],
    ['关联商品 ID', '7'.repeat(160), '关联商品 ID 不在此店铺，请先同步商品或留空'],
    ['备注', '注'.repeat(1000), '备注不能超过 3000 字节'],
  ];
  const keys = { 设备名称: 'name', '设备编号 / SN': 'serialNumber', 分组: 'group', 状态: 'status', '关联商品 ID': 'itemId', 备注: 'note' };
  // SheetJS writes at most 255 characters into an .xls cell, so the .xls is written record by record.
  const workbooks = {
    xlsx: (rows) => book([['S', rows]]),
    xls: (rows) => xlsSheet(rows.flatMap((row, r) => row.map((value, c) => label(r, c, value)))),
  };
  for (const [bookType, workbook] of Object.entries(workbooks)) {
    for (const [header, longest, text] of cases) {
      const key = keys[header];
      const headers = [...new Set(['设备名称', '设备编号 / SN', header])];
      const at = headers.indexOf(header);
      const row = (value, n) => headers.map((h, c) => (c === at ? value : `${h}${n}`));
      const got = read(workbook([headers, row(`  ${longest}  `, 2), row(`${longest}a`, 3)]));
      assert.ok(got.result, `${header}: ${got.error}`);
      const [held, refused] = got.result.rows;
      assert.equal(held[key], longest, `${header} (${bookType})`);
      assert.equal(refused[key], key === 'status' ? 'ready' : '', `${header} (${bookType})`);
      const [heldErrors, refusedErrors] = got.result.errors;
      assert.deepEqual(heldErrors.errors, key === 'status' ? [text] : [], `${header} (${bookType})`);
      assert.deepEqual(refusedErrors, { rowNumber: 3, errors: [text], ...(key === 'name' || key === 'serialNumber' ? { readerOnly: true } : {}) },
        `${header} (${bookType})`);
    }
  }
});

test('workbooks typed and saved by LibreOffice Calc read as they were typed', () => {
  // What make-calc-workbooks.py typed into the template after Calc had saved it once.
  const device = (rowNumber, name, serialNumber, group, tags, status, itemId, note) => ({ rowNumber, name, serialNumber, group, tags, status, itemId, note });
  const typed = [
    device(2, '索尼 A7M4', '00123', '相机', ['全画幅', '含电池'], 'ready', '700123456789012345', '含充电器与收纳包'),
    device(3, '索尼 A7C2', '00124', '相机', ['全画幅'], 'ready', '', ''), // the group merged over rows 2 and 3
    device(4, '佳能 RF 70-200', 'LENS-0001', '镜头', ['长焦', '热门'], 'maintenance', '', '检修中'),
    device(5, '佳能 RF 24-70', 'LENS-0002', '镜头', [], 'maintenance', '', ''), // the status merged over rows 4 and 5
    device(6, '大疆 RS3', 'SN-045', '稳定器', [], 'ready', '', '80.00%'), // 45 shown as "SN-"000; 80% shown as 0.00%
    device(1205, '富士 X-T5', '00789', '相机', [], 'ready', '000123', ''), // typed below row 1,001
  ];
  for (const file of ['typed-template.xlsx', 'typed-template.xls']) {
    const bytes = new Uint8Array(readFileSync(path.resolve(here, '..', 'fixtures', 'calc', file)));
    assert.deepEqual(answerRequest(XLSX, { buffer: bytes }), { result: { sheets: ['设备导入', '填写示例', '填写说明'] } }, file);
    const got = read(bytes, '设备导入');
    assert.deepEqual(got.result?.rows, typed, file);
    assert.deepEqual(got.result.errors, typed.map((row) => ({ rowNumber: row.rowNumber, errors: [] })), file);
  }
});

// Workbooks that list a sheet whose cells cannot be found, as random changes to small workbooks
// made them: the file is broken, the sheet is not missing.
const LISTED_UNREADABLE = [
  ['.xlsx: the sheet\'s relationship names a part the package lacks', () => writeZip(workbookEntries(sheetXml('A1:B2', [['名称', 'SN'], ['A', 'x1']]))
    .map((entry) => (entry.name === 'xl/_rels/workbook.xml.rels' ? { ...entry, content: entry.content.replace('sheet1.xml', 'sheet9.xml') } : entry)))],
  ['.xls: the sheet record points where no sheet starts', () => xlsSheet([label(0, 0, '名称'), label(0, 1, 'SN')], { shift: 1 })],
  ['.xls: the workbook\'s own records never end', () => xlsSheet([label(0, 0, '名称'), label(0, 1, 'SN')], { globalsEnd: false })],
  ['.xls: a later sheet record names the sheet otherwise', () => xlsSheet([label(0, 0, '名称'), label(0, 1, 'SN')], { rename: 'T' })],
];

test('a sheet the workbook lists is unreadable when its cells cannot be found, never missing', () => {
  for (const [name, make] of LISTED_UNREADABLE) {
    const bytes = make();
    assert.deepEqual(answerRequest(XLSX, { buffer: bytes }), { result: { sheets: ['S'] } }, name);
    assert.deepEqual(read(bytes), { error: READ_FAILED }, name);
  }
});

test('an .xls that lists more sheets than it holds, or one name many times, answers by its sheet records', () => {
  const cells = [label(0, 0, '名称'), label(0, 1, 'SN'), label(1, 0, 'A'), label(1, 1, 'x1')];
  const rows = { result: { rows: [{ rowNumber: 2, name: 'A', serialNumber: 'x1', group: '', tags: [], status: 'ready', itemId: '', note: '' }],
    errors: [{ rowNumber: 2, errors: [] }], ignored: [] } };
  const letters = Array.from({ length: 29 }, (_, k) => String.fromCharCode(65 + (k % 26)));
  // Each: the sheet records written, the names listed, and the answer to reading each sheet.
  const cases = [
    // 29 sheets that start nowhere, listed before "S": 30 names.
    ['29 more sheet records', { listed: 29 }, { result: { sheets: [...letters, 'S'] } },
      [['S', rows], ['A', { error: READ_FAILED }], ['设备导入', { error: '工作表不存在' }]]],
    ['30 more sheet records', { listed: 30 }, { error: '工作表不能超过 30 张' },
      [['S', rows], ['D', { error: READ_FAILED }], ['设备导入', { error: '工作表不存在' }]]],
    // The parser reads the last sheet of a name.
    ['three empty sheets named "S" before the sheet', { empties: 3 }, { result: { sheets: ['S', 'S', 'S', 'S'] } }, [['S', rows]]],
  ];
  for (const [name, records, names, reads] of cases) {
    const bytes = xlsSheet(cells, records);
    assert.deepEqual(answerRequest(XLSX, { buffer: bytes }), names, name);
    for (const [sheet, want] of reads) assert.deepEqual(read(bytes, sheet), want, `${name}: ${sheet}`);
  }
});

// A SheetJS that records whether the reader handed it anything.
function spyParser() {
  const spy = { parsed: false, utils: XLSX.utils };
  spy.read = (...args) => { spy.parsed = true; return XLSX.read(...args); };
  return spy;
}

// Answers `request` and how long it took, in milliseconds.
function timed(parser, request) {
  const start = performance.now();
  const answer = answerRequest(parser, request);
  return { answer, ms: performance.now() - start };
}

test('a zip that unpacks past what it declares is refused there, unparsed', () => {
  const sheet = sheetXml('A1:B2', [['名称', 'SN'], ['A', 'x1']]);
  const bomb = inflatingStream(400_000);
  const names = { result: { sheets: ['S'] } };
  const refused = { error: READ_FAILED };
  // Each with the answer to the names (which need only the workbook's own parts) and to the sheet.
  const cases = [
    // 650 KB of deflate that would unpack to 100 MB, declaring 8 MB: stopped at 8 MB.
    ['unpacks past its size', { packed: bomb, size: 8 << 20, crc: 0 }, names, refused],
    // The same declaring nothing: its records are refused before anything unpacks.
    ['declares size 0', { packed: bomb, size: 0, crc: 0 }, refused, refused],
    ['local and central sizes differ', { localSize: Buffer.byteLength(sheet) + 1 }, refused, refused],
  ];
  for (const [name, lie, ...wants] of cases) {
    for (const [sheetName, want] of [[undefined, wants[0]], ['S', wants[1]]]) {
      const spy = spyParser();
      const { answer, ms } = timed(spy, { buffer: writeZip(workbookEntries(sheet, lie)), sheetName });
      assert.deepEqual(answer, want, name);
      assert.equal(spy.parsed, false, name);
      assert.ok(ms < 10_000, `${name}: ${ms} ms`);
    }
  }
  assert.ok(answerRequest(XLSX, { buffer: writeZip(workbookEntries(sheet)), sheetName: 'S' }).result);
});

test('one changed byte in the template is refused as unreadable, not left to run', () => {
  const template = new Uint8Array(readFileSync(TEMPLATE));
  const [sheet] = zipEntries(template).filter((entry) => Buffer.from(entry.name).toString() === 'xl/worksheets/sheet1.xml');
  const dataAt = sheet.data.byteOffset;
  for (const at of [dataAt + 1, dataAt + Math.floor(sheet.packed / 2), dataAt + sheet.packed - 3]) {
    for (const [sheetName, want] of [[undefined, { result: { sheets: ['设备导入', '填写示例', '填写说明'] } }], ['设备导入', { error: READ_FAILED }]]) {
      const damaged = template.slice();
      damaged[at] ^= 0x10;
      const spy = spyParser();
      const { answer, ms } = timed(spy, { buffer: damaged, sheetName });
      assert.deepEqual(answer, want, `byte ${at}`);
      assert.equal(spy.parsed, false);
      assert.ok(ms < 10_000, `byte ${at}: ${ms} ms`);
    }
  }
});


const fixture = (name) => new Uint8Array(readFileSync(path.resolve(here, '..', 'fixtures', name)));
const device = (rowNumber, name, serialNumber, itemId = '', fields = {}) => ({
  rowNumber, name, serialNumber, group: '', tags: [], status: 'ready', itemId, note: '', ...fields,
});
const clean = (rows) => rows.map(({ rowNumber }) => ({ rowNumber, errors: [] }));
// The answer for 5,000 rows (2 to 5001) whose name and serial the reader refused, each row with `errors`.
const overflowing = (errors) => {
  const rows = Array.from({ length: 5000 }, (_, r) => device(r + 2, '', ''));
  return { result: { rows, errors: rows.map(({ rowNumber }) => ({ rowNumber, errors, readerOnly: true })), ignored: [] } };
};

// Workbooks from other writers and crafted ones, each read to its rows or to the reader's own
// text within 5 s of CPU, far above what an honest file of its size takes.
const READER_CASES = [
  // Numbers pasted as values into the template's text-format columns keep their digits.
  ['numbers pasted as values by Calc', () => fixture('calc/pasted-values.xlsx'), '设备导入', (() => {
    const rows = [
      device(2, '索尼 A7M4', '123456789012345', '700000000000001'),
      device(3, '索尼 A7C2', '123456789012346'),
      device(4, '佳能 R5', '123456789012', '700123456789012'),
      device(5, '大疆 RS3', '700000000000001'),
    ];
    return { result: { rows, errors: clean(rows), ignored: [] } };
  })()],
  // Characters beyond U+FFFF written as numeric references, as openpyxl writes every character
  // outside ASCII; and a formula openpyxl stores without a result.
  ['emoji written by openpyxl', () => fixture('openpyxl/emoji-text.xlsx'), '设备导入', (() => {
    const rows = [
      device(2, '索尼 A7M4 🎉', 'CAM-🎉-0001', '7001🎉', { group: '相机 📷', tags: ['全画幅🔋', '含电池😀'], note: '含充电器与收纳包 ★🎁' }),
      device(3, '大疆 RS3 🎥', 'RS3-😀', '7002', { group: '稳定器 🛠️', tags: ['👍', '🚀'], status: 'maintenance', note: '检修中 🔧' }),
      device(4, '富士 X100V 📸', '', '', { group: '相机' }),
    ];
    const errors = [...clean(rows.slice(0, 2)), { rowNumber: 4, errors: ['设备编号 / SN 含公式，请粘贴为值'], readerOnly: true }];
    return { result: { rows, errors, ignored: [] } };
  })()],
  // The same in shared strings and a sheet's name, in hex; but not in CDATA or after "&amp;".
  ['references beyond U+FFFF in shared strings and a sheet name', () => {
    const strings = ['名称', 'SN', '&#x1F389;相机', 'A&amp;#127881;', '<![CDATA[B&#127881;]]>'];
    const cells = (row, texts) => texts.map((i, c) => `<c r="${'AB'[c]}${row}" t="s"><v>${i}</v></c>`).join('');
    const sheet = sheetXml('A1:B3', []).replace('<sheetData></sheetData>',
      `<sheetData><row r="1">${cells(1, [0, 1])}</row><row r="2">${cells(2, [2, 3])}</row><row r="3">${cells(3, [2, 4])}</row></sheetData>`);
    return writeZip(withSharedStrings(workbookEntries(sheet).map((entry) => (entry.name === 'xl/workbook.xml'
      ? { ...entry, content: entry.content.replace('name="S"', 'name="&#127881;设备"') } : entry)), strings));
  }, '🎉设备', (() => {
    const rows = [device(2, '🎉相机', 'A&#127881;'), device(3, '🎉相机', 'B&#127881;')];
    return { result: { rows, errors: clean(rows), ignored: [] } };
  })()],
  // 40,000 deflate blocks of 23 bytes that describe codes up to 15 bits long and hold nothing.
  ['empty dynamic blocks', () => {
    const packed = emptyDynamicBlocks(40_000);
    return writeZip(workbookEntries('', { packed, size: packed.length * 2, crc: 0 }));
  }, 'S', { error: READ_FAILED }],
  // 100,000 sheet tags, and as many relationship tags, that never close.
  ...[['xl/workbook.xml', '<workbook><sheets>', '<sheet '], ['xl/_rels/workbook.xml.rels', '<Relationships>', '<Relationship ']]
    .map(([part, head, tag]) => [`unclosed tags in ${part}`, () => writeZip(workbookEntries(sheetXml('A1:B2', [['名称', 'SN'], ['A', 'x1']])).map(
      (entry) => (entry.name === part ? { name: part, content: head + tag.repeat(100_000) } : entry))), 'S', { error: READ_FAILED }]),
  // Rows and columns are bounded by the cells themselves, whatever a dimension says: 5,000 rows
  // of 1,400 number cells (100 MB unpacked) with none or one that under-states them, 6,000 rows
  // with none, and a dimension far larger than the cells.
  ...[[null, '工作表列数过多，请使用导入模板'], ['A1:B2', '工作表列数过多，请使用导入模板']].map(([dimension, error]) => [
    `5,000 × 1,400 cells, dimension ${dimension}`, () => {
      const sheet = numberSheet(5000, 1400, dimension);
      return writeZip(workbookEntries(sheet, { content: sheet, packed: zlib.deflateRawSync(sheet, { level: 1 }) }));
    }, 'S', { error }]),
  ['6,000 rows, no dimension', () => writeZip(workbookEntries(numberSheet(6000, 2, null))), 'S', { error: '工作表超过 5000 行数据，请分批导入' }],
  ['a dimension of 9,000 rows and 26 columns over two rows', () => writeZip(workbookEntries(sheetXml('A1:Z9000', [['名称', 'SN'], ['A', 'x1']]))), 'S',
    { result: { rows: [device(2, 'A', 'x1')], errors: clean([{ rowNumber: 2 }]), ignored: [] } }],
  // 1,000 central records that all name the sheet's local record.
  ['overlapping zip records', () => repeatedRecords(workbookEntries(sheetXml('A1:B2', [['名称', 'SN'], ['A', 'x1']])), 1000), 'S', { error: READ_FAILED }],
  // An .xls of 1,200 rows of 1,360 number cells (9.4 MiB): its cells bound it as an .xlsx's do.
  ['1,200 × 1,360 cells in an .xls', () => xlsNumberSheet(1200, 1360), 'S', { error: '工作表列数过多，请使用导入模板' }],
  // One text of 32,767 characters named by every cell of 5,000 rows of the seven columns: no cell
  // hands it on, and each row gets the text of every field it overflows.
  ...['xlsx', 'xls'].map((type) => [`one 32,767-character shared text in 35,000 cells (${type})`, () => sharedLongText(type), 'S',
    overflowing(['设备名称不能为空且不能超过 180 字节', '设备编号不能为空且不能超过 120 字节', '分组名称不能超过 30 字',
      '状态应为可排期、维修中或已停用', '关联商品 ID 不在此店铺，请先同步商品或留空', '备注不能超过 3000 字节', '每个标签最多 20 字'])]),
  // 5,000 rows of two 1,000-character texts in an .xls of 10 MB: too long for a name and a serial.
  ['5,000 rows of two 1,000-character texts (.xls)', longTextRows, 'S',
    overflowing(['设备名称不能为空且不能超过 180 字节', '设备编号不能为空且不能超过 120 字节'])],
  // A header padded to 40,000 characters that still names its column, over 5,000 error values:
  // each row's text names the column by the field's own header.
  ['a header of 40,000 characters over 5,000 cell errors', paddedHeader, 'S', (() => {
    const rows = Array.from({ length: 5000 }, (_, r) => device(r + 2, '', `S${r}`));
    return { result: { rows, errors: rows.map(({ rowNumber }) => ({ rowNumber, errors: ['设备名称 是 Excel 错误值'], readerOnly: true })), ignored: [] } };
  })()],
  // 200 rows of text cells of 9 bytes that each claim 65,535 characters.
  ['.xls text cells that claim more characters than they hold', claimedTexts, 'S', { error: READ_FAILED }],
  // 100,000 merged areas, each over both columns of all 5,000 rows.
  ['overlapping merged areas', () => writeZip(workbookEntries(sheetXml('A1:B2', [['名称', 'SN'], ['A', 'x1']])
    .replace('</worksheet>', `<mergeCells>${'<mergeCell ref="A2:B5001"/>'.repeat(100_000)}</mergeCells></worksheet>`))), 'S', { error: READ_FAILED }],
];

test('workbooks from other writers and crafted ones read right, each within 5 s of CPU', () => {
  for (const [name, make, sheetName, want] of READER_CASES) {
    const buffer = make();
    const before = process.cpuUsage();
    const answer = answerRequest(XLSX, { buffer, sheetName });
    const { user, system } = process.cpuUsage(before);
    assert.deepEqual(answer, want, name);
    assert.ok(user + system < 5e6, `${name}: ${(user + system) / 1000} ms of CPU`);
  }
});
