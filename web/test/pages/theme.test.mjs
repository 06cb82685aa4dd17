// The theme and the main sheet in Chromium, loaded by the shell page in their embedded order.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { openApp, recordedSnapshot, signedIn } from '../harness/app.mjs';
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

// ---- composite buttons: the kit's button hands its layout to the content -----------------------

// The whole interface on the demo workspace of the recorded snapshot (changed by `edit`).
async function openWorkspace(edit = (s) => s, options = {}) {
  const windows = await harness.newContext(options);
  contexts.push(windows);
  const snapshot = edit(structuredClone(recordedSnapshot()));
  const page = await openApp(windows, { status: signedIn(), snapshot });
  await page.evaluate(() => document.querySelector('wa-button[data-mode="demo"]').click());
  await page.waitForSelector('.demo-banner');
  return page;
}

// Goes to a page through its sidebar item, as a click would.
const goTo = (page, id) => page.evaluate(async (i) => {
  document.querySelector(`wa-button.nav-item[data-page="${i}"]`).click();
  await new Promise((resolve) => setTimeout(resolve, 100));
}, id);

// Bounding boxes of the first element of each selector inside `scope` (the n-th match of it).
const boxes = (page, scope, selectors, n = 0) => page.evaluate(({ scope, selectors, n }) => {
  const root = document.querySelectorAll(scope)[n];
  const out = { self: root.getBoundingClientRect().toJSON() };
  for (const [name, selector] of Object.entries(selectors)) {
    const e = root.querySelector(selector);
    out[name] = e ? e.getBoundingClientRect().toJSON() : null;
  }
  return out;
}, { scope, selectors, n });

const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 1, `${what}: ${got}, want ${want}`);
const middle = (b) => b.top + b.height / 2;

test('a button made by the adapter lays out its icon and label as the native button would', async () => {
  const page = await openPage();
  await mountFrame(page, '<button class="btn" data-action="a"><svg class="icon"></svg>保存</button>');
  const got = await page.evaluate(() => {
    const host = document.querySelector('wa-button.btn');
    return { host: host.getBoundingClientRect().toJSON(), icon: host.querySelector('svg').getBoundingClientRect().toJSON() };
  });
  // 1 px border and 13 px padding before the icon, and no stray gaps of empty kit parts.
  near(got.icon.left - got.host.left, 14, 'icon from the left edge');
  near(got.host.height, 1 + 9 + 19 + 9 + 1, 'height');
});

