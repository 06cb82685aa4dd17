// The banner strip on a home page under a paused clock: fetch and rotation, availability, the
// pause on hover and focus, impressions, demo banners, page visits and hostile banner fields.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, test } from 'node:test';

import { countTimerRuns } from '../harness/app.mjs';
import { installFrameContext, toastsAfter } from '../harness/frame-context.mjs';
import { importModules, startHarness } from '../harness/harness.mjs';
import { loadScenario } from '../harness/recorded.mjs';

const START = new Date('2026-03-01T10:00:00+08:00');
const PAUSED = START.getTime() + 60000;

let harness;
let windows;
let page;
let bannerAnswer;
const steps = () => Object.fromEntries(loadScenario('notices').map((s) => [s.label, s]));

before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());
beforeEach(async () => {
  windows = await harness.newContext();
  bannerAnswer = { banners: [] };
  windows.answer('marketing_banner', () => bannerAnswer);
  windows.answer('app_event', { ok: true });
});
afterEach(async () => {
  try {
    windows.check();
  } finally {
    await windows.close();
  }
});

// A home page that holds only the strip, in `mode`.
async function openHome(mode = 'live') {
  await windows.clock.install({ time: START });
  page = await windows.open('main', { withoutMainModule: true });
  await installFrameContext(page, { mode, pageName: 'home' });
  await importModules(page, './banners/marketing.js');
  await page.clock.pauseAt(PAUSED);
  await page.evaluate(countTimerRuns);
  await page.evaluate(() => {
    const { mount } = window.modules['./vendor/components.js'];
    const { html } = window.modules['./app/html.js'];
    window.marketing = window.modules['./banners/marketing.js'].createMarketingUI(window.ctx);
    window.draw = () => mount(document.querySelector('#app'), html`${window.marketing.home()}`);
    window.handlers.push((name, element) => window.marketing.action(name, element));
    window.draw();
  });
}

const banner = (id, extra = {}) => ({ id, title: `标题 ${id}`, subtitle: `说明 ${id}`, href: `https://example.com/${id}`, version: 1, ...extra });
const fetchBanners = () => page.evaluate(() => window.marketing.init());
const shown = () => page.evaluate(() => {
  const slot = document.querySelector('[data-marketing-slot]');
  return { id: slot.dataset.currentBanner, title: slot.querySelector('.title')?.textContent ?? null };
});
const impressions = () => windows.calls.filter((c) => c.action === 'app_event' && c.payload.name === 'banner_impression')
  .map((c) => c.payload.targetId);

test('the rotation interval follows intervalSeconds, held to 3..30 seconds', async (t) => {
  await openHome();
  const cases = [
    ['1 second rotates every 3', 1, 3000],
    ['100 seconds rotate every 30', 100, 30000],
    ['missing rotates every 5', undefined, 5000],
    ['zero rotates every 5', 0, 5000],
    ['a text is no number: every 5', 'x', 5000],
    ['a numeric text is no number either', '20', 5000],
  ];
  let round = 0;
  for (const [name, intervalSeconds, every] of cases) {
    await t.test(name, async () => {
      round += 1;
      // A new list each round, so the fetch repaints from its first banner.
      bannerAnswer = { banners: [banner(`a${round}`), banner(`b${round}`), banner(`c${round}`)], intervalSeconds };
      await fetchBanners();
      assert.equal((await shown()).id, `a${round}`);
      await page.clock.runFor(every - 500);
      assert.equal((await shown()).id, `a${round}`);
      await page.clock.runFor(1000);
      assert.equal((await shown()).id, `b${round}`);
    });
  }
});

test('an idle strip wakes only to turn: once a turn, never with one banner or on another page', async () => {
  await openHome();
  const runs = () => page.evaluate(() => window.timerRuns);
  bannerAnswer = { banners: [banner('b1'), banner('b2')] };
  await fetchBanners();
  let before = await runs();
  await page.clock.runFor(60000);
  assert.equal((await runs()) - before, 12);
  assert.equal((await shown()).id, 'b1');

  bannerAnswer = { banner: banner('solo') };
  await fetchBanners();
  before = await runs();
  await page.clock.runFor(60000);
  assert.equal((await runs()) - before, 0);

  bannerAnswer = { banners: [banner('b1'), banner('b2')] };
  await fetchBanners();
  await page.evaluate(() => { window.view.page = 'chat'; });
  before = await runs();
  await page.clock.runFor(60000);
  // The turn that was due finds another page and sets nothing more.
  assert.equal((await runs()) - before, 1);
  assert.equal((await shown()).id, 'b1');
});

