// Benchmark (not a test): the device sheet reader's worker (vendor/excel-worker.js) in Chromium,
// as the import dialog runs it: a new worker per read, the workbook's bytes handed over, the time
// from making the worker to its reply. In one Chromium run, sampled in turns, side by side:
//   - honest sheets of the template's seven columns, 500 and 5,000 rows: the 5,000-row read's time
//     per row against the 500-row one's (each less the read of a one-row sheet, the worker's start);
//   - workbooks made to cost work (empty dynamic blocks, unclosed sheet tags, 5,000 × 1,400 cells
//     with no dimension, overlapping merged areas and zip records, ten million empty rows, a sheet
//     of 5,000 rows and 64 columns of text; .xls text cells that claim 65,535 characters, one
//     32,767-character shared text in 35,000 cells, 5,000 rows of two 1,000-character texts, a
//     header of 40,000 characters over 5,000 cell errors; .xls workbooks of 700,000 sheet records
//     read for a sheet they list that starts nowhere, and of 400,000 empty sheets of the one name
//     read), each against the 5,000-row read. A read is given up after the dialog's 20 seconds, as
//     the dialog gives it up.
// Then, in node, one process a workbook: its peak memory beyond a process that reads nothing,
// beside what the parts a read may unpack declare.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server node bench/web/reader.bench.mjs [rounds] [filter]
// `filter` keeps the cases whose name holds it (besides the three honest sheets the ratios need).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { startHarness } from '../../web/test/harness/harness.mjs';
import { figure } from './figure.mjs';
import {
  emptyDynamicBlocks, numberSheet, repeatedRecords, sheetXml, workbookEntries, writeZip,
} from '../../web/test/fixtures/zips.mjs';
import { claimedTexts, longTextRows, paddedHeader, sharedLongText } from '../../web/test/fixtures/long-texts.mjs';
import { label, xlsSheet } from '../../web/test/fixtures/xls.mjs';
import { zipEntries } from '../../public/rental/workbook-zip.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'web', 'package.json'));
const XLSX = await import(require.resolve('@e965/xlsx').replace(/xlsx\.js$/, 'xlsx.mjs'));

const rounds = Math.max(12, Number(process.argv[2] || 15));
const filter = process.argv[3] || '';

// A sheet "S" of the template's columns and `n` devices, as SheetJS writes it.
function template(n) {
  const rows = [['设备名称', '设备编号 / SN', '分组', '标签', '状态', '关联商品 ID', '备注']];
  for (let i = 0; i < n; i += 1) {
    rows.push([`索尼 A7M4 第 ${i} 台`, `CAM-${String(i).padStart(5, '0')}`, i % 3 ? '相机' : '镜头',
      '全画幅，含电池', i % 7 ? '可排期' : '维修中', i % 2 ? String(700000000000 + i) : '', `第 ${i} 台的备注`]);
  }
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'S');
  return new Uint8Array(XLSX.write(book, { type: 'buffer', bookType: 'xlsx', compression: true }));
}

const HEAD_ROWS = [['名称', 'SN'], ['A', 'x1']];
const HEAD_CELLS = [label(0, 0, '名称'), label(0, 1, 'SN'), label(1, 0, 'A'), label(1, 1, 'x1')];
const packed = (sheet) => writeZip(workbookEntries(sheet, { content: sheet, packed: zlib.deflateRawSync(sheet, { level: 1 }) }));

// 5,001 rows of 64 columns of text: the most an honest sheet within the limits holds.
function wideText() {
  const column = (c) => (c < 26 ? '' : String.fromCharCode(64 + Math.floor(c / 26))) + String.fromCharCode(65 + (c % 26));
  const head = ['设备名称', '设备编号 / SN', '分组', '标签', '状态', '关联商品 ID', '备注'];
  const rows = [];
  for (let r = 1; r <= 5001; r += 1) {
    let row = `<row r="${r}">`;
    for (let c = 0; c < 64; c += 1) {
      const text = r === 1 ? (head[c] ?? `列${c}`) : c === 1 ? `SN-${r}` : c === 4 ? '可排期' : `第${r}行第${c}列的说明文字`.repeat(3);
      row += `<c r="${column(c)}${r}" t="inlineStr"><is><t>${text}</t></is></c>`;
    }
    rows.push(`${row}</row>`);
  }
  return packed(Buffer.from(sheetXml('A1:A1', []).replace('<sheetData></sheetData>', `<sheetData>${rows.join('')}</sheetData>`)));
}

