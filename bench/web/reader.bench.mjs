// Benchmark (not a test): reading a 5,000-row device sheet through our reader (readDeviceSheet)
// beside a bare SheetJS read of the same bytes and sheet_to_json, in one node run.
//   node bench/web/reader.bench.mjs [rounds]
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readDeviceSheet } from '../../public/rental/import-model.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'web', 'package.json'));
const XLSX = await import(require.resolve('@e965/xlsx').replace(/xlsx\.js$/, 'xlsx.mjs'));

const rounds = Number(process.argv[2] || 10);
const rows = [['设备名称', '设备编号 / SN', '分组', '标签', '状态', '关联商品 ID', '备注']];
for (let i = 0; i < 5000; i += 1) {
  rows.push([`索尼 A7M4 第 ${i} 台`, `CAM-${String(i).padStart(5, '0')}`, i % 3 ? '相机' : '镜头',
    '全画幅，含电池', i % 7 ? '可排期' : '维修中', i % 2 ? String(700000000000 + i) : '', `第 ${i} 台的备注`]);
}
const wb = XLSX.utils.book_new();
XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), '设备导入');
const bytes = new Uint8Array(XLSX.write(wb, { type: 'buffer', bookType: 'xlsx', compression: true }));

function time(run) {
  const samples = [];
  for (let i = 0; i < rounds; i += 1) {
    const start = process.hrtime.bigint();
    run();
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  return samples[samples.length >> 1];
}

// One round of each first, so that neither pays for warming up.
const ours = () => readDeviceSheet(XLSX, bytes, '设备导入');
const bare = () => XLSX.utils.sheet_to_json(XLSX.read(bytes, { type: 'array' }).Sheets['设备导入']);
if (ours().rows.length !== 5000 || bare().length !== 5000) throw new Error('the sheet did not read back whole');
const reader = time(ours);
const baseline = time(bare);
console.log(`5,000-row sheet (${bytes.length} bytes), median of ${rounds}: reader ${reader.toFixed(1)} ms, ` +
  `bare read + sheet_to_json ${baseline.toFixed(1)} ms, ratio ${(reader / baseline).toFixed(2)}x`);
