// Benchmark (not a test): the home page of the demo workspace, and the sign-in that opens it,
// beside a bare page in the same Chromium run that loads the same style sheets and bundle, gets
// the same answers through the same scripted bridge and puts a prebuilt copy of the final markup
// in place with innerHTML.
//   STALLHAND_ASSET_SERVER=build/tests/web/web_asset_server \
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/home.bench.mjs [rounds]
import { recordedSnapshot, signedIn } from '../../web/test/harness/app.mjs';
import { startHarness } from '../../web/test/harness/harness.mjs';
import { answerStartUp, bareFirstPaint as bareFirst } from './bare-page.mjs';

const rounds = Number(process.argv[2] || 9);
const harness = await startHarness();
const snapshot = recordedSnapshot();

// First paint: from the start of navigation until the demo home is on screen.
async function realFirstPaint() {
  const windows = await harness.newContext();
  answerStartUp(windows, snapshot);
  await windows.context.addInitScript(() => {
    const seen = new MutationObserver(() => {
      const demo = document.querySelector('wa-button[data-mode="demo"]');
      if (demo && !window.__switched) {
        window.__switched = true;
        demo.updateComplete.then(() => demo.click());
      }
      if (document.querySelector('#app .demo-banner') && document.querySelector('#app .shop-row') && !window.__drawn) {
        requestAnimationFrame(() => {
          window.__drawn = performance.now();
        });
      }
    });
    document.addEventListener('DOMContentLoaded', () => seen.observe(document.body, { childList: true, subtree: true }));
  });
  const page = await windows.open('main');
  await page.waitForFunction(() => window.__drawn);
  const took = await page.evaluate(() => window.__drawn);
  const markup = await page.evaluate(() => document.querySelector('#app').innerHTML);
  windows.check();
  await windows.close();
  return { took, markup };
}

async function bareFirstPaint(markup) {
  const windows = await harness.newContext();
  answerStartUp(windows, snapshot);
  return bareFirst(windows, markup);
}

// Sign-in: from the poll answering "connected" until the workspace is on screen.
async function realSignIn() {
  const windows = await harness.newContext();
  answerStartUp(windows, snapshot, { status: { connected: false } });
  windows.answer('app_auth_start', { connected: false, pending: true });
  let answeredAt = 0;
  windows.answer('app_auth_poll', () => {
    answeredAt = Date.now();
    return signedIn();
  });
  const page = await windows.open('main');
  await page.waitForSelector('wa-button[data-action="product-login"]');
  await page.evaluate(() => {
    new MutationObserver(() => {
      if (document.querySelector('#app .sidebar') && !window.__drawn) {
        window.__drawn = -1;
        requestAnimationFrame(() => {
          window.__drawn = Date.now();
        });
      }
    }).observe(document.querySelector('#app'), { childList: true, subtree: true });
  });
  await page.locator('wa-button[data-action="product-login"]').click();
  await windows.emit('product-login-returned', {});
  await page.waitForFunction(() => window.__drawn > 0);
  const drawn = await page.evaluate(() => window.__drawn);
  windows.check();
  await windows.close();
  return drawn - answeredAt;
}

async function bareSignIn(markup) {
  const windows = await harness.newContext();
  windows.answer('snapshot', snapshot);
  let answeredAt = 0;
  windows.answer('app_auth_poll', () => {
    answeredAt = Date.now();
    return signedIn();
  });
  const page = await windows.open('main', { withoutMainModule: true });
  await page.evaluate(() => import('/vendor/components.js'));
  const drawn = await page.evaluate(async (text) => {
    const call = (action, payload = {}) => window.__STALLHAND__.invoke('request', { action, payload });
    const answer = await call('app_auth_poll', { callback: true });
    if (answer.connected) await call('snapshot');
    document.querySelector('#app').innerHTML = text;
    return new Promise((resolve) => requestAnimationFrame(() => resolve(Date.now())));
  }, markup);
  await windows.close();
  return drawn - answeredAt;
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const first = { real: [], bare: [] };
const signIn = { real: [], bare: [] };
let liveMarkup = '';
for (let r = 0; r < rounds; r += 1) {
  const { took, markup } = await realFirstPaint();
  first.real.push(took);
  first.bare.push(await bareFirstPaint(markup));
  signIn.real.push(await realSignIn());
  if (!liveMarkup) {
    // The live workspace the sign-in draws (the recorded shops are demo shops).
    const windows = await harness.newContext();
    answerStartUp(windows, snapshot);
    const page = await windows.open('main');
    await page.waitForSelector('#app .sidebar');
    liveMarkup = await page.evaluate(() => document.querySelector('#app').innerHTML);
    await windows.close();
  }
  signIn.bare.push(await bareSignIn(liveMarkup));
}

const line = (name, { real, bare }) => {
  const a = median(real);
  const b = median(bare);
  return `${name}: interface ${a.toFixed(1)} ms, bare page ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (median of ${rounds})`;
};
console.log(line('first paint of the demo home page', first));
console.log(line('poll connected -> workspace drawn', signIn));
await harness.close();
