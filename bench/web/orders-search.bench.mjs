// Benchmark (not a test): one character typed into the orders search of the demo workspace (every
// demo order in view), until the page view is redrawn and painted, beside a baseline in the same
// window that filters and sorts the same array and puts a prebuilt 50-row table in place with
// innerHTML.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/orders-search.bench.mjs [rounds]
import { openApp, recordedSnapshot, signedIn } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';

const rounds = Number(process.argv[2] || 15);
const CHARACTERS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

const harness = await startHarness();
const windows = await harness.newContext();
const page = await openApp(windows, { status: signedIn(), snapshot: recordedSnapshot() });
// A sign-in opens the live workspace; the demo shops hold the orders.
await page.locator('wa-button[data-mode="demo"]').evaluate((e) => e.click());
await page.locator('wa-button.nav-item[data-page="orders"]').evaluate((e) => e.click());
await page.waitForSelector('.order-table');
const inView = await page.evaluate(async () => {
  const { list } = await import('/app/frame.js');
  return list('orders').length;
});

// Types one character into the real search field: from the input event to the next frame.
const real = (character) => page.evaluate(async (c) => {
  const cleared = document.getElementById('search');
  cleared.value = '';
  cleared.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // The view (and the field with it) was drawn again: type into the new field.
  const field = document.getElementById('search');
  const start = performance.now();
  field.value = c;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((resolve) => requestAnimationFrame(resolve));
  return performance.now() - start;
}, character);

// The same work done by hand: filter the same records on the same fields, sort them, and put a
// 50-row table that was built beforehand in place.
const baseline = (character) => page.evaluate(async (c) => {
  const { list } = await import('/app/frame.js');
  const view = document.getElementById('view');
  const rows = list('orders');
  if (!window.__benchTable) {
    const row = (o) => `<tr><td>${o.id}</td><td>${o.buyer || ''}</td><td>${o.amountFen}</td><td>${o.status}</td></tr>`;
    window.__benchTable = `<table class="order-table"><tbody>${rows.slice(0, 50).map(row).join('')}</tbody></table>`;
  }
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const start = performance.now();
  const needle = c.toLowerCase();
  const found = rows.filter((r) => ['title', 'buyer', 'name', 'id', 'lastText'].some((key) =>
    typeof r[key] === 'string' && r[key].toLowerCase().includes(needle)));
  found.sort((a, b) => (b.updatedAt || 0) - (a.updatedAt || 0));
  view.innerHTML = window.__benchTable;
  await new Promise((resolve) => requestAnimationFrame(resolve));
  return performance.now() - start;
}, character);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const realTimes = [];
const baseTimes = [];
for (let i = 0; i < rounds; i += 1) {
  const c = CHARACTERS[i % CHARACTERS.length];
  realTimes.push(await real(c));
  baseTimes.push(await baseline(c));
  // The baseline replaced the view; draw the page again for the next round.
  await page.evaluate(async () => (await import('/app/frame.js')).render());
}
windows.check();
await windows.close();
await harness.close();
const r = median(realTimes);
const b = median(baseTimes);
console.log(`orders in view: ${inView}`);
console.log(`search keystroke to painted view: ${r.toFixed(1)} ms (median of ${rounds})`);
console.log(`baseline filter, sort and innerHTML: ${b.toFixed(1)} ms`);
console.log(`ratio: ${(r / b).toFixed(2)}x (goal 2x)`);
