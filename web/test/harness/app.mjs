// Opening the whole interface in a test window: the product sign-in status, the recorded demo
// snapshot and the waits that tell the window has drawn.
import { after, afterEach, before, beforeEach } from 'node:test';

import { startHarness } from './harness.mjs';
import { loadScenario } from './recorded.mjs';

// One browser for the file and a fresh set of windows per test, checked by the trap after each:
// `ctx.harness` and `ctx.windows`. `frozenAnswers`: every answer of every test reaches the page
// frozen (`Windows.frozenAnswers`).
export function pageTests({ frozenAnswers = false } = {}) {
  const ctx = { harness: null, windows: null };
  before(async () => {
    ctx.harness = await startHarness();
  });
  after(async () => ctx.harness.close());
  beforeEach(async () => {
    ctx.windows = await ctx.harness.newContext();
    ctx.windows.frozenAnswers = frozenAnswers;
  });
  afterEach(async () => {
    try {
      ctx.windows.check();
    } finally {
      await ctx.windows.close();
    }
  });
  return ctx;
}

export const settle = (ms = 50) => new Promise((resolve) => setTimeout(resolve, ms));

// The text of the first element that matches, with white space folded.
export const text = (page, selector) => page.$eval(selector, (e) => e.textContent.replace(/\s+/g, ' ').trim());

export const DAY = 24 * 3600 * 1000;

// A status object of a signed-in product user, as the core answers app_auth_status.
export function signedIn(user = {}, { expiresAt = Date.now() + 30 * DAY } = {}) {
  return {
    connected: true,
    session: { expiresAt },
    user: { id: 'user-a', displayName: '栗子店主', onboardingCompleted: true, surveyCompleted: true, ...user },
  };
}

// The demo workspace as the core's `snapshot` answers it (recorded from the real router).
export function recordedSnapshot() {
  const step = loadScenario('home').find((s) => s.label === 'snapshot');
  if (!step || !('answer' in step)) throw new Error(`no recorded snapshot: ${JSON.stringify(step)}`);
  return step.answer;
}

// The core's marketplace login status as the main window reads it at start-up (no login running).
export function recordedLoginStatus() {
  const step = loadScenario('home').find((s) => s.label === 'login-status');
  if (!step || !('answer' in step)) throw new Error(`no recorded login status: ${JSON.stringify(step)}`);
  return step.answer;
}

export const emptySnapshot = () => ({
  accounts: [], sessions: [], messages: [], orders: [], items: [], rules: [], drafts: [], logs: [],
  rentalSettings: [], rentalDevices: [], rentals: [], quickReplies: [], customers: [], chatSettings: [],
  sessionMeta: [], staff: [], customerProfiles: [],
});

// What the main window asks on its own (the update check, the banner strip and its events),
// answered quietly unless the test scripted it: no update, no banner.
export const QUIET_ACTIONS = ['app_update_check', 'marketing_banner', 'app_event'];
const QUIET = {
  app_update_check: { available: false, currentVersion: '0.1.2' },
  marketing_banner: { banners: [] },
  app_event: { ok: true },
};

export function answerQuietly(windows) {
  for (const [action, answer] of Object.entries(QUIET)) {
    if (!windows.answers.has(action)) windows.answer(action, answer);
  }
}

// Opens a window with the interface; `status` and `snapshot` are answers (or answer functions)
// unless the test scripted them already. Waits until the workspace or the sign-in screen shows.
export async function openApp(windows, { label = 'main', context = null, status, snapshot, mode } = {}) {
  if (!windows.answers.has('window_context')) windows.answer('window_context', context);
  answerQuietly(windows);
  if (status !== undefined) windows.answer('app_auth_status', status);
  if (snapshot !== undefined) windows.answer('snapshot', snapshot);
  if (!windows.answers.has('login_status')) windows.answer('login_status', recordedLoginStatus());
  if (mode) {
    await windows.context.addInitScript((m) => {
      if (!sessionStorage.getItem('mode-set')) {
        localStorage.setItem('mode', m);
        sessionStorage.setItem('mode-set', '1');
      }
    }, mode);
  }
  const page = await windows.open(label);
  // A detached window shows only its desk (its sidebar is hidden).
  await page.locator('#app .sidebar, #app .auth-gate .auth-card, #app .fatal, #app #inbox').locator('visible=true').first().waitFor();
  return page;
}

// Run in the page (`addInitScript` or `evaluate`): counts in `window.timerRuns` the timer
// callbacks the page runs from then on, to see what an idle window wakes for.
export function countTimerRuns() {
  window.timerRuns = 0;
  for (const name of ['setTimeout', 'setInterval']) {
    const original = window[name];
    window[name] = (fn, ...rest) => original((...args) => {
      window.timerRuns += 1;
      return fn(...args);
    }, ...rest);
  }
}

// The frame's own modules in the window, for tests that reach into its state.
export async function frameModules(page) {
  await page.evaluate(async () => {
    window.frame = await import('/app/frame.js');
    window.pages = await import('/app/page-table.js');
    window.dispatch = await import('/app/dispatch.js');
    window.h = await import('/app/html.js');
  });
}

// Clicks the kit button or switch that matches `selector`.
export async function click(page, selector) {
  await page.locator(selector).first().click();
}

export const calls = (windows, action) => windows.calls.filter((c) => c.action === action);

// Waits until the toast shows exactly `message`.
export const waitToast = (page, message) =>
  page.waitForFunction((want) => document.querySelector('#toast').textContent === want, message);

// The title of the open dialog, or null.
export const dialogTitle = (page) => page.evaluate(() => {
  const d = document.querySelector('#modal wa-dialog');
  return d ? d.getAttribute('label') : null;
});

// Picks a shop (or "all") in the page heading's shop filter.
export const chooseShop = (page, id) => page.evaluate((v) => {
  const select = document.getElementById('account-filter');
  select.value = v;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}, id);
