// The update notice's rules with its clock, storage, permission and core injected.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { isMarkup } from '../../../public/app/html.js';
import { UPDATE_PERIOD_MS, createUpdateNotice } from '../../../public/updates/update-notice.js';

const MINUTE = 60 * 1000;
const T0 = 1_772_416_800_000;

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    items,
  };
}

// A notice over fakes. `answers` is a list of what successive checks answer (an Error-free text
// thrown as the core's failure when it is {error}); the last one repeats.
function setUp(t, { answers, storage = memoryStorage(), allowed = true } = {}) {
  t.mock.timers.enable({ apis: ['setInterval'] });
  const world = {
    time: T0,
    allowed,
    calls: [],
    dialogs: [],
    toasts: [],
    closed: 0,
    storage,
    held: null,
  };
  let next = 0;
  const api = async (action, payload) => {
    world.calls.push({ action, payload });
    if (action === 'app_update_open') {
      if (world.openFails) throw '无法打开下载页面';
      return { ok: true };
    }
    if (world.held) await world.held;
    const answer = answers[Math.min(next, answers.length - 1)];
    next += 1;
    if (answer.error) throw answer.error;
    return answer;
  };
  const notice = createUpdateNotice({
    api,
    button: (action, label, icon, attributes, cls) => ({ action, label, cls, toString: () => `[${action}:${label}]` }),
    modal: (title, body, buttons) => world.dialogs.push({ title, body: String(body), buttons: String(buttons), markup: isMarkup(body) }),
    closeModal: () => {
      world.closed += 1;
    },
    toast: (message, error = false) => world.toasts.push({ message, error }),
    canNotify: () => world.allowed,
    storage,
    now: () => world.time,
  });
  // Moves the clock and the minute timer together, then lets the checks settle.
  world.pass = async (ms) => {
    for (let left = ms; left > 0; left -= MINUTE) {
      world.time += MINUTE;
      t.mock.timers.tick(MINUTE);
      await settle();
    }
  };
  world.checks = () => world.calls.filter((c) => c.action === 'app_update_check').length;
  return { notice, world };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const newer = (version, notes = '修复若干问题') => ({ available: true, version, currentVersion: '0.1.2', notes });
const upToDate = { available: false, version: '0.1.2', currentVersion: '0.1.2', notes: '' };

test('a snooze holds only its own version, and only while it is valid', async (t) => {
  const future = T0 + 60 * MINUTE;
  const cases = [
    ['no snooze', undefined, true],
    ['snooze of this version', JSON.stringify({ version: '0.1.4', until: future }), false],
    ['snooze of 0.1.3 does not hold 0.1.4', JSON.stringify({ version: '0.1.3', until: future }), true],
    ['expired snooze', JSON.stringify({ version: '0.1.4', until: T0 }), true],
    ['corrupt entry', '{"version":', true],
    ['null entry', 'null', true],
    ['until as text', JSON.stringify({ version: '0.1.4', until: String(future) }), true],
  ];
  for (const [name, stored, shown] of cases) {
    await t.test(name, async (t) => {
      const storage = memoryStorage(stored === undefined ? {} : { 'update-notice-snooze': stored });
      const { notice, world } = setUp(t, { answers: [newer('0.1.4')], storage });
      await notice.check();
      assert.equal(world.dialogs.length, shown ? 1 : 0);
      if (shown) {
        // Showing puts the version off for six hours.
        assert.deepEqual(JSON.parse(storage.items.get('update-notice-snooze')), { version: '0.1.4', until: T0 + UPDATE_PERIOD_MS });
      }
    });
  }
});

test('the notice waits for permission and the next tick shows it once', async (t) => {
  const { notice, world } = setUp(t, { answers: [newer('0.1.4')], allowed: false });
  notice.start();
  await settle();
  assert.equal(world.checks(), 1);
  assert.equal(world.dialogs.length, 0);
  await world.pass(3 * MINUTE);
  assert.equal(world.dialogs.length, 0);

  world.allowed = true;
  await world.pass(MINUTE);
  assert.equal(world.dialogs.length, 1);
  assert.equal(world.dialogs[0].title, '发现新版本 0.1.4');
  // Shown once: it is now put off, so the following ticks stay quiet; no new check either.
  await world.pass(30 * MINUTE);
  assert.equal(world.dialogs.length, 1);
  assert.equal(world.checks(), 1);
  // A second start does not start a second timer or check.
  notice.start();
  await settle();
  assert.equal(world.checks(), 1);
});

test('"稍后提醒" quiets automatic notices for six hours; "检查更新" still shows it', async (t) => {
  const { notice, world } = setUp(t, { answers: [newer('0.1.4')] });
  notice.start();
  await settle();
  assert.equal(world.dialogs.length, 1);
  assert.match(world.dialogs[0].buttons, /\[update-later:稍后提醒\]\[update-download:前往下载\]/);

  world.time += 10 * MINUTE;
  assert.equal(await notice.action('update-later'), true);
  assert.equal(world.closed, 1);
  const snooze = JSON.parse(world.storage.items.get('update-notice-snooze'));
  assert.deepEqual(snooze, { version: '0.1.4', until: world.time + UPDATE_PERIOD_MS });

  await world.pass(2 * 60 * MINUTE);
  assert.equal(world.dialogs.length, 1);
  await notice.action('update-check');
  assert.equal(world.dialogs.length, 2);
  assert.equal(world.checks(), 2);
});

test('six hours after the last check the tick checks again; automatic failures are silent', async (t) => {
  const { notice, world } = setUp(t, { answers: [{ error: '暂时无法检查更新，请稍后重试' }, upToDate] });
  notice.start();
  await settle();
  assert.equal(world.checks(), 1);
  assert.deepEqual(world.toasts, []);
  // The failed check counts as the last one.
  await world.pass(UPDATE_PERIOD_MS - MINUTE);
  assert.equal(world.checks(), 1);
  await world.pass(MINUTE);
  assert.equal(world.checks(), 2);
  assert.deepEqual(world.toasts, []);
  assert.equal(world.dialogs.length, 0);
});

test('manual checks: up to date, failure, and a click during an automatic check', async (t) => {
  const { notice, world } = setUp(t, { answers: [upToDate, { error: '更新服务暂不可用，请稍后重试' }, upToDate] });
  await notice.action('update-check');
  assert.deepEqual(world.toasts, [{ message: '当前已是最新版本（0.1.2）', error: false }]);
  await notice.action('update-check');
  assert.deepEqual(world.toasts[1], { message: '更新服务暂不可用，请稍后重试', error: true });

  let release;
  world.held = new Promise((resolve) => {
    release = resolve;
  });
  const automatic = notice.check();
  await settle();
  assert.equal(await notice.action('update-check'), true);
  assert.equal(world.checks(), 3);
  release();
  await automatic;
  assert.equal(world.toasts.length, 2);
});

test('notice texts: empty notes, escaping, download', async (t) => {
  const { notice, world } = setUp(t, { answers: [newer('0.1.4', ''), newer('<b>9</b>', '第一行\n<img src=x onerror=alert(1)>')] });
  await notice.check(true);
  assert.ok(world.dialogs[0].markup);
  assert.match(world.dialogs[0].body, /当前版本 0\.1\.2/);
  assert.match(world.dialogs[0].body, /新版本已发布。/);

  await notice.check(true);
  assert.equal(world.dialogs[1].title, '发现新版本 <b>9</b>'); // the dialog label is an attribute, escaped there
  assert.match(world.dialogs[1].body, /第一行\n&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.doesNotMatch(world.dialogs[1].body, /<img/);

  // A failed download keeps the dialog open and reaches the caller.
  world.openFails = true;
  await assert.rejects(notice.action('update-download'), (e) => e === '无法打开下载页面');
  assert.equal(world.closed, 0);
  world.openFails = false;
  assert.equal(await notice.action('update-download'), true);
  assert.equal(world.closed, 1);
  assert.equal(await notice.action('something-else'), false);
});

test('the entry reads "发现新版本" once a newer version is known', async (t) => {
  const { notice } = setUp(t, { answers: [newer('0.1.4')] });
  assert.equal(String(notice.entry()), '[update-check:检查更新]');
  await notice.check();
  assert.equal(String(notice.entry()), '[update-check:发现新版本]');
});
