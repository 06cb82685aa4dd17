// Benchmark (not a test): the searches of the orders page and of the booking board at the demo
// workspace's scale beside a small workspace, side by side in one Chromium run.
// - orders: one character typed into the orders search (the recorded demo workspace, 3,605 orders,
//   against the same workspace cut to its 50 newest orders); every text typed matches every
//   order, so both pages draw 50 rows. Beside it, a bare redraw of the same rows: the rows'
//   final markup put in place with innerHTML in the large window.
// - board: a search on the booking board ("搜索") with 1,200 devices against 100 (25 a shop,
//   with their bookings); both queries list more than a page, so both draw 25 rows.
// Each time runs from the event to the frame after the redraw has been painted.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/search-scale.bench.mjs [rounds]
import { openApp, recordedSnapshot, signedIn } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';
import { figure, times } from './figure.mjs';

const rounds = Number(process.argv[2] || 21);
const harness = await startHarness();
const full = recordedSnapshot();
// The board's window around the day the recorder seeded the demo workspace on, so its bookings
// show as bars (the browser keeps its own clock: a fake one would blur the times).
const SEEDED_WINDOW = '2026-02-27';

function smallOrders() {
  const newest = [...full.orders].sort((a, b) => (b.updatedAt || 0) - (a.updatedAt || 0)).slice(0, 50);
  return { ...full, orders: newest };
}

function smallBoard() {
  const kept = new Set();
  const perShop = new Map();
  for (const d of full.rentalDevices) {
    const n = perShop.get(d.accountId) || 0;
    if (n >= 25) continue;
    perShop.set(d.accountId, n + 1);
    kept.add(`${d.accountId}|${d.id}`);
  }
  const rentalDevices = full.rentalDevices.filter((d) => kept.has(`${d.accountId}|${d.id}`));
  const rentals = full.rentals.filter((b) => (b.deviceIds || []).some((id) => kept.has(`${b.accountId}|${id}`)));
  return { ...full, rentalDevices, rentals };
}

async function open(snapshot, pageId) {
  const windows = await harness.newContext();
  const page = await openApp(windows, { status: signedIn(), snapshot });
  // A sign-in opens the live workspace; the recorded shops are demo shops.
  await page.locator('wa-button[data-mode="demo"]').evaluate((e) => e.click());
  await page.locator(`wa-button.nav-item[data-page="${pageId}"]`).evaluate((e) => e.click());
  if (pageId === 'rental') {
    await page.waitForSelector('#rental-calendar-date');
    await page.evaluate((day) => {
      const field = document.getElementById('rental-calendar-date');
      field.value = day;
      field.dispatchEvent(new Event('change', { bubbles: true }));
    }, SEEDED_WINDOW);
  }
  await page.waitForSelector(pageId === 'orders' ? '.order-table' : '.rental-bar');
  return { windows, page };
}

// Runs one step in the page ("type", "bare" or "search", with its text) and answers the
// milliseconds until the frame after it was painted. (The page policy runs no code from text.)
const timed = (page, kind, arg) => page.evaluate(async ([k, a]) => {
  const settled = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  await settled();
  const t0 = performance.now();
  if (k === 'type') {
    const f = document.getElementById('search');
    f.value = a;
    f.dispatchEvent(new Event('input', { bubbles: true }));
  } else if (k === 'bare') {
    document.getElementById('page-rows').innerHTML = window.__rows;
  } else {
    document.getElementById('rental-device-query').value = a;
    document.querySelector('wa-button[data-action="rental-search"]').click();
    while (document.body.classList.contains('busy')) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  await settled();
  return performance.now() - t0;
}, [kind, arg]);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const line = (name, a, b, goal) => {
  figure(name, times(median(a), median(b)), goal);
  return `${name}: ${median(a).toFixed(1)} ms against ${median(b).toFixed(1)} ms, ratio ${(median(a) / median(b)).toFixed(2)} (goal ${goal}; median of ${rounds})`;
};

// ---- orders ----------------------------------------------------------------------------------

const large = await open(full, 'orders');
const small = await open(smallOrders(), 'orders');
const texts = ['de', 'dem'];
const got = { large: [], small: [], bare: [] };
const rowsOf = (page) => page.evaluate(() => document.querySelectorAll('.order-table tbody tr').length);
for (let i = 0; i < rounds; i += 1) {
  const text = texts[i % texts.length];
  got.large.push(await timed(large.page, 'type', text));
  got.small.push(await timed(small.page, 'type', text));
  await large.page.evaluate(() => { window.__rows = document.getElementById('page-rows').innerHTML; });
  got.bare.push(await timed(large.page, 'bare'));
}
const shown = [await rowsOf(large.page), await rowsOf(small.page)];
for (const w of [large, small]) {
  w.windows.check();
  await w.windows.close();
}
console.log(`orders in view: ${full.orders.length} against 50; rows drawn ${shown.join(' and ')}`);
console.log(line('orders search keystroke, 3,605 against 50 orders', got.large, got.small, '1.2x'));
console.log(line('orders search keystroke against a bare redraw of its rows', got.large, got.bare, '2x'));

// ---- board -----------------------------------------------------------------------------------

const boardLarge = await open(full, 'rental');
const boardSmall = await open(smallBoard(), 'rental');
const queries = ['CAMERA-0', 'CAMERA-00'];
const board = { large: [], small: [] };
const boardRows = (page) => page.evaluate(() => document.querySelectorAll('.rental-row .rental-device-name').length);
for (let i = 0; i < rounds; i += 1) {
  const q = queries[i % queries.length];
  board.large.push(await timed(boardLarge.page, 'search', q));
  board.small.push(await timed(boardSmall.page, 'search', q));
}
const boardShown = [await boardRows(boardLarge.page), await boardRows(boardSmall.page)];
const devices = await Promise.all([boardLarge, boardSmall].map((w) => w.page.evaluate(async () => {
  const { list } = await import('/app/frame.js');
  return list('rentalDevices').length;
})));
for (const w of [boardLarge, boardSmall]) {
  w.windows.check();
  await w.windows.close();
}
console.log(`devices in view: ${devices.join(' against ')}; rows drawn ${boardShown.join(' and ')}`);
console.log(line('board search, 1,200 against 100 devices', board.large, board.small, '1.2x'));
await harness.close();