// The window's focus once the browser has moved it (a loaded machine takes a moment): polled in
// real time, since the page's clock is the test's.
async function focusComes(want) {
  for (let i = 0; i < 100; i += 1) {
    if ((await page.evaluate(() => document.hasFocus())) === want) return want;
    await new Promise((done) => setTimeout(done, 50));
  }
  return !want;
}

test('a window behind another keeps its slide and wakes no timer; active again, it turns after a whole wait', async () => {
  await openHome();
  const runs = () => page.evaluate(() => window.timerRuns);
  bannerAnswer = { banners: [banner('b1'), banner('b2')] };
  await fetchBanners();
  // The window's real focus, not the one the test browser pretends every page has; then another
  // window is brought over it.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
  const other = await page.context().newPage();
  await other.bringToFront();
  assert.equal(await focusComes(false), false);
  assert.equal(await page.evaluate(() => document.visibilityState), 'visible');
  const before = await runs();
  await page.clock.runFor(60000);
  assert.equal((await runs()) - before, 0, 'no timer runs');
  assert.equal((await shown()).id, 'b1');
  // The seller comes back to the window: the slide stays a whole wait, then the strip turns.
  await page.bringToFront();
  assert.equal(await focusComes(true), true);
  await page.clock.runFor(4500);
  assert.equal((await shown()).id, 'b1');
  await page.clock.runFor(1000);
  assert.equal((await shown()).id, 'b2');
  await other.close();
});

test('answers without banners hide the strip; one banner has no pager and stays', async () => {
  await openHome();
  const hidden = () => page.$eval('[data-marketing-slot]', (e) => getComputedStyle(e).display === 'none');
  for (const answer of [{ banner: null }, {}, { banners: null }, { banners: 'x', banner: banner('s') }]) {
    bannerAnswer = answer;
    await fetchBanners();
    assert.equal(await hidden(), true, JSON.stringify(answer));
    assert.equal(await page.$eval('[data-marketing-slot]', (e) => e.childElementCount), 0);
  }
  bannerAnswer = { banner: banner('solo') };
  await fetchBanners();
  assert.equal(await hidden(), false);
  assert.deepEqual(await shown(), { id: 'solo', title: '标题 solo' });
  assert.equal(await page.$$eval('[data-action="marketing-next"]', (l) => l.length), 0);
  await page.clock.runFor(60000);
  assert.equal((await shown()).id, 'solo');
});

test('a selected banner that ends or is disabled gives way to the first available at the next tick', async () => {
  await openHome();
  const now = await page.evaluate(() => Date.now());
  bannerAnswer = {
    banners: [banner('b1'), banner('b2', { endsAt: now + 2000 }), banner('b3'), banner('late', { startsAt: now + 1000 })],
    intervalSeconds: 30,
  };
  await fetchBanners();
  assert.equal(await page.$eval('.banner-pager span', (e) => e.textContent), '1 / 3');
  await page.click('[data-action="marketing-next"]');
  assert.equal((await shown()).id, 'b2');
  await page.clock.runFor(2000);
  // b2 has ended; the late one has started.
  assert.equal((await shown()).id, 'b1');
  assert.equal(await page.$eval('.banner-pager span', (e) => e.textContent), '1 / 3');

  await page.click('[data-action="marketing-prev"]');
  assert.equal((await shown()).id, 'late');
  bannerAnswer = { banners: [banner('b1'), banner('b3'), banner('late', { enabled: false })], intervalSeconds: 30 };
  await fetchBanners();
  assert.equal((await shown()).id, 'b1');
});

test('hover and focus pause the rotation; leaving restarts the wait', async () => {
  await openHome();
  bannerAnswer = { banners: [banner('b1'), banner('b2')], intervalSeconds: 3 };
  await fetchBanners();
  await page.hover('.home-banner .title');
  await page.clock.runFor(10000);
  assert.equal((await shown()).id, 'b1');
  await page.mouse.move(1, 890);
  await page.clock.runFor(2500);
  assert.equal((await shown()).id, 'b1');
  await page.clock.runFor(1000);
  assert.equal((await shown()).id, 'b2');

  await page.focus('[data-action="marketing-open"]');
  await page.clock.runFor(10000);
  assert.equal((await shown()).id, 'b2');
  await page.evaluate(() => document.activeElement.blur());
  await page.clock.runFor(2500);
  assert.equal((await shown()).id, 'b2');
  await page.clock.runFor(1000);
  assert.equal((await shown()).id, 'b1');
});

