// The workbook zip checks on their own: the bounded inflater against zlib's output, damaged
// streams, and containers whose records lie about their entries.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { crc32, entryContent, entryPrefix, inflateRaw, storedZip, ZipError, zipEntries } from '../../../public/rental/workbook-zip.js';
import { deflateBits, inflatingStream, repeatedRecords, writeZip } from '../fixtures/zips.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TEMPLATE = readFileSync(path.resolve(here, '..', '..', '..', 'public', 'templates', 'device-import.xlsx'));

function noise(length) {
  const out = Buffer.alloc(length);
  for (let i = 0, x = 1; i < length; i += 1) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const fault = (fn) => {
  try {
    fn();
  } catch (error) {
    assert.ok(error instanceof ZipError, `a ZipError, not ${error}`);
    return error.tooLarge ? 'too large' : 'damaged';
  }
  return 'read';
};

test('inflates what zlib deflates, at every level and strategy, within a limit or as a prefix', () => {
  const inputs = [Buffer.alloc(0), Buffer.from('a'), Buffer.alloc(100_000, 7), noise(100_000), TEMPLATE,
    Buffer.from('设备名称,设备编号 / SN\n'.repeat(5000))];
  const { Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_FIXED, Z_RLE, Z_FILTERED } = zlib.constants;
  for (const input of inputs) {
    for (const level of [0, 1, 6, 9]) {
      for (const strategy of [Z_DEFAULT_STRATEGY, Z_HUFFMAN_ONLY, Z_FIXED, Z_RLE, Z_FILTERED]) {
        const packed = zlib.deflateRawSync(input, { level, strategy });
        const name = `${input.length} bytes, level ${level}, strategy ${strategy}`;
        assert.ok(Buffer.from(inflateRaw(packed, input.length)).equals(input), name);
        assert.ok(Buffer.from(inflateRaw(packed, 1000, true)).equals(input.subarray(0, 1000)), name);
        if (input.length) assert.equal(fault(() => inflateRaw(packed, input.length - 1)), 'too large', name);
      }
    }
  }
  assert.equal(crc32(TEMPLATE), zlib.crc32(TEMPLATE));
  assert.equal(crc32(new Uint8Array(0)), 0);
});

test('a damaged stream is refused and never runs on', () => {
  const cases = [
    ['reserved block type', [0x07, 0x00]],
    ['stored length and its complement disagree', [0x01, 0x05, 0x00, 0xfa, 0xf0, 1, 2, 3, 4, 5]],
    ['stored block longer than the input', [0x01, 0x05, 0x00, 0xfa, 0xff, 1, 2]],
    // Fixed codes: the literal 'a', then a copy of 3 bytes from 2 bytes back, then the end.
    ['distance before the start', deflateBits([[1, 1], [1, 2], [0x91, 8, true], [1, 7, true], [1, 5, true], [0, 7, true]])],
    ['distance within the output', deflateBits([[1, 1], [1, 2], [0x91, 8, true], [0x92, 8, true], [1, 7, true], [1, 5, true], [0, 7, true]])],
    ['truncated', [...zlib.deflateRawSync(noise(5000)).subarray(0, 2000)]],
    // A dynamic block whose one literal code, the end code, is 15 bits long: an incomplete code,
    // which zlib refuses too.
    ['incomplete code', deflateBits([[1, 1], [2, 2], [0, 5], [0, 5], [15, 4],
      ...[0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2].map((length) => [length, 3]),
      [0, 1, true], [127, 7], [0, 1, true], [107, 7], [3, 2, true], [2, 2, true], [0, 15, true]])],
    ['empty', []],
  ];
  for (const [name, bytes] of cases) {
    assert.equal(fault(() => inflateRaw(new Uint8Array(bytes), 1 << 20)), name.endsWith('within the output') ? 'read' : 'damaged', name);
  }
  assert.equal(Buffer.from(inflateRaw(new Uint8Array(cases[4][1]), 10)).toString(), 'ababa');

  // Every single changed bit of a stream ends, with its content, a ZipError or other content.
  const input = Buffer.from(readFileSync(path.resolve(here, 'device-import.test.mjs')).subarray(0, 20_000));
  const packed = zlib.deflateRawSync(input);
  const seen = new Set();
  for (let i = 0; i < packed.length; i += 7) {
    const bad = Buffer.from(packed);
    bad[i] ^= 1 << (i % 8);
    seen.add(fault(() => inflateRaw(bad, input.length)));
  }
  assert.ok(seen.has('damaged'));
  assert.deepEqual([...seen].filter((s) => !['damaged', 'too large', 'read'].includes(s)), []);
});

test('a container whose records lie is refused before anything unpacks', () => {
  const content = Buffer.from('<sheet>'.repeat(1000));
  const packedLength = zlib.deflateRawSync(content).length;
  const cases = [
    ['honest', {}, 'read'],
    ['stored, honest', { method: 0 }, 'read'],
    ['declares size 0', { size: 0, localSize: 0 }, 'damaged'],
    ['declares less than its compressed bytes', { size: packedLength - 20, localSize: packedLength - 20 }, 'damaged'],
    ['local size differs from the central one', { localSize: content.length + 1 }, 'damaged'],
    ['stored with sizes that differ', { method: 0, packed: content.subarray(1) }, 'damaged'],
    ['unknown method', { method: 12 }, 'damaged'],
  ];
  for (const [name, lie, want] of cases) {
    const zip = writeZip([{ name: 'a.xml', content: 'x' }, { name: 'b.xml', content, ...lie }]);
    assert.equal(fault(() => zipEntries(zip)), want, name);
  }
  // A data descriptor (flag 3) lets the local record leave its sizes and CRC at zero.
  const described = writeZip([{ name: 'b.xml', content }]);
  const view = new DataView(described.buffer);
  view.setUint16(6, 0x0808, true);
  for (const at of [14, 18, 22]) view.setUint32(at, 0, true);
  assert.equal(zipEntries(described).length, 1);
  view.setUint16(6, 0x0800, true);
  assert.equal(fault(() => zipEntries(described)), 'damaged');
  assert.equal(zipEntries(new Uint8Array([0x50, 0x4b, 3, 4])), null);

  // Records that overlap: a second central record naming the same local record, and an entry
  // whose local record lies inside the data of another.
  const files = [{ name: 'a.xml', content: 'x' }, { name: 'b.xml', content }];
  assert.equal(zipEntries(repeatedRecords(files, 0)).length, 2);
  assert.equal(fault(() => zipEntries(repeatedRecords(files, 1))), 'damaged');
  const c = { name: 'c.xml', content: 'y', method: 0 };
  const cRecord = Buffer.from(writeZip([c]).subarray(0, 30 + 5 + 1));
  const nested = Buffer.from(writeZip([{ name: 'b.xml', content: Buffer.concat([cRecord, content]), method: 0 }, c]));
  const directory = nested.readUInt32LE(nested.length - 22 + 16);
  nested.writeUInt32LE(30 + 5, directory + 46 + 5 + 42); // c.xml's local record: the copy in b.xml's data
  assert.equal(fault(() => zipEntries(new Uint8Array(nested))), 'damaged');
});

test('an entry unpacks to exactly its declared size and CRC, and no further', () => {
  // 650 KB that would unpack to 100 MB stop at the 8 MB they declare.
  const [bomb] = zipEntries(writeZip([{ name: 'b.xml', packed: inflatingStream(400_000), size: 8 << 20, crc: 0 }]));
  assert.equal(fault(() => entryContent(bomb)), 'damaged');
  assert.equal(fault(() => inflateRaw(bomb.data, 8 << 20)), 'too large');
  assert.equal(entryPrefix(bomb, 1000).length, 1000);

  const content = Buffer.from('<row><c><v>1</v></c></row>'.repeat(80_000)); // 2 MB
  const packed = zlib.deflateRawSync(content);
  const cases = [
    ['honest', {}, 'read'],
    ['more than it declares', { size: packed.length * 2, localSize: packed.length * 2 }, 'damaged'],
    ['less than it declares', { size: content.length + 1, localSize: content.length + 1 }, 'damaged'],
    ['another CRC', { crc: (zlib.crc32(content) ^ 1) >>> 0 }, 'damaged'],
  ];
  for (const [name, lie, want] of cases) {
    const [entry] = zipEntries(writeZip([{ name: 'b.xml', content, packed, ...lie }]));
    assert.equal(fault(() => entryContent(entry)), want, name);
    if (want === 'read') assert.ok(Buffer.from(entryContent(entry)).equals(content));
    assert.ok(Buffer.from(entryPrefix(entry, 100)).equals(content.subarray(0, 100)), name);
  }
});

test('the stored copy holds the same files for the parser', () => {
  const files = [{ name: 'a.xml', content: 'α'.repeat(300) }, { name: '目录/b.xml', content: '' }];
  const entries = zipEntries(writeZip(files));
  const copy = storedZip(entries.map((entry) => ({ ...entry, content: entryContent(entry) })));
  const again = zipEntries(copy);
  assert.deepEqual(again.map((e) => [Buffer.from(e.name).toString(), e.method, Buffer.from(entryContent(e)).toString()]),
    [['a.xml', 0, 'α'.repeat(300)], ['目录/b.xml', 0, '']]);
});
