// Fuzzes the device sheet reader (not a test): small valid workbooks changed at random, each read
// as the import dialog reads it (the sheet names, then every sheet listed). A sheet listed and
// then read must never answer "工作表不存在", and no answer may take more than two seconds. The
// files that break either rule are written to the output folder, to be kept as rows of the
// reader's tests (web/test/unit/device-import.test.mjs).
// Usage: node tools/fuzz-sheet-reader.mjs [seed] [rounds] [output folder]
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as XLSX from '@e965/xlsx';

import { answerRequest } from '../../public/rental/import-model.js';
import { label, xlsSheet } from '../test/fixtures/xls.mjs';
import { writeZip } from '../test/fixtures/zips.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const seed = Number(process.argv[2] || 1);
const rounds = Number(process.argv[3] || 2000);
const out = process.argv[4] || mkdtempSync(path.join(os.tmpdir(), 'sheet-reader-fuzz-'));
mkdirSync(out, { recursive: true });
const MISSING = '工作表不存在';
const SLOW_MS = 2000;

// xorshift32, so that a seed gives the same files again.
let state = seed >>> 0 || 1;
const random = () => {
  state ^= state << 13;
  state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5;
  state >>>= 0;
  return state / 2 ** 32;
};
const pick = (n) => Math.floor(random() * n);

function book(bookType) {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['名称', 'SN', '备注'], ['A', 'x1', 'n'], ['B', 'x2', 7]]), 'S');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['名称', 'SN'], ['C', 'y1']]), '设备导入');
  return new Uint8Array(XLSX.write(wb, { type: 'buffer', bookType, compression: false }));
}

// The parts of an .xlsx, unpacked.
function zipParts(bytes) {
  const zip = XLSX.CFB.read(bytes, { type: 'buffer' });
  return zip.FullPaths.map((name, i) => [name.replace(/^[^/]*\//u, ''), zip.FileIndex[i]])
    .filter(([, file]) => file.type === 2).map(([name, file]) => ({ name, content: Buffer.from(file.content) }));
}

const SEEDS = {
  xls: book('biff8'),
  records: xlsSheet([label(0, 0, '名称'), label(0, 1, 'SN'), label(1, 0, 'a'), label(1, 1, 'b')]),
  calc: new Uint8Array(readFileSync(path.join(web, 'test', 'fixtures', 'calc', 'typed-template.xls'))),
};
const XLSX_PARTS = zipParts(book('xlsx'));

// A few bytes flipped, set to edge values or copied from elsewhere in the file.
function changeBytes(bytes) {
  const b = Buffer.from(bytes);
  for (let k = 1 + pick(4); k > 0; k -= 1) {
    const at = pick(b.length);
    const kind = pick(5);
    if (kind === 0) b[at] ^= 1 << pick(8);
    else if (kind === 1) b[at] = [0, 0xff, 0x7f, 0x80, 1, 0xfe][pick(6)];
    else if (kind === 2) b.writeUInt16LE([0, 0xffff, 1, 0x7fff, 0x8000][pick(5)], Math.min(at, b.length - 2));
    else if (kind === 3) b.copy(b, at, pick(b.length), pick(b.length) + pick(16));
    else b[at] = pick(256);
  }
  return b;
}

// An .xls whose workbook stream is changed, in a container written again.
function changeStream(bytes) {
  const container = XLSX.CFB.read(bytes, { type: 'buffer' });
  const entry = XLSX.CFB.find(container, '/Workbook') || XLSX.CFB.find(container, '/Book');
  entry.content = changeBytes(entry.content);
  entry.size = entry.content.length;
  return new Uint8Array(XLSX.CFB.write(container, { type: 'buffer' }));
}

// An .xlsx with one of its parts changed as text: characters cut, copied, or put in.
function changePart() {
  const i = pick(XLSX_PARTS.length);
  let text = XLSX_PARTS[i].content.toString('latin1');
  for (let k = 1 + pick(3); k > 0; k -= 1) {
    const at = pick(text.length);
    const kind = pick(4);
    if (kind === 0) text = text.slice(0, at) + text.slice(at + 1 + pick(8));
    else if (kind === 1) text = text.slice(0, at) + text.slice(pick(text.length)).slice(0, pick(40)) + text.slice(at);
    else if (kind === 2) text = text.slice(0, at) + ['"', '<', '>', '/', ' ', 'r', '1', '&amp;', 'x'][pick(9)] + text.slice(at);
    else text = text.slice(0, at) + String.fromCharCode(pick(128)) + text.slice(at + 1);
  }
  return writeZip(XLSX_PARTS.map((part, k) => (k === i ? { ...part, content: Buffer.from(text, 'latin1') } : part)));
}

const found = new Map();
for (let round = 0; round < rounds; round += 1) {
  const kind = ['xlsx', 'xls', 'records', 'calc', 'bytes'][pick(5)];
  const bytes = kind === 'xlsx' ? changePart()
    : kind === 'bytes' ? new Uint8Array(changeBytes([SEEDS.xls, SEEDS.records][pick(2)]))
      : changeStream(SEEDS[kind]);
  const started = performance.now();
  const names = answerRequest(XLSX, { buffer: bytes });
  for (const sheetName of names.result?.sheets ?? []) {
    const answer = answerRequest(XLSX, { buffer: bytes, sheetName });
    const ms = performance.now() - started;
    const fault = answer.error === MISSING ? 'missing' : ms > SLOW_MS ? 'slow' : '';
    if (!fault) continue;
    const file = path.join(out, `${fault}-${kind}-${seed}-${round}.${kind === 'xlsx' ? 'xlsx' : 'xls'}`);
    writeFileSync(file, bytes);
    found.set(fault, (found.get(fault) ?? 0) + 1);
    console.log(`${fault}: sheet ${JSON.stringify(sheetName)} after ${ms.toFixed(0)} ms, ${file}`);
  }
}
console.log(`seed ${seed}, ${rounds} workbooks: ${found.size ? [...found].map(([k, n]) => `${n} ${k}`).join(', ') : 'nothing found'}`);