test('each banner version is one impression; a new version is a new one', async () => {
  await openHome();
  bannerAnswer = { banners: [banner('b1'), banner('b2')], intervalSeconds: 3 };
  await fetchBanners();
  await page.clock.runFor(12000); // b1, b2, b1, b2
  assert.deepEqual(impressions(), ['b1', 'b2']);
  bannerAnswer = { banners: [banner('b1', { version: 2 }), banner('b2')], intervalSeconds: 3 };
  await fetchBanners();
  await page.clock.runFor(6000);
  assert.deepEqual(impressions(), ['b1', 'b2', 'b1']);
  // The fetch repeats by itself every five minutes.
  const fetches = () => windows.calls.filter((c) => c.action === 'marketing_banner').length;
  const before = fetches();
  await page.clock.runFor(300000);
  assert.equal(fetches(), before + 1);
});

test('demo mode shows the built-in banners, reports nothing and opens pages without the core', async () => {
  await openHome('demo');
  bannerAnswer = { banners: [banner('b1')] };
  await fetchBanners();
  assert.deepEqual(await shown(), { id: 'demo-rental', title: '设备排期，一眼掌握' });
  assert.equal(await page.$eval('.home-banner .tag', (e) => e.textContent), '演示轮播');
  assert.ok(await page.$eval('.home-banner', (e) => e.classList.contains('tone-cream')));
  await page.clock.runFor(5000);
  assert.deepEqual(await shown(), { id: 'demo-devices', title: '设备再多，也能井井有条' });
  assert.ok(await page.$eval('.home-banner', (e) => e.classList.contains('tone-mint')));
  await page.click('[data-action="marketing-prev"]');
  assert.equal(await page.$eval('[data-action="marketing-open"]', (e) => e.textContent.trim()), '查看排期');
  await page.click('[data-action="marketing-open"]');
  await page.waitForFunction(() => window.renders === 1);
  assert.equal(await page.evaluate(() => window.view.page), 'rental');
  assert.deepEqual(impressions(), []);
  assert.deepEqual(windows.calls.filter((c) => c.action !== 'marketing_banner'), []);
});

test('opening a live banner asks the core; its failure is an error toast', async () => {
  await openHome();
  const failure = steps()['marketing-open'];
  bannerAnswer = { banners: [banner('b1'), banner('b2', { href: undefined, page: 'rental', buttonText: '去看看' })], intervalSeconds: 30 };
  await fetchBanners();
  assert.equal(await page.$eval('[data-action="marketing-open"]', (e) => e.textContent.trim()), '了解更多');
  windows.answer('marketing_open', { ok: true });
  await page.click('[data-action="marketing-open"]');
  await page.click('[data-action="marketing-next"]');
  windows.fail('marketing_open', failure.error);
  await page.click('[data-action="marketing-open"]');
  assert.deepEqual(await toastsAfter(page, 1), [{ message: failure.error, error: true }]);
  assert.deepEqual(windows.calls.filter((c) => c.action === 'marketing_open').map((c) => c.payload), [{ bannerId: 'b1' }, { bannerId: 'b2' }]);
  // A banner without href or page offers no button.
  bannerAnswer = { banners: [banner('b3', { href: '' })] };
  await fetchBanners();
  assert.equal(await page.$$eval('[data-action="marketing-open"]', (l) => l.length), 0);
});

test('page buttons report visits, except the logs and forum pages', async () => {
  await openHome();
  await page.evaluate(() => {
    const { mount } = window.modules['./vendor/components.js'];
    const { html } = window.modules['./app/html.js'];
    const pages = ['orders', 'logs', 'community', 'devices', 'bogus'];
    mount(document.querySelector('#app'), html`<nav>${pages.map((p) => html`<button data-page="${p}"><span>${p}</span></button>`)}</nav>`);
  });
  for (const p of ['orders', 'logs', 'community', 'devices', 'bogus']) await page.click(`[data-page="${p}"]`);
  await page.waitForFunction(() => true);
  const visits = windows.calls.filter((c) => c.action === 'app_event').map((c) => c.payload);
  assert.deepEqual(visits, [{ name: 'page_orders' }, { name: 'page_devices' }]);
  assert.equal(steps()['page-visit'].answer.ok, true);
});