const HONEST = ['one row (the worker\'s start)', '500 rows', '5,000 rows'];
const CASES = [
  ['one row (the worker\'s start)', () => template(1)],
  ['500 rows', () => template(500)],
  ['5,000 rows', () => template(5000)],
  ['5,000 rows × 64 columns of text', wideText],
  ['40,000 empty dynamic blocks', () => {
    const blocks = emptyDynamicBlocks(40_000);
    return writeZip(workbookEntries('', { packed: blocks, size: blocks.length * 2, crc: 0 }));
  }],
  ['100,000 unclosed sheet tags', () => writeZip(workbookEntries(sheetXml('A1:B2', HEAD_ROWS)).map((entry) => (
    entry.name === 'xl/workbook.xml' ? { ...entry, content: `<workbook><sheets>${'<sheet '.repeat(100_000)}` } : entry)))],
  ['5,000 × 1,400 cells, no dimension', () => packed(numberSheet(5000, 1400, null))],
  ['100,000 overlapping merged areas', () => writeZip(workbookEntries(sheetXml('A1:B2', HEAD_ROWS)
    .replace('</worksheet>', `<mergeCells>${'<mergeCell ref="A2:B5001"/>'.repeat(100_000)}</mergeCells></worksheet>`)))],
  ['1,000 zip records of one entry', () => repeatedRecords(workbookEntries(sheetXml('A1:B2', HEAD_ROWS)), 1000)],
  ['10 million empty rows', () => packed(Buffer.from(sheetXml('A1:B2', HEAD_ROWS)
    .replace('</sheetData>', `${'<row r="3"></row>'.repeat(10_000_000)}</sheetData>`)))],
  ['.xls: 400 text cells of 9 bytes claiming 65,535 characters', claimedTexts],
  ['.xls: one 32,767-character shared text in 35,000 cells', () => sharedLongText('xls')],
  ['.xlsx: one 32,767-character shared text in 35,000 cells', () => sharedLongText('xlsx')],
  ['.xls: 5,000 rows of two 1,000-character texts', longTextRows],
  ['.xlsx: a header of 40,000 characters over 5,000 cell errors', paddedHeader],
  // Sheet records of 13 bytes, each naming a sheet of one letter where none starts; "A" is one.
  ['.xls: 700,000 sheet records, read for a listed sheet that starts nowhere', () => xlsSheet(HEAD_CELLS, { listed: 700_000 }), 'A'],
  // Empty sheets of 12 bytes, all named "S" (the last, with the cells, is the one read).
  ['.xls: 400,000 empty sheets of the one name', () => xlsSheet(HEAD_CELLS, { empties: 400_000 })],
].filter(([name]) => HONEST.includes(name) || name.includes(filter))
  .map(([name, make, sheet = 'S']) => ({ name, bytes: make(), sheet }));

// What the parts a sheet read may unpack declare: the workbook's own, the sheet, its strings and styles.
function declared(bytes) {
  try {
    return zipEntries(bytes).filter((e) => /^(\[Content_Types\]\.xml|xl\/(workbook\.xml|_rels\/workbook\.xml\.rels|worksheets\/sheet1\.xml|sharedStrings\.xml|styles\.xml))$/
      .test(Buffer.from(e.name).toString())).reduce((n, e) => n + e.size, 0);
  } catch {
    return 0;
  }
}

