import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { filterDevices, isDevicePhoto, parseDeviceTags, thumbnailSize } from '../../../public/rental/device-model.js';
import { MAX_PICTURE_PIXELS, pictureSize, pictureWithinLimit } from '../../../public/app/picture-size.js';

test('tag field rules', () => {
  const many = Array.from({ length: 13 }, (_, i) => `t${i}`).join(',');
  const cases = [
    ['ASCII comma and full-width semicolon', 'a,b；c', ['a', 'b', 'c'], ''],
    ['every separator and blanks', ' a ，b;c\nd\r\ne,, ;', ['a', 'b', 'c', 'd', 'e'], ''],
    ['letter case duplicates keep the first spelling', 'Sony，sony,SONY', ['Sony'], ''],
    ['empty', '', [], ''],
    ['missing', undefined, [], ''],
    ['twelve tags', many.split(',').slice(0, 12).join(','), many.split(',').slice(0, 12), ''],
    ['thirteen tags', many, [], '每台设备最多 12 个标签'],
    ['thirteen with a duplicate are twelve', `${many.split(',').slice(0, 12).join(',')},T0`, many.split(',').slice(0, 12), ''],
    ['twenty characters', '全'.repeat(20), ['全'.repeat(20)], ''],
    ['twenty-one characters', '全'.repeat(21), [], '每个标签最多 20 字'],
    ['characters are code points', '😀'.repeat(20), ['😀'.repeat(20)], ''],
  ];
  for (const [name, text, tags, error] of cases) {
    assert.deepEqual(parseDeviceTags(text), { tags, error }, name);
  }
});

test('device filter', () => {
  const devices = [
    { id: '1', name: 'Sony A7M4', serialNumber: 'CAM-1', group: '相机', tags: ['全画幅', 'Hot'], status: 'ready', note: '' },
    { id: '2', name: '佳能 RF', serialNumber: 'LENS-1', group: '镜头', tags: ['长焦'], status: 'maintenance', note: '镜片有划痕' },
    { id: '3', name: '三脚架', serialNumber: 'TRI-1', group: '', tags: [], status: 'retired', note: '' },
  ];
  const ids = (filters) => filterDevices(devices, filters).map((d) => d.id);
  assert.deepEqual(ids({}), ['1', '2', '3']);
  assert.deepEqual(ids({ group: 'ungrouped' }), ['3']);
  assert.deepEqual(ids({ group: 'group:镜头' }), ['2']);
  assert.deepEqual(ids({ group: 'group:' }), ['3']);
  assert.deepEqual(ids({ group: '镜头' }), []);
  assert.deepEqual(ids({ tag: 'Hot' }), ['1']);
  assert.deepEqual(ids({ tag: 'hot' }), []);
  assert.deepEqual(ids({ status: 'retired' }), ['3']);
  assert.deepEqual(ids({ query: ' hot ' }), ['1']);
  assert.deepEqual(ids({ query: '划痕' }), ['2']);
  assert.deepEqual(ids({ query: 'lens-1' }), ['2']);
  assert.deepEqual(ids({ query: '相机', status: 'maintenance' }), []);
});

test('only Base64 JPEG data URLs are shown as stored pictures', () => {
  const cases = [
    ['data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==', true],
    ['data:image/png;base64,iVBORw0KGgo=', false],
    ['data:image/jpeg;base64,/9j/4"onerror="x', false],
    ['data:image/jpeg;base64,', false],
    ['https://img.alicdn.com/x.jpg', false],
    ['', false],
    [null, false],
  ];
  for (const [value, want] of cases) assert.equal(isDevicePhoto(value), want, String(value));
});

test('thumbnail sizes', () => {
  assert.deepEqual(thumbnailSize(4000, 3000), { width: 320, height: 240 });
  assert.deepEqual(thumbnailSize(100, 50), { width: 100, height: 50 });
  assert.deepEqual(thumbnailSize(3000, 4000), { width: 240, height: 320 });
  assert.deepEqual(thumbnailSize(20000, 1), { width: 320, height: 1 });
});

function png(width, height) {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  return b;
}

function jpeg(width, height, { frame = 0xc0, app = 20 } = {}) {
  const appSegment = [0xff, 0xe1, 0, app + 2, ...new Array(app).fill(0x41)];
  return new Uint8Array([0xff, 0xd8, 0xff, 0xff, ...appSegment, 0xff, 0xdb, 0, 4, 0, 0,
    0xff, frame, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3]);
}

function webp(chunk, payload) {
  const b = new Uint8Array(40);
  b.set([...'RIFF'].map((c) => c.charCodeAt(0)), 0);
  b.set([...'WEBP'].map((c) => c.charCodeAt(0)), 8);
  b.set([...chunk].map((c) => c.charCodeAt(0)), 12);
  for (const [at, value] of payload) b[at] = value;
  return b;
}

test('picture sizes from their headers', () => {
  const fixture = readFileSync(new URL('../fixtures/picture.png', import.meta.url));
  const cases = [
    ['png', png(4000, 3000), { width: 4000, height: 3000 }],
    ['png of 2^32 - 1', png(0xffffffff, 2), { width: 0xffffffff, height: 2 }],
    ['jpeg baseline after an APP1 segment', jpeg(8000, 6000), { width: 8000, height: 6000 }],
    ['jpeg progressive', jpeg(640, 480, { frame: 0xc2 }), { width: 640, height: 480 }],
    ['gif', new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x10, 0x27, 0x20, 0x4e]), { width: 10000, height: 20000 }],
    ['webp lossy', webp('VP8 ', [[26, 0x80], [27, 0x02], [28, 0xe0], [29, 0x01]]), { width: 640, height: 480 }],
    ['webp lossless', webp('VP8L', [[21, 0x7f], [22, 0xc2], [23, 0x77], [24, 0x00]]), { width: 640, height: 480 }],
    ['webp extended', webp('VP8X', [[24, 0x3f], [25, 0x1f], [27, 0x6f], [28, 0x94]]), { width: 8000, height: 38000 }],
    ['truncated png', png(1, 1).slice(0, 20), null],
    ['jpeg with data before a frame', new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2]), null],
    ['jpeg whose segments run off the end', jpeg(10, 10).slice(0, 12), null],
    ['bmp', new Uint8Array([0x42, 0x4d, 0, 0, 0, 0]), null],
    ['nothing', new Uint8Array(0), null],
  ];
  for (const [name, bytes, want] of cases) assert.deepEqual(pictureSize(bytes), want, name);
  assert.ok(pictureSize(fixture).width > 0);
  assert.equal(pictureSize(null), null);
});

test('pictures over fifty million pixels are never decoded', () => {
  assert.equal(MAX_PICTURE_PIXELS, 50_000_000);
  assert.equal(pictureWithinLimit({ width: 10000, height: 5000 }), true);
  assert.equal(pictureWithinLimit({ width: 10000, height: 5001 }), false);
  assert.equal(pictureWithinLimit(pictureSize(png(20000, 20000))), false);
  assert.equal(pictureWithinLimit({ width: 0, height: 10 }), false);
  assert.equal(pictureWithinLimit(null), false);
});