test('tone and picture are checked before they reach the markup', async () => {
  await openHome();
  const pictures = await page.evaluate(() => {
    const { bannerPicture } = window.modules['./banners/marketing.js'];
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    const cases = {
      [png]: png,
      'data:image/webp;base64,UklGRg==': 'data:image/webp;base64,UklGRg==',
      'data:image/svg+xml;base64,PHN2Zz4=': '',
      'data:image/png,<svg onload=alert(1)>': '',
      'data:text/html;base64,PGI+': '',
      'https://img.alicdn.com/a.png': 'https://img.alicdn.com/a.png',
      'https://taobaocdn.com/b.jpg': 'https://taobaocdn.com/b.jpg',
      'http://img.alicdn.com/a.png': '',
      'https://alicdn.com.evil.example/a.png': '',
      'https://user:pw@img.alicdn.com/a.png': '',
      'https://img.alicdn.com:8443/a.png': '',
      'javascript:alert(1)': '',
      '/brand/tavrin-icon.png': '',
    };
    return Object.entries(cases).map(([input, want]) => [input, bannerPicture(input), want]);
  });
  for (const [input, got, want] of pictures) assert.equal(got, want, input);

  const tones = [['mint', 'tone-mint'], ['lilac', 'tone-lilac'], ['cream', 'tone-cream'], ['red', 'tone-cream'],
    ['mint x" onmouseover="alert(1)', 'tone-cream'], [undefined, 'tone-cream'], [7, 'tone-cream']];
  for (const [tone, cls] of tones) {
    bannerAnswer = { banner: banner(`t${cls}${String(tone).length}`, { tone, imageData: 'https://evil.example/x.png' }) };
    await fetchBanners();
    const got = await page.$eval('.home-banner', (e) => ({ classes: [...e.classList], attrs: e.getAttributeNames() }));
    assert.deepEqual(got.classes, ['home-banner', cls], String(tone));
    assert.ok(!got.attrs.includes('onmouseover'));
    assert.equal(await page.$$eval('.home-banner img', (l) => l.length), 0);
  }
  bannerAnswer = { banner: banner('pic', { imageData: 'https://img.alicdn.com/p.png' }) };
  await fetchBanners();
  await page.waitForFunction(() => document.querySelector('.home-banner img').naturalWidth === 8);
  assert.equal(await page.$eval('.home-banner img', (e) => e.alt), '活动配图');
});

test('hostile banner texts stay text', async () => {
  await openHome();
  const evil = '<img src=x onerror="window.pwned=1">&"\'';
  bannerAnswer = {
    banners: [{ id: `e"><b>1`, title: evil, subtitle: evil, buttonText: evil, href: 'https://example.com', version: evil },
      { id: 'x', title: 'x', page: 'rental' }],
  };
  await fetchBanners();
  await page.clock.runFor(1000);
  const got = await page.evaluate(() => {
    const slot = document.querySelector('[data-marketing-slot]');
    return {
      title: slot.querySelector('.title').textContent,
      subtitle: slot.querySelector('.text').textContent,
      button: slot.querySelector('[data-action="marketing-open"]').textContent.trim(),
      bannerId: slot.querySelector('[data-action="marketing-open"]').getAttribute('data-banner-id'),
      current: slot.dataset.currentBanner,
      pictures: slot.querySelectorAll('img').length,
      bold: slot.querySelectorAll('b').length,
      pwned: window.pwned,
    };
  });
  assert.deepEqual(got, { title: evil, subtitle: evil, button: evil, bannerId: 'e"><b>1', current: 'e"><b>1', pictures: 0, bold: 0, pwned: undefined });
  windows.answer('marketing_open', { ok: true });
  await page.click('[data-action="marketing-open"]');
  await page.waitForFunction(() => !window.ctx.isBusy());
  assert.deepEqual(windows.calls.filter((c) => c.action === 'marketing_open').map((c) => c.payload), [{ bannerId: 'e"><b>1' }]);
  assert.deepEqual(impressions(), ['e"><b>1']);
});