test('sidebar items: icon and label on one line, 13 px apart, the count at the far end', async () => {
  const page = await openWorkspace();
  const items = await page.$$eval('.sidebar wa-button.nav-item', (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.ok(items.length >= 7);
  for (let i = 1; i < items.length; i += 1) near(items[i].top - items[i - 1].bottom, 5, `item ${i} apart`);
  const chat = await boxes(page, '.nav-item[data-page="chat"]', { icon: 'svg', label: 'span:not(.nav-count)', count: '.nav-count' });
  near(chat.self.width, 220 - 2 * 18 - 1, 'full width');
  near(chat.self.height, 13 + 19 + 13, 'height');
  near(chat.icon.left - chat.self.left, 15, 'icon inset');
  near(chat.label.left - chat.icon.right, 13, 'gap');
  near(middle(chat.icon), middle(chat.label), 'icon on the label line');
  assert.ok(chat.count, 'the demo has unread conversations');
  near(chat.self.right - chat.count.right, 15, 'count at the far end');
  near(middle(chat.count), middle(chat.label), 'count on the label line');
});

test('home to-do rows: icon box, title over note, count and chevron at the far end', async () => {
  const page = await openWorkspace();
  const rows = await page.$$eval('.todo-list wa-button.todo-row', (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.equal(rows.length, 3);
  for (let n = 0; n < rows.length; n += 1) {
    const r = await boxes(page, '.todo-list wa-button.todo-row', { icon: '.todo-icon', title: '.todo-title', note: '.todo-note', count: '.todo-count', chevron: '.chevron' }, n);
    assert.deepEqual([r.icon.width, r.icon.height], [37, 37], `row ${n}: icon box`);
    near(r.icon.left, r.self.left, `row ${n}: icon at the start`);
    near(r.icon.top - r.self.top, 13, `row ${n}: padding above`);
    near(r.title.left - r.icon.right, 14, `row ${n}: gap after the icon`);
    near(r.note.left, r.title.left, `row ${n}: note under the title`);
    assert.ok(r.note.top >= r.title.bottom - 0.5, `row ${n}: note below the title`);
    near(r.chevron.right, r.self.right, `row ${n}: chevron at the far end`);
    near(r.chevron.left - r.count.right, 14, `row ${n}: count before the chevron`);
    near(middle(r.count), middle(r.icon), `row ${n}: count centred on the row`);
    assert.ok(r.count.left > r.note.right, `row ${n}: count clear of the texts`);
  }
});

test('home item tiles: four equal columns, a 62 px picture beside a title of two lines at most', async () => {
  const page = await openWorkspace();
  const tiles = await page.$$eval('.product-strip wa-button.strip-tile', (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.equal(tiles.length, 4);
  for (let i = 1; i < 4; i += 1) {
    near(tiles[i].width, tiles[0].width, `tile ${i} width`);
    near(tiles[i].left - tiles[i - 1].right, 16, `gap before tile ${i}`);
  }
  for (let n = 0; n < 4; n += 1) {
    const t = await boxes(page, '.product-strip wa-button.strip-tile', { picture: '.product-media', title: '.title', price: '.price' }, n);
    assert.deepEqual([t.picture.width, t.picture.height], [62, 62], `tile ${n}: picture`);
    near(t.picture.left - t.self.left, 13, `tile ${n}: picture inset`);
    near(t.picture.top - t.self.top, 13, `tile ${n}: picture inset above`);
    near(t.title.left - t.picture.right, 11, `tile ${n}: gap`);
    near(t.title.top, t.picture.top, `tile ${n}: title at the top`);
    assert.ok(t.price.top >= t.title.bottom - 0.5 && t.price.left === t.title.left, `tile ${n}: price under the title`);
    assert.ok(t.title.right <= t.self.right - 12, `tile ${n}: title inside the tile`);
    const lines = await page.evaluate((i) => {
      const title = document.querySelectorAll('.product-strip .strip-tile .title')[i];
      return title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight || '0');
    }, n);
    assert.ok(!(lines > 2.05), `tile ${n}: ${lines} lines`);
  }
});

test('the add-shop card: a centred column, circle, then title 17 px below', async () => {
  const page = await openWorkspace();
  await goTo(page, 'accounts');
  await page.waitForSelector('wa-button.add-card');
  const c = await boxes(page, 'wa-button.add-card', { circle: '.add-icon', title: '.title', text: '.text' });
  const cards = await page.$$eval('.account-grid > *', (els) => els.map((e) => e.getBoundingClientRect().width));
  for (const w of cards) near(w, cards[0], 'equal columns');
  assert.ok(c.self.height >= 330, `height ${c.self.height}`);
  assert.deepEqual([c.circle.width, c.circle.height], [44, 44]);
  const centre = c.self.left + c.self.width / 2;
  for (const part of ['circle', 'title', 'text']) near(c[part].left + c[part].width / 2, centre, `${part} centred`);
  near(c.title.top - c.circle.bottom, 17, 'title below the circle');
  assert.ok(c.text.top >= c.title.bottom - 0.5, 'text below the title');
  near(c.circle.top - c.self.top, c.self.bottom - c.text.bottom - (await page.$$eval('wa-button.add-card .text', (els) => els[1].getBoundingClientRect().height)), 'centred top to bottom');
});

test('account card links: 修改名称 and 移除账号 apart on one line, at 9 px', async () => {
  const page = await openWorkspace();
  await goTo(page, 'accounts');
  await page.waitForSelector('.account-card .links wa-button');
  const cards = await page.$$eval('.account-card', (els) => els.map((card) => {
    const [rename, remove] = [...card.querySelectorAll('.links wa-button')];
    return {
      rename: rename.getBoundingClientRect().toJSON(), remove: remove.getBoundingClientRect().toJSON(),
      sizes: [rename, remove].map((e) => getComputedStyle(e).fontSize),
    };
  }));
  assert.ok(cards.length >= 2);
  for (const [n, { rename, remove, sizes }] of cards.entries()) {
    assert.deepEqual(sizes, ['9px', '9px'], `card ${n}: type`);
    near(middle(rename), middle(remove), `card ${n}: one line`);
    assert.ok(remove.left - rename.right >= 12, `card ${n}: the links ${remove.left - rename.right} px apart`);
  }
});

test('home figures: four equal columns 17 px apart, each at the theme\'s size or the largest its card holds on one line', async () => {
  const cases = [
    ['recorded amounts', (s) => s],
    ['a long amount', (s) => {
      const demo = new Set(s.accounts.filter((a) => a.mode === 'demo').map((a) => a.id));
      const order = s.orders.find((o) => demo.has(o.accountId));
      Object.assign(order, { status: '待发货', amountFen: 98765432101234 });
      return s;
    }],
  ];
  for (const [name, edit] of cases) {
    const page = await openWorkspace(edit, { viewport: { width: 1380, height: 900 } });
    // The window opens wide and is then narrowed past the breakpoint.
    for (const width of [1380, 1200, 1100]) {
      await page.setViewportSize({ width, height: 900 });
      // The window's resize event comes with its next rendering update.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const got = await page.$$eval('.stat-grid .stat-card', (cards) => cards.map((card) => {
        const value = card.querySelector('.stat-value');
        // Whether the figure's text, on one line, would stand out of its box at `size` px.
        const overflows = (size) => {
          const { fontSize, whiteSpace } = value.style;
          Object.assign(value.style, { fontSize: size ? `${size}px` : fontSize, whiteSpace: 'nowrap' });
          const out = value.scrollWidth > value.clientWidth;
          Object.assign(value.style, { fontSize, whiteSpace });
          return out;
        };
        const size = parseFloat(getComputedStyle(value).fontSize);
        return {
          card: card.getBoundingClientRect().toJSON(),
          value: value.getBoundingClientRect().toJSON(),
          label: card.querySelector('.stat-label').getBoundingClientRect().toJSON(),
          icon: card.querySelector('.stat-label .icon').getBoundingClientRect().toJSON(),
          text: value.textContent,
          size,
          lineHeight: parseFloat(getComputedStyle(value).lineHeight) || size * 1.5,
          fits: !overflows(0),
          oneMoreFits: !overflows(size + 1),
        };
      }));
      assert.equal(got.length, 4);
      const what = `${name} at ${width} px`;
      const theme = width > 1200 ? 29 : 25;
      for (let i = 1; i < 4; i += 1) {
        near(got[i].card.width, got[0].card.width, `${what}: column ${i} width`);
        near(got[i].card.left - got[i - 1].card.right, 17, `${what}: gap ${i}`);
      }
      for (const f of got) {
        assert.ok(f.fits && f.value.right <= f.card.right - 15, `${what}: ${f.text} inside its card`);
        assert.ok(f.value.height < 1.5 * f.lineHeight, `${what}: ${f.text} on one line`);
        assert.ok(f.size <= theme + 0.01, `${what}: ${f.text} at ${f.size} px, not above the theme's ${theme} px`);
        if (f.size < theme - 0.01) assert.ok(!f.oneMoreFits, `${what}: ${f.text} at ${f.size} px where ${f.size + 1} px fits`);
        near(middle(f.icon), middle(f.label), `${what}: label icon on the label line`);
      }
      if (name === 'a long amount') assert.match(got[0].text, /^¥987,6\d\d,\d{3},\d{3}\.\d{2}$/);
    }
    await page.close();
  }
});
