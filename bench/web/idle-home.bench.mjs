// Benchmark (not a test): 30 minutes of page time on the idle home page of the demo workspace,
// signed in, with the banner rotation, the update notice's timer and the sign-in status timer
// running and every answer unchanged, beside a bare shell page that runs empty callbacks on the
// same intervals for the same time; both under Playwright's clock, in one Chromium run. Also
// counts the DOM mutations of the idle page (none are expected while nothing changes).
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/idle-home.bench.mjs [rounds]
import { openApp, recordedSnapshot, signedIn } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';

const rounds = Number(process.argv[2] || 5);
const SPAN = 30 * 60 * 1000;
const START = new Date('2026-03-02T10:00:00+08:00');
// The timers of the idle home page: rotation, update notice, sign-in status, banner fetch.
const INTERVALS = [500, 60 * 1000, 60 * 1000, 300 * 1000];

const harness = await startHarness();

async function idleHome(banners) {
  const windows = await harness.newContext();
  await windows.clock.install({ time: START });
  windows.answer('marketing_banner', banners);
  windows.answer('app_update_check', { available: false, version: '0.1.2', currentVersion: '0.1.2', notes: '' });
  windows.answer('app_event', { ok: true });
  windows.answer('login_status', { state: 'idle' });
  const page = await openApp(windows, { status: signedIn(), snapshot: recordedSnapshot(), mode: 'live' });
  await page.clock.pauseAt(START.getTime() + 60 * 1000);
  await page.evaluate(() => {
    window.mutations = 0;
    new MutationObserver((records) => {
      window.mutations += records.length;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  return { windows, page };
}

async function bare() {
  const windows = await harness.newContext();
  await windows.clock.install({ time: START });
  const page = await windows.open('main', { withoutMainModule: true });
  await page.clock.pauseAt(START.getTime() + 60 * 1000);
  await page.evaluate((intervals) => {
    for (const ms of intervals) setInterval(() => {}, ms);
  }, INTERVALS);
  return { windows, page };
}

async function timeRun(page) {
  const start = performance.now();
  await page.clock.runFor(SPAN);
  return performance.now() - start;
}

const one = { banners: [{ id: 'b1', title: '春季活动', href: 'https://example.com/a', version: 1 }], intervalSeconds: 5 };
const two = { banners: [...one.banners, { id: 'b2', title: '夏季活动', href: 'https://example.com/b', version: 1 }], intervalSeconds: 5 };

const times = { home: [], rotating: [], bare: [] };
const mutations = { home: 0, rotating: 0 };
for (let r = 0; r < rounds; r += 1) {
  for (const [name, make] of [['home', () => idleHome(one)], ['rotating', () => idleHome(two)], ['bare', bare]]) {
    const { windows, page } = await make();
    times[name].push(await timeRun(page));
    if (name !== 'bare') mutations[name] = await page.evaluate(() => window.mutations);
    await windows.close();
  }
}
await harness.close();

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const home = median(times.home);
const rotating = median(times.rotating);
const base = median(times.bare);
console.log(`idle home, one banner: ${home.toFixed(0)} ms, ${mutations.home} DOM mutations; ` +
  `two banners rotating: ${rotating.toFixed(0)} ms, ${mutations.rotating} mutations; ` +
  `bare page: ${base.toFixed(0)} ms; ratios ${(home / base).toFixed(2)} / ${(rotating / base).toFixed(2)} ` +
  `(median of ${rounds}, ${SPAN / 60000} minutes of page time)`);