const harness = await startHarness();
const windows = await harness.newContext();
const page = await windows.open('main', { withoutMainModule: true });
await page.evaluate(() => {
  window.files = {};
  // One read as the dialog makes it: milliseconds from a new worker to its reply, and the reply;
  // given up after the dialog's 20 seconds.
  window.readOnce = (name, sheetName) => new Promise((resolve, reject) => {
    const buffer = window.files[name].slice(0);
    const t0 = performance.now();
    const worker = new Worker('/vendor/excel-worker.js', { type: 'module' });
    const timer = setTimeout(() => {
      worker.terminate();
      resolve({ ms: performance.now() - t0, answer: 'no reply within 20 s' });
    }, 20_000);
    worker.onmessage = (event) => {
      const ms = performance.now() - t0;
      clearTimeout(timer);
      worker.terminate();
      const { result, error } = event.data;
      resolve({ ms, answer: error ?? `${result.rows.length} rows, ${result.errors.filter((e) => e.errors.length).length} with errors` });
    };
    worker.onerror = () => {
      clearTimeout(timer);
      worker.terminate();
      reject(new Error(`the worker broke on ${name}`));
    };
    worker.postMessage({ buffer, sheetName }, [buffer]);
  });
});
for (const { name, bytes } of CASES) {
  await page.evaluate(([n, text]) => {
    window.files[n] = Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer;
  }, [name, Buffer.from(bytes).toString('base64')]);
}

const samples = new Map(CASES.map(({ name }) => [name, []]));
const answers = new Map();
for (let r = 0; r < rounds; r += 1) {
  for (const { name, sheet } of CASES) {
    const { ms, answer } = await page.evaluate(([n, s]) => window.readOnce(n, s), [name, sheet]);
    samples.get(name).push(ms);
    answers.set(name, answer);
  }
}
await windows.close();
await harness.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const m = (name) => median(samples.get(name));
const start = m('one row (the worker\'s start)');
const per = (name, rows) => (m(name) - start) / rows;
console.log(`load: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} (1, 5, 15 min) on ${os.cpus().length} cores; medians of ${rounds} reads each, in turns`);
for (const { name, bytes } of CASES) {
  const ratio = name.includes('500') || name.startsWith('one') ? '' : `, ${(m(name) / m('5,000 rows')).toFixed(2)}× the 5,000-row read`;
  console.log(`  ${name} (${(bytes.length / 1024).toFixed(0)} KB): ${m(name).toFixed(0)} ms${ratio} → ${answers.get(name)}`);
}
const honest = (name) => ['one row (the worker\'s start)', '500 rows', '5,000 rows'].includes(name);
const slowest = CASES.filter(({ name }) => !honest(name)).reduce((a, b) => (m(a.name) >= m(b.name) ? a : b));
figure(`the slowest workbook made to cost work, read to its answer (${slowest.name})`, `${m(slowest.name).toFixed(0)} ms`, '5000 ms');
console.log(`5,000 rows against 500, per row beyond the worker's start: ${(per('5,000 rows', 5000) / per('500 rows', 500)).toFixed(2)}× `
  + `(${(per('5,000 rows', 5000) * 1000).toFixed(0)} µs against ${(per('500 rows', 500) * 1000).toFixed(0)} µs a row)`);

// Peak memory, one node process a workbook, beyond one that reads nothing.
const folder = mkdtempSync(path.join(os.tmpdir(), 'reader-bench-'));
const model = path.join(here, '..', '..', 'public', 'rental', 'import-model.js');
const xlsxModule = require.resolve('@e965/xlsx').replace(/xlsx\.js$/, 'xlsx.mjs');
const peak = (file, sheet = 'S') => Number(execFileSync(process.execPath, ['--input-type=module', '-e', `
  import { readFileSync } from 'node:fs';
  import * as XLSX from ${JSON.stringify(xlsxModule)};
  import { answerRequest } from ${JSON.stringify(model)};
  if (${JSON.stringify(file)}) answerRequest(XLSX, { buffer: new Uint8Array(readFileSync(${JSON.stringify(file)})), sheetName: ${JSON.stringify(sheet)} });
  console.log(process.resourceUsage().maxRSS);`]).toString());
try {
  const idle = peak('');
  console.log('peak memory beyond a process that reads nothing, beside what the parts a read may unpack declare:');
  for (const { name, bytes, sheet } of CASES) {
    const file = path.join(folder, 'case.xlsx');
    writeFileSync(file, bytes);
    const extra = (peak(file, sheet) - idle) / 1024;
    const parts = declared(bytes) / (1 << 20);
    console.log(`  ${name}: ${extra.toFixed(0)} MB beyond, parts declare ${parts.toFixed(1)} MB`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
