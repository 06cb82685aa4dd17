// The component adapter in Chromium, in the shell page as the build embeds it (without the main
// module), under the real content-security policy.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, test } from 'node:test';

import { importModules, startHarness } from '../harness/harness.mjs';

let harness;
let windows;

before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());
beforeEach(async () => {
  windows = await harness.newContext();
});
afterEach(async () => {
  try {
    windows.check();
  } finally {
    await windows.close();
  }
});

async function openPage({ clock = false } = {}) {
  if (clock) await windows.clock.install({ time: new Date('2026-03-01T10:00:00+08:00') });
  const page = await windows.open('main', { withoutMainModule: true });
  await importModules(page, './vendor/components.js', './app/html.js');
  // From here on the page's time moves only when a test moves it. The pause lies minutes ahead
  // of the install so that a slow start on a busy machine never overtakes it.
  if (clock) await page.clock.pauseAt(new Date('2026-03-01T10:05:00+08:00'));
  await page.evaluate(() => {
    window.ui = window.modules['./vendor/components.js'];
    window.h = window.modules['./app/html.js'];
  });
  return page;
}

test('mount converts native controls into kit elements', async () => {
  const page = await openPage();
  const cases = [
    {
      name: 'toggle button with "on" becomes a checked switch',
      markup: '<button class="toggle on rule-switch" data-action="toggle-rule" data-id="r1"></button>',
      want: { tag: 'wa-switch', checked: true, classes: ['rule-switch'], ariaLabel: '启用或停用规则', size: 'small', dataAction: 'toggle-rule' },
    },
    {
      name: 'toggle button without "on" is an unchecked switch',
      markup: '<button class="toggle" aria-label="自动回复"></button>',
      want: { tag: 'wa-switch', checked: false, classes: [], ariaLabel: '自动回复' },
    },
    {
      name: 'number input loses its type',
      markup: '<input type="number" value="3" min="1" name="days">',
      want: { tag: 'wa-number-input', type: null, value: '3', min: '1', classes: ['ui-field'], ariaLabel: '输入', size: 'small' },
    },
    {
      name: 'password keeps its type; placeholder names it',
      markup: '<input type="password" placeholder="登录密码">',
      want: { tag: 'wa-input', type: 'password', classes: ['ui-field'], ariaLabel: '登录密码' },
    },
    {
      name: 'label text names the field',
      markup: '<label class="field">备注名 <input value="老王"><span class="hint">最多 20 字</span></label>',
      want: { tag: 'wa-input', value: '老王', ariaLabel: '备注名' },
    },
    {
      name: 'no label text and no placeholder: "输入"',
      markup: '<label><span>只有子元素</span><input></label>',
      want: { tag: 'wa-input', ariaLabel: '输入' },
    },
    {
      name: 'an aria-label of its own is kept',
      markup: '<input aria-label="搜索会话" placeholder="搜索">',
      want: { tag: 'wa-input', ariaLabel: '搜索会话' },
    },
    {
      name: 'a label attribute counts as a name',
      markup: '<input label="店铺">',
      want: { tag: 'wa-input', ariaLabel: null },
    },
    {
      name: 'select keeps options and its current value',
      markup: '<select name="mode"><option value="a">甲</option><option value="b" selected>乙</option><option value="c" disabled>丙</option></select>',
      want: { tag: 'wa-select', value: 'b', options: [['a', '甲', false], ['b', '乙', false], ['c', '丙', true]], classes: ['ui-field'] },
    },
    {
      name: 'text area takes its text as value and is not resizable',
      markup: '<textarea placeholder="回复内容">第一行\n第二行</textarea>',
      want: { tag: 'wa-textarea', value: '第一行\n第二行', resize: 'none', ariaLabel: '回复内容' },
    },
    {
      name: 'button becomes a plain kit button with its content',
      markup: '<button type="button" class="btn primary" data-action="save"><svg class="icon"></svg>保存</button>',
      want: { tag: 'wa-button', type: null, appearance: 'plain', classes: ['btn', 'primary'], text: '保存', hasIcon: true, ariaLabel: null, size: 'small' },
    },
  ];
  for (const { name, markup, want } of cases) {
    const got = await page.evaluate(async (text) => {
      const target = document.querySelector('#app');
      window.ui.mount(target, window.h.raw(text));
      const el = target.querySelector('wa-switch, wa-number-input, wa-input, wa-select, wa-textarea, wa-button');
      await el.updateComplete;
      return {
        tag: el.localName,
        checked: el.checked,
        classes: [...el.classList],
        ariaLabel: el.getAttribute('aria-label'),
        size: el.getAttribute('size'),
        dataAction: el.getAttribute('data-action'),
        type: el.getAttribute('type'),
        value: el.value,
        min: el.getAttribute('min'),
        resize: el.getAttribute('resize'),
        appearance: el.getAttribute('appearance'),
        text: el.textContent.trim(),
        hasIcon: Boolean(el.querySelector('svg.icon')),
        options: [...el.querySelectorAll('wa-option')].map((o) => [o.value, o.textContent, o.disabled]),
        natives: target.querySelectorAll('button, input, select, textarea').length,
      };
    }, markup);
    for (const [key, value] of Object.entries(want)) assert.deepEqual(got[key], value, `${name}: ${key}`);
    assert.equal(got.natives, 0, `${name}: no native control left`);
  }
});

