// Benchmark (not a test): the booking board of the demo-scale workspace (the recorded snapshot),
// drawn by the interface from a click on "设备排期" and redrawn by "›" (rental-next), beside a
// bare page in the same Chromium run that loads the same style sheets and bundle and puts a
// prebuilt copy of the final markup in place with innerHTML. The bare copy loses the layout's
// style properties to the page policy, so it does a little less work than the interface.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/rental-board.bench.mjs [rounds]
import { recordedSnapshot, openApp, signedIn } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';

const rounds = Number(process.argv[2] || 9);
const harness = await startHarness();
const snapshot = recordedSnapshot();
// The day the recorder seeded the demo workspace on.
const SEEDED = new Date('2026-03-02T10:00:00+08:00');

// Milliseconds from running `step` in the page until the frame after `selector` shows.
const timed = (page, step, selector) => page.evaluate(([s, sel]) => new Promise((resolve) => {
  const t0 = performance.now();
  const seen = new MutationObserver(() => {
    if (!document.querySelector(sel)) return;
    seen.disconnect();
    requestAnimationFrame(() => resolve(performance.now() - t0));
  });
  seen.observe(document.querySelector('#app'), { childList: true, subtree: true });
  new Function(s)();
}), [step, selector]);

async function real() {
  const windows = await harness.newContext();
  await windows.clock.install({ time: SEEDED });
  const page = await openApp(windows, { status: signedIn(), snapshot });
  // A sign-in opens the live workspace; the recorded shops are demo shops.
  await page.locator('wa-button[data-mode="demo"]').click();
  await page.waitForSelector('wa-button.nav-item[data-page="rental"]', { state: 'attached' });
  const first = await timed(page, `document.querySelector('wa-button.nav-item[data-page="rental"]').click()`, '.rental-bar');
  const firstMarkup = await page.evaluate(() => document.querySelector('#app').innerHTML);
  const range = await page.evaluate(() => document.querySelector('.rental-range').textContent);
  const next = await timed(page, `document.querySelector('wa-button[data-action="rental-next"]').click()`, '.rental-range');
  await page.waitForFunction((r) => document.querySelector('.rental-range').textContent !== r, range);
  const nextMarkup = await page.evaluate(() => document.querySelector('#app').innerHTML);
  windows.check();
  await windows.close();
  return { first, next, firstMarkup, nextMarkup };
}

async function bare(firstMarkup, nextMarkup) {
  const windows = await harness.newContext();
  await windows.clock.install({ time: SEEDED });
  const page = await windows.open('main', { withoutMainModule: true });
  await page.evaluate(() => import('/vendor/components.js'));
  const put = (markup) => page.evaluate((text) => new Promise((resolve) => {
    const t0 = performance.now();
    document.querySelector('#app').innerHTML = text;
    requestAnimationFrame(() => resolve(performance.now() - t0));
  }), markup);
  const first = await put(firstMarkup);
  const next = await put(nextMarkup);
  await windows.close();
  return { first, next };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const got = { first: { real: [], bare: [] }, next: { real: [], bare: [] } };
for (let r = 0; r < rounds; r += 1) {
  const a = await real();
  const b = await bare(a.firstMarkup, a.nextMarkup);
  for (const k of ['first', 'next']) {
    got[k].real.push(a[k]);
    got[k].bare.push(b[k]);
  }
}
const line = (name, { real: a, bare: b }) =>
  `${name}: interface ${median(a).toFixed(1)} ms, bare page ${median(b).toFixed(1)} ms, ratio ${(median(a) / median(b)).toFixed(2)} (median of ${rounds})`;
console.log(`workspace: ${snapshot.rentalDevices.length} devices, ${snapshot.rentals.length} bookings`);
console.log(line('booking board first paint', got.first));
console.log(line('rental-next redraw', got.next));
await harness.close();
