// Benchmark (not a test): the chat desk of the demo workspace.
// 1. First paint: from the start of navigation until the demo desk is on screen, beside a bare
//    page in the same Chromium run that loads the same style sheets and bundle, gets the same
//    answers through the same scripted bridge and puts a prebuilt copy of the final markup in
//    place with innerHTML.
// 2. A new message below the top: a desk of 500 conversations, all listed, where a conversation
//    below the top gets a new message (its time, text and unread count change, so it moves to the
//    top; every other record stays the same object, as a reload keeps them), redrawn by the desk,
//    against moving one prebuilt row to the top of the list. Both until the row is drawn and laid
//    out.
// 3. The same desk after a whole answer (the first load, a sign-in change, a reload after a
//    failure: every record a new object): with nothing changed, and with such a new message, each
//    redrawn by the desk against the same floor, one prebuilt row moved, measured beside it.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/chat.bench.mjs [rounds]
import { loadavg } from 'node:os';

import { recordedSnapshot } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';
import { answerStartUp, bareFirstPaint as bareFirst } from './bare-page.mjs';

const rounds = Number(process.argv[2] || 9);
const harness = await startHarness();
const snapshot = recordedSnapshot();

const quiet = (windows) => answerStartUp(windows, snapshot);

async function realFirstPaint() {
  const windows = await harness.newContext();
  quiet(windows);
  await windows.context.addInitScript(() => {
    const seen = new MutationObserver(() => {
      const demo = document.querySelector('wa-button[data-mode="demo"]');
      if (demo && !window.__demo) {
        window.__demo = true;
        demo.updateComplete.then(() => demo.click());
      }
      const chat = document.querySelector('wa-button.nav-item[data-page="chat"]');
      if (chat && document.querySelector('#app .demo-banner') && !window.__chat) {
        window.__chat = true;
        chat.updateComplete.then(() => chat.click());
      }
      if (document.querySelector('#inbox .session-row') && !window.__drawn) {
        window.__drawn = -1;
        requestAnimationFrame(() => {
          window.__drawn = performance.now();
        });
      }
    });
    document.addEventListener('DOMContentLoaded', () => seen.observe(document.body, { childList: true, subtree: true }));
  });
  const page = await windows.open('main');
  await page.waitForFunction(() => window.__drawn > 0);
  const took = await page.evaluate(() => window.__drawn);
  const markup = await page.evaluate(() => document.querySelector('#app').innerHTML);
  await windows.close();
  return { took, markup };
}

async function bareFirstPaint(markup) {
  const windows = await harness.newContext();
  quiet(windows);
  return bareFirst(windows, markup, { bodyClass: 'chat-page' });
}

// 500 demo conversations; the desk shows them paged, so the list is opened to all of them.
function bigWorkspace() {
  const sessions = Array.from({ length: 500 }, (_, i) => ({
    id: `c${i}`, accountId: 'D1', buyer: `买家${i}`, buyerId: `b${i}`, lastText: `消息${i}`, time: 1_772_416_800_000 - i * 60_000, unread: 0,
  }));
  return { ...snapshot, accounts: [{ id: 'D1', name: '演示店', mode: 'demo', status: 'demo' }], sessions, messages: [] };
}

async function redraws() {
  const windows = await harness.newContext();
  quiet(windows);
  windows.answer('snapshot', bigWorkspace());
  const page = await windows.open('main');
  await page.waitForSelector('wa-button[data-mode="demo"]');
  await page.locator('wa-button[data-mode="demo"]').click();
  await page.waitForSelector('.demo-banner');
  await page.locator('wa-button.nav-item[data-page="chat"]').click();
  await page.waitForSelector('#inbox .session-row');
  for (let i = 0; i < 9; i += 1) {
    await page.$eval('wa-button[data-action="chat-more-sessions"]', (b) => b.click());
    await page.waitForFunction((n) => document.querySelectorAll('#desk-sessions .session-row').length >= n, Math.min(500, 100 + i * 50));
  }
  const result = await page.evaluate(async (n) => {
    const frame = await import('/app/frame.js');
    const { render } = frame;
    const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const list = document.getElementById('desk-sessions');
    const desk = { kept: [], whole: [], wholeMoved: [] };
    const bare = [];
    let newest = Math.max(...frame.data.sessions.map((s) => s.sortTime || s.time));
    const kinds = ['kept', 'whole', 'wholeMoved'];
    for (let r = 0; r < n; r += 1) {
      const kind = kinds[r % kinds.length];
      // The conversation tenth from the top.
      const key = list.children[10].getAttribute('data-session');
      newest += 60_000;
      const sessions = kind === 'whole' ? frame.data.sessions : frame.data.sessions.map((s) => (`${s.id}|${s.accountId}` === key
        ? { ...s, unread: (s.unread || 0) + 1, lastText: `新消息 ${r}`, time: newest, sortTime: newest } : s));
      const next = { ...frame.data, sessions };
      frame.setData(kind === 'kept' ? next : JSON.parse(JSON.stringify(next)));
      const t0 = performance.now();
      render();
      await list.querySelector(`[data-session="${key}"]`).updateComplete;
      void document.body.offsetHeight;
      desk[kind].push(performance.now() - t0);
      await settle();
      // The bare floor: a prebuilt copy of a row below the top moved to the top in its place.
      const row = list.children[10];
      const after = row.nextSibling;
      const prebuilt = row.cloneNode(true);
      const t1 = performance.now();
      list.insertBefore(prebuilt, list.firstElementChild);
      row.remove();
      await prebuilt.updateComplete;
      void document.body.offsetHeight;
      bare.push(performance.now() - t1);
      await settle();
      // The copy goes again, so that the desk's own rows are on screen for the next round.
      prebuilt.remove();
      list.insertBefore(row, after);
      await settle();
    }
    return { desk, bare, rows: list.querySelectorAll('.session-row').length };
  }, rounds * 9);
  await windows.close();
  return result;
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
console.log(`load average at the start: ${load()}`);
const first = { real: [], bare: [] };
for (let r = 0; r < rounds; r += 1) {
  const { took, markup } = await realFirstPaint();
  first.real.push(took);
  first.bare.push(await bareFirstPaint(markup));
}
const a = median(first.real);
const b = median(first.bare);
console.log(`first paint of the demo chat desk: interface ${a.toFixed(1)} ms, bare page ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (median of ${rounds})`);
const redraw = await redraws();
const d = median(redraw.bare);
for (const [kind, what] of [
  ['kept', `a new message below the top of ${redraw.rows} rows`],
  ['whole', `a whole answer with nothing changed, ${redraw.rows} rows`],
  ['wholeMoved', `a whole answer with a new message below the top, ${redraw.rows} rows`],
]) {
  const c = median(redraw.desk[kind]);
  console.log(`${what}: desk ${c.toFixed(2)} ms, moving one prebuilt row ${d.toFixed(2)} ms, ratio ${(c / d).toFixed(2)} (goal 3x; median of ${redraw.desk[kind].length})`);
}
console.log(`load average at the end: ${load()}`);
await harness.close();
