// The theme and the main sheet in Chromium, loaded by the shell page in their embedded order.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { importModules, startHarness } from '../harness/harness.mjs';

let harness;
const contexts = [];

before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());
afterEach(async () => {
  while (contexts.length) {
    const windows = contexts.pop();
    try {
      windows.check();
    } finally {
      await windows.close();
    }
  }
});

async function openPage(options = {}) {
  const windows = await harness.newContext(options);
  contexts.push(windows);
  const page = await windows.open('main', { withoutMainModule: true });
  await importModules(page, './vendor/components.js', './app/html.js');
  await page.evaluate(() => {
    window.ui = window.modules['./vendor/components.js'];
    window.h = window.modules['./app/html.js'];
  });
  return page;
}

const mountFrame = (page, inner) =>
  page.evaluate(async (text) => {
    window.ui.mount(document.querySelector('#app'), window.h.raw(text));
    await Promise.all([...document.querySelectorAll('#app *')].map((e) => e.updateComplete));
  }, inner);

test('the theme comes after the main sheet and wins for converted fields', async () => {
  const page = await openPage();
  const sheets = await page.evaluate(() => [...document.styleSheets].map((s) => new URL(s.href).pathname));
  assert.deepEqual(sheets.slice(0, 3), ['/vendor/components.css', '/style.css', '/vendor/theme.css']);

  await mountFrame(page, '<label class="field">备注名<input value="老王"></label><input id="plain" placeholder="搜索">');
  for (const selector of ['.field wa-input', '#plain']) {
    const box = await page.evaluate((s) => {
      const base = document.querySelector(s).shadowRoot.querySelector('[part~="base"]');
      const style = getComputedStyle(base);
      return { background: style.backgroundColor, height: base.getBoundingClientRect().height, border: style.borderTopColor, radius: style.borderTopLeftRadius };
    }, selector);
    assert.deepEqual(box, { background: 'rgb(247, 248, 250)', height: 38, border: 'rgb(228, 232, 238)', radius: '7px' }, selector);
  }
});

test('buttons: primary yellow at rest and lighter under the pointer; ordinary buttons grey under it', async () => {
  const page = await openPage();
  await page.evaluate(() => {
    const { ui, h } = window;
    ui.mount(document.querySelector('#app'), h.html`<div class="row">${ui.button({ action: 'save', label: '保存', className: 'primary' })}${ui.button({ action: 'cancel', label: '取消' })}</div>`);
  });
  const look = (selector) => page.$eval(selector, (e) => {
    const style = getComputedStyle(e);
    const base = getComputedStyle(e.shadowRoot.querySelector('[part~="base"]'));
    return { background: style.backgroundColor, border: style.borderTopColor, kitBox: base.backgroundColor, radius: style.borderTopLeftRadius };
  });
  const cases = [
    ['wa-button.primary', { background: 'rgb(255, 213, 52)', border: 'rgb(255, 213, 52)' }, { background: 'rgb(255, 223, 82)' }],
    ['wa-button:not(.primary)', { background: 'rgb(255, 255, 255)', border: 'rgb(226, 229, 233)' }, { background: 'rgb(240, 243, 246)', border: 'rgb(220, 226, 233)' }],
  ];
  for (const [selector, rest, hover] of cases) {
    await page.mouse.move(900, 700);
    await page.waitForTimeout(200);
    const atRest = await look(selector);
    assert.equal(atRest.kitBox, 'rgba(0, 0, 0, 0)', `${selector}: the kit's own box is transparent`);
    assert.equal(atRest.radius, '7px');
    for (const [key, value] of Object.entries(rest)) assert.equal(atRest[key], value, `${selector} at rest: ${key}`);
    await page.hover(selector);
    await page.waitForTimeout(200); // the 0.15 s transition
    const under = await look(selector);
    for (const [key, value] of Object.entries(hover)) assert.equal(under[key], value, `${selector} under the pointer: ${key}`);
  }
});

test('the frame narrows at 1200 px and the busy bar starts at the sidebar edge', async () => {
  const page = await openPage({ viewport: { width: 1201, height: 800 } });
  await mountFrame(page, '<aside class="sidebar"></aside><div class="main"><header class="topbar"></header><section class="content"></section></div>');
  await page.evaluate(() => document.body.classList.add('busy'));
  const measure = () => page.evaluate(() => {
    const main = document.querySelector('.main');
    return {
      sidebar: document.querySelector('.sidebar').getBoundingClientRect().width,
      main: parseFloat(getComputedStyle(main).marginLeft),
      busyBar: getComputedStyle(main, '::before').left,
      busyColour: getComputedStyle(main, '::before').backgroundColor,
      content: getComputedStyle(document.querySelector('.content')).paddingLeft,
      cursor: getComputedStyle(document.body).cursor,
    };
  });
  const cases = [
    [1201, { sidebar: 220, main: 220, busyBar: '220px', content: '32px' }],
    [1200, { sidebar: 195, main: 195, busyBar: '195px', content: '24px' }],
  ];
  for (const [width, want] of cases) {
    await page.setViewportSize({ width, height: 800 });
    const got = await measure();
    for (const [key, value] of Object.entries(want)) assert.equal(got[key], value, `${width} px: ${key}`);
    assert.equal(got.busyColour, 'rgb(235, 197, 48)');
    assert.equal(got.cursor, 'progress');
  }
});

test('toasts show in one place; an error toast is #925e59', async () => {
  const page = await openPage();
  const place = () => page.$eval('#toast', (e) => {
    const r = e.getBoundingClientRect();
    return { bottom: Math.round(innerHeight - r.bottom), centre: Math.round(r.left + r.width / 2), background: getComputedStyle(e).backgroundColor };
  });
  await page.evaluate(() => window.ui.notify('已保存'));
  await page.waitForTimeout(300);
  const first = await place();
  await page.evaluate(() => window.ui.notify('发送失败', { error: true }));
  await page.waitForTimeout(300);
  const second = await place();
  assert.deepEqual({ bottom: first.bottom, centre: first.centre }, { bottom: 30, centre: 1380 / 2 + 110 });
  assert.deepEqual({ bottom: second.bottom, centre: second.centre }, { bottom: first.bottom, centre: first.centre });
  assert.equal(first.background, 'rgb(53, 65, 61)');
  assert.equal(second.background, 'rgb(146, 94, 89)');
});

test('reduced motion drops transitions; forced colours outline a focused field', async () => {
  const cases = [
    [{}, { button: '0.15s', outline: 'none' }],
    [{ reducedMotion: 'reduce' }, { button: '0s', outline: 'none' }],
    [{ forcedColors: 'active' }, { button: '0.15s', outline: 'solid 2px 1px' }],
  ];
  for (const [options, want] of cases) {
    const page = await openPage(options);
    await page.evaluate(async () => {
      const { ui, h } = window;
      ui.mount(document.querySelector('#app'), h.html`${ui.button({ action: 'a', label: '按钮' })}<input placeholder="名称">`);
      const field = document.querySelector('#app wa-input');
      await field.updateComplete;
      field.focus();
    });
    const got = await page.evaluate(() => {
      const base = getComputedStyle(document.querySelector('#app wa-input').shadowRoot.querySelector('[part~="base"]'));
      return {
        button: getComputedStyle(document.querySelector('#app wa-button')).transitionDuration.split(',')[0].trim(),
        outline: base.outlineStyle === 'none' ? 'none' : `${base.outlineStyle} ${base.outlineWidth} ${base.outlineOffset}`,
      };
    });
    assert.deepEqual(got, want, JSON.stringify(options));
  }
});