test('mount only takes html results, and nothing native reaches the page', async () => {
  const page = await openPage();
  const outcome = await page.evaluate(() => {
    const target = document.querySelector('#app');
    const errors = [];
    for (const value of ['<b>x</b>', { toString: () => '<b>x</b>' }, null]) {
      try {
        window.ui.mount(target, value);
      } catch (error) {
        errors.push(error instanceof TypeError);
      }
    }
    const added = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1) added.push(n.localName, ...[...n.querySelectorAll('*')].map((e) => e.localName));
    });
    observer.observe(target, { childList: true, subtree: true });
    window.ui.mount(target, window.h.html`<form><button data-action="a">甲</button><input title="提示"></form>`);
    return new Promise((resolve) => setTimeout(() => {
      observer.disconnect();
      resolve({ errors, added });
    }));
  });
  assert.deepEqual(outcome.errors, [true, true, true]);
  assert.ok(outcome.added.includes('wa-button') && outcome.added.includes('wa-input'));
  assert.ok(!outcome.added.includes('button') && !outcome.added.includes('input'), outcome.added.join(','));
});

test('hostile texts stay text through button, dialogs and drawers', async () => {
  const page = await openPage();
  const buyer = '<button data-action="remove-account">老王</button><img src=x onerror=alert(1)>';
  const got = await page.evaluate(async (name) => {
    const { ui, h } = window;
    const clicked = [];
    document.addEventListener('click', (e) => {
      const a = e.target.closest('[data-action]');
      if (a) clicked.push(a.dataset.action);
    });
    ui.mount(document.querySelector('#app'), h.html`<div class="card"><h3>${name}</h3>${ui.button({
      action: `save" onclick="x`,
      label: name,
      className: 'primary" autofocus="',
      attributes: { 'data-id': `7"><b>`, disabled: false, 'aria-pressed': 'true' },
      icon: h.raw('<svg class="icon"></svg>'),
    })}</div>`);
    const dialog = ui.showDialog({ title: name, body: h.html`<p>${name}</p>` });
    await dialog.updateComplete;
    const drawer = ui.showDrawer({ title: name, body: h.html`<p>${name}</p>`, footer: h.html`<span>${name}</span>` });
    await drawer.updateComplete;
    const throwsFor = (fn) => {
      try {
        fn();
        return false;
      } catch (error) {
        return error instanceof TypeError;
      }
    };
    for (const b of document.querySelectorAll('wa-button')) b.click();
    return {
      actions: [...document.querySelectorAll('[data-action]')].map((e) => e.getAttribute('data-action')),
      clicked,
      images: document.querySelectorAll('img').length,
      heading: document.querySelector('#app h3').textContent,
      button: (() => {
        const b = document.querySelector('#app wa-button');
        return { classes: [...b.classList], id: b.getAttribute('data-id'), pressed: b.getAttribute('aria-pressed'), disabled: b.hasAttribute('disabled'), onclick: b.hasAttribute('onclick') };
      })(),
      dialogLabel: dialog.label,
      dialogBody: dialog.querySelector('.modal-body').textContent,
      drawerLabel: drawer.label,
      drawerFooter: drawer.querySelector('.drawer-footer').textContent,
      plainBody: throwsFor(() => ui.showDialog({ title: 't', body: '<p>x</p>' })),
      plainFooter: throwsFor(() => ui.showDialog({ title: 't', body: h.html``, footer: '<b>x</b>' })),
      plainDrawer: throwsFor(() => ui.showDrawer({ title: 't', body: '<p>x</p>' })),
      plainIcon: throwsFor(() => ui.button({ action: 'a', label: 'b', icon: '<svg></svg>' })),
      handlerAttribute: throwsFor(() => ui.button({ action: 'a', label: 'b', attributes: { onclick: 'x' } })),
    };
  }, buyer);
  assert.deepEqual(got.actions, ['save" onclick="x', 'close-modal']);
  assert.deepEqual(got.clicked, ['save" onclick="x', 'close-modal']);
  assert.equal(got.images, 0);
  assert.equal(got.heading, buyer);
  assert.deepEqual(got.button, { classes: ['btn', 'primary"', 'autofocus="'], id: '7"><b>', pressed: 'true', disabled: false, onclick: false });
  assert.equal(got.dialogLabel, buyer);
  assert.equal(got.dialogBody, buyer);
  assert.equal(got.drawerLabel, buyer);
  assert.equal(got.drawerFooter, buyer);
  for (const key of ['plainBody', 'plainFooter', 'plainDrawer', 'plainIcon', 'handlerAttribute']) assert.equal(got[key], true, key);
});

test('no title survives; the shared tooltip shows after 400 ms and hides on leave, scroll, press and Escape', async () => {
  const page = await openPage({ clock: true });
  await page.evaluate(() => {
    window.ui.mount(document.querySelector('#app'), window.h.html`
      <div class="scroller" id="scroller"><p id="tip" title="同步订单">同步</p><p id="plain">无提示</p><div class="tall"></div></div>
      <fieldset disabled><span id="inside" title="不会出现">禁用</span></fieldset>
      <button id="btn" class="btn" title="刷新">刷新</button>`);
    const scroller = document.getElementById('scroller');
    scroller.style.height = '80px';
    scroller.style.overflow = 'auto';
    scroller.querySelector('.tall').style.height = '400px';
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll('[title]').length), 0);
  assert.equal(await page.getAttribute('#tip', 'data-ui-tooltip'), '同步订单');

  const state = () => page.evaluate(() => {
    const t = document.getElementById('shared-ui-tooltip');
    return { open: t.open, text: t.textContent, describes: document.getElementById('tip').getAttribute('aria-describedby') };
  });
  const hideBy = {
    leave: () => page.mouse.move(600, 600),
    scroll: () => page.evaluate(() => {
      document.getElementById('scroller').scrollTop = 40;
    }),
    press: () => page.mouse.down().then(() => page.mouse.up()),
    Escape: () => page.keyboard.press('Escape'),
  };
  for (const [how, hide] of Object.entries(hideBy)) {
    await page.evaluate(() => {
      document.getElementById('scroller').scrollTop = 0;
    });
    await page.mouse.move(600, 600);
    await page.hover('#tip');
    await page.clock.runFor(399);
    assert.equal((await state()).open, false, `${how}: not before 400 ms`);
    await page.clock.runFor(1);
    assert.deepEqual(await state(), { open: true, text: '同步订单', describes: 'shared-ui-tooltip' }, how);
    await hide();
    // A scroll event comes with the page's next rendering update, in real time.
    await new Promise((resolve) => setTimeout(resolve, 150));
    await page.clock.runFor(10);
    const after = await state();
    assert.equal(after.open, false, `${how} hides`);
    assert.equal(after.describes, null, `${how} removes the description`);
  }

  // Moving into a child keeps it; a disabled container shows none.
  await page.hover('#btn');
  await page.clock.runFor(400);
  assert.equal(await page.evaluate(() => document.getElementById('shared-ui-tooltip').textContent), '刷新');
  await page.mouse.move(600, 600);
  await page.hover('#inside', { force: true });
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => document.getElementById('shared-ui-tooltip').open), false);
});

test('dialogs: default footer, focus on the first field, a second replaces the first, close empties', async () => {
  const page = await openPage();
  const got = await page.evaluate(async () => {
    const { ui, h } = window;
    const first = ui.showDialog({ title: '一', body: h.html`<p>一</p>` });
    await first.updateComplete;
    const footer = [...first.querySelectorAll('.modal-footer wa-button')].map((b) => ({
      action: b.getAttribute('data-action'), text: b.textContent, classes: [...b.classList],
    }));
    const second = ui.showDialog({ title: '二', body: h.html`<label class="field">名称<input value="x"></label><textarea></textarea>`, footer: ui.button({ action: 'save', label: '保存' }) });
    await second.updateComplete;
    await new Promise((r) => setTimeout(r, 50));
    const modal = document.querySelector('#modal');
    const result = {
      footer,
      dialogs: modal.querySelectorAll('wa-dialog').length,
      firstConnected: first.isConnected,
      label: modal.querySelector('wa-dialog').label,
      open: second.open,
      focused: document.activeElement && document.activeElement.localName,
      classes: [...second.classList],
      wrappers: [second.querySelector(':scope > .modal-body') !== null, second.querySelector(':scope > .modal-footer').slot],
    };
    second.open = false;
    await new Promise((r) => second.addEventListener('wa-after-hide', r, { once: true }));
    result.emptiedAfterHide = modal.childElementCount === 0;
    ui.showDialog({ title: '三', body: h.html`` });
    ui.closeDialog();
    result.emptiedAtOnce = modal.childElementCount === 0;
    result.missingOutlet = (() => {
      try {
        ui.showDialog({ title: 'x', body: h.html``, target: null });
        return 'shown';
      } catch (error) {
        return error.message;
      }
    })();
    return result;
  });
  assert.deepEqual(got.footer, [{ action: 'close-modal', text: '知道了', classes: ['btn', 'primary'] }]);
  assert.equal(got.dialogs, 1);
  assert.equal(got.firstConnected, false);
  assert.equal(got.label, '二');
  assert.equal(got.open, true);
  assert.equal(got.focused, 'wa-input');
  assert.deepEqual(got.classes, ['app-dialog']);
  assert.deepEqual(got.wrappers, [true, 'footer']);
  assert.equal(got.emptiedAfterHide, true);
  assert.equal(got.emptiedAtOnce, true);
  assert.equal(got.missingOutlet, 'Missing UI dialog outlet');
});

test('drawers: created on first use; a second while open changes it in place', async () => {
  const page = await openPage();
  const got = await page.evaluate(async () => {
    const { ui, h } = window;
    const hadOutlet = Boolean(document.querySelector('#drawer'));
    const first = ui.showDrawer({ title: '设备', body: h.html`<p>一</p>` });
    await first.updateComplete;
    let hidden = 0;
    first.addEventListener('wa-hide', () => { hidden += 1; });
    const second = ui.showDrawer({ title: '设备详情', body: h.html`<input placeholder="序列号">`, footer: ui.button({ action: 'save', label: '保存' }) });
    await second.updateComplete;
    const result = {
      hadOutlet,
      same: first === second,
      open: second.open,
      hidden,
      label: second.label,
      placement: second.getAttribute('placement'),
      body: second.querySelector('.drawer-body wa-input') !== null,
      footer: second.querySelector('.drawer-footer wa-button').textContent,
      outletParent: document.querySelector('#drawer').parentElement.localName,
    };
    ui.closeDrawer();
    await new Promise((r) => second.addEventListener('wa-after-hide', r, { once: true }));
    result.emptied = document.querySelector('#drawer').childElementCount === 0;
    return result;
  });
  assert.deepEqual(got, {
    hadOutlet: false, same: true, open: true, hidden: 0, label: '设备详情', placement: 'end',
    body: true, footer: '保存', outletParent: 'body', emptied: true,
  });
});

test('toasts: the newer replaces the older and restarts the time; errors are alerts', async () => {
  const page = await openPage({ clock: true });
  const toast = () => page.evaluate(() => {
    const t = document.querySelector('#toast');
    return { text: t.textContent, classes: [...t.classList], role: t.getAttribute('role') };
  });
  await page.evaluate(() => window.ui.notify('已保存 <b>草稿</b>'));
  assert.deepEqual(await toast(), { text: '已保存 <b>草稿</b>', classes: ['visible'], role: 'status' });
  assert.equal(await page.evaluate(() => document.querySelector('#toast b')), null);
  await page.clock.runFor(3000);
  await page.evaluate(() => window.ui.notify('发送失败：网络错误', { error: true }));
  assert.deepEqual(await toast(), { text: '发送失败：网络错误', classes: ['visible', 'error'], role: 'alert' });
  await page.clock.runFor(4999);
  assert.deepEqual((await toast()).classes, ['visible', 'error']);
  await page.clock.runFor(1);
  assert.deepEqual((await toast()).classes, []);
  await page.evaluate(() => window.ui.notify('短', { duration: 100 }));
  await page.clock.runFor(100);
  assert.deepEqual(await toast(), { text: '短', classes: [], role: 'status' });
});

test('icons of the default library come from the bundle: nothing is fetched', async () => {
  const page = await openPage();
  const drawn = await page.evaluate(async () => {
    window.ui.mount(document.querySelector('#app'), window.h.html`<wa-icon name="xmark"></wa-icon><wa-icon name="no-such-icon"></wa-icon><wa-icon name="check" library="system"></wa-icon>`);
    const icons = [...document.querySelectorAll('#app wa-icon')];
    await Promise.all(icons.map((i) => new Promise((resolve) => {
      if (i.shadowRoot && i.shadowRoot.querySelector('svg')) resolve();
      else i.addEventListener('wa-load', resolve, { once: true });
    })));
    return icons.map((i) => i.shadowRoot.querySelector('svg') !== null);
  });
  assert.deepEqual(drawn, [true, true, true]);
});
