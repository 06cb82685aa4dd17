// The chat desk's refresh scheduling: one cycle at a time, and a refresh asked for during a cycle
// kept (the strongest of those asked) and run once right after.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createRefreshScheduler, strongest } from '../../../public/chat/refresh.js';

test('the strongest of two requests', () => {
  const cases = [
    [{ sessions: false }, { sessions: true }, { sessions: true, force: false }],
    [{ sessions: false, force: true }, { sessions: false }, { sessions: false, force: true }],
    [{ sessions: false }, { sessions: false }, { sessions: false, force: false }],
    [{}, { sessions: false, force: true }, { sessions: true, force: true }],
  ];
  for (const [a, b, want] of cases) assert.deepEqual(strongest(strongest(null, a), b), want, JSON.stringify([a, b]));
});

function gatedCycles() {
  const runs = [];
  const gates = [];
  const run = (options) => new Promise((resolve) => {
    runs.push(options);
    gates.push(resolve);
  });
  return { runs, gates, run };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

test('requests during a cycle run once after it, with the strongest options, and share its outcome', async () => {
  const { runs, gates, run } = gatedCycles();
  const scheduler = createRefreshScheduler(run);
  const first = scheduler.request({ sessions: true });
  await tick();
  assert.equal(runs.length, 1);
  const a = scheduler.request({ sessions: false, force: true });
  const b = scheduler.request({ sessions: false });
  const automatic = scheduler.request({ sessions: true }, { automatic: true });
  assert.equal(await automatic, '', 'an automatic request is dropped while a cycle runs');
  gates[0]('');
  assert.equal(await first, '');
  await tick();
  assert.deepEqual(runs, [{ sessions: true, force: false }, { sessions: false, force: true }]);
  gates[1]('AUTH: 聊天登录失效');
  assert.equal(await a, 'AUTH: 聊天登录失效');
  assert.equal(await b, 'AUTH: 聊天登录失效');
  await tick();
  assert.equal(runs.length, 2, 'the owed cycle ran once');
  assert.equal(scheduler.running, false);
});

test('a dropped request never runs', async () => {
  const { runs, gates, run } = gatedCycles();
  const scheduler = createRefreshScheduler(run);
  scheduler.request({});
  await tick();
  const owed = scheduler.request({ force: true });
  scheduler.drop();
  assert.equal(await owed, '');
  gates[0]('');
  await tick();
  await tick();
  assert.equal(runs.length, 1);
});

test('a cycle that throws still lets the owed one run', async () => {
  let calls = 0;
  const scheduler = createRefreshScheduler(async () => {
    calls += 1;
    await tick();
    if (calls === 1) throw new Error('boom');
    return '';
  });
  const first = scheduler.request({});
  const owed = scheduler.request({ sessions: false });
  await assert.rejects(first, /boom/);
  assert.equal(await owed, '');
  assert.equal(calls, 2);
});
