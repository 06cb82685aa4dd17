// The device thumbnail and the sheet reader's worker in Chromium, in the shell page as the build
// embeds it (without the main module), under the real content-security policy.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import * as XLSX from '@e965/xlsx';

import { pageTests } from '../harness/app.mjs';
import { importModules } from '../harness/harness.mjs';


const ctx = pageTests();

async function openPage() {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  await importModules(page, './rental/device-model.js');
  await page.evaluate(() => {
    window.devices = window.modules['./rental/device-model.js'];
    // A picture file drawn here: `paint` fills it, `type` is its encoding.
    window.pictureFile = async (width, height, type, paint) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      if (paint === 'noise') {
        const image = context.createImageData(width, height);
        crypto.getRandomValues(image.data.subarray(0, Math.min(image.data.length, 65536)));
        for (let at = 65536; at < image.data.length; at += 65536) {
          crypto.getRandomValues(image.data.subarray(at, Math.min(image.data.length, at + 65536)));
        }
        for (let i = 0; i < image.data.length; i += 1) image.data[i] = i % 4 === 3 || image.data[i] > 127 ? 255 : 0;
        context.putImageData(image, 0, 0);
      } else if (paint) {
        context.fillStyle = paint;
        context.fillRect(0, 0, width, height);
      }
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, type));
      return new File([blob], 'picture', { type });
    };
    // Size and the centre pixel of a thumbnail.
    window.inspect = async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const [r, g, b] = context.getImageData(image.naturalWidth >> 1, image.naturalHeight >> 1, 1, 1).data;
      return { width: image.naturalWidth, height: image.naturalHeight, r, g, b, length: url.length, jpeg: url.startsWith('data:image/jpeg;base64,') };
    };
  });
  return page;
}

test('thumbnails: scaled to 320, small ones kept, transparency on white', async () => {
  const page = await openPage();
  const results = await page.evaluate(async () => {
    const make = async (...args) => window.inspect(await window.devices.deviceThumbnail(await window.pictureFile(...args)));
    return {
      large: await make(4000, 3000, 'image/jpeg', '#2060c0'),
      small: await make(100, 50, 'image/jpeg', '#c02020'),
      tall: await make(600, 1200, 'image/webp', '#20a040'),
      transparent: await make(200, 200, 'image/png', null),
    };
  });
  assert.deepEqual([results.large.width, results.large.height], [320, 240]);
  assert.deepEqual([results.small.width, results.small.height], [100, 50]);
  assert.deepEqual([results.tall.width, results.tall.height], [160, 320]);
  for (const r of Object.values(results)) {
    assert.ok(r.jpeg && r.length <= 40000, JSON.stringify(r));
  }
  const { r, g, b } = results.transparent;
  assert.ok(r > 245 && g > 245 && b > 245, `transparent became ${r},${g},${b}`);
  assert.ok(results.large.b > 150 && results.large.r < 80);
});

test('thumbnails refuse what they cannot take, before decoding where the header tells', async () => {
  const page = await openPage();
  const errors = await page.evaluate(async () => {
    const attempt = (file) => window.devices.deviceThumbnail(file).then(() => 'made', (e) => e.message);
    // A PNG header declaring 10000 × 5001 pixels, and nothing behind it to decode.
    const header = new Uint8Array(33);
    header.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
    new DataView(header.buffer).setUint32(16, 10000);
    new DataView(header.buffer).setUint32(20, 5001);
    const small = header.slice();
    new DataView(small.buffer).setUint32(16, 10);
    new DataView(small.buffer).setUint32(20, 10);
    let decoded = 0;
    const decode = HTMLImageElement.prototype.decode;
    HTMLImageElement.prototype.decode = function count() {
      decoded += 1;
      return decode.call(this);
    };
    const out = {
      huge: await attempt(new File([header], 'huge.png', { type: 'image/png' })),
      hugeDecoded: decoded,
      bmp: await attempt(new File([new Uint8Array([0x42, 0x4d, 0, 0])], 'a.bmp', { type: 'image/bmp' })),
      tooBig: await attempt(new File([new Uint8Array(10 * 1024 * 1024 + 1)], 'big.png', { type: 'image/png' })),
      broken: await attempt(new File([small.slice(0, 24), new Uint8Array(100)], 'broken.png', { type: 'image/png' })),
      wide: await attempt(await window.pictureFile(20001, 2, 'image/png', '#000000')),
      noisy: await attempt(await window.pictureFile(320, 320, 'image/png', 'noise')),
    };
    HTMLImageElement.prototype.decode = decode;
    return out;
  });
  assert.deepEqual(errors, {
    huge: '图片尺寸过大',
    hugeDecoded: 0,
    bmp: '请选择 10 MB 以内的 JPG、PNG、WebP 或 GIF 图片',
    tooBig: '请选择 10 MB 以内的 JPG、PNG、WebP 或 GIF 图片',
    broken: '无法读取这张图片',
    wide: '图片尺寸过大',
    noisy: '图片细节过多，请裁剪后重新选择',
  });
});

test('the sheet reader\'s worker runs under the page policy and answers once', async () => {
  const page = await ctx.windows.open('main', { withoutMainModule: true });
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['x']]), '说明');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['设备名称', '设备编号 / SN', '<b>列</b>'], ['<img src=x>', '007', '']]), '设备导入');
  const bytes = [...new Uint8Array(XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' }))];
  const replies = await page.evaluate(async (data) => {
    const ask = (request) => new Promise((resolve) => {
      const worker = new Worker('./vendor/excel-worker.js', { type: 'module' });
      worker.onmessage = (event) => {
        worker.terminate();
        resolve(event.data);
      };
      worker.onerror = () => resolve({ broke: true });
      const buffer = new Uint8Array(data).buffer;
      worker.postMessage({ ...request, buffer }, [buffer]);
    });
    return [await ask({}), await ask({ sheetName: '设备导入' }), await ask({ sheetName: '无' })];
  }, bytes);
  assert.deepEqual(replies[0], { result: { sheets: ['说明', '设备导入'] } });
  assert.deepEqual(replies[1].result.rows, [{ rowNumber: 2, name: '<img src=x>', serialNumber: '007', group: '', tags: [], status: 'ready', itemId: '', note: '' }]);
  assert.deepEqual(replies[1].result.ignored, ['<b>列</b>']);
  assert.deepEqual(replies[2], { error: '工作表不存在' });
});
