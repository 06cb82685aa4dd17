// The recorded answers: no provisional answer shadows one the core gives, and a window gets the
// recorded answers through its bridge.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startHarness } from '../harness/harness.mjs';
import { loadScenario, provisionalProblems } from '../harness/recorded.mjs';

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness.close());

test('no provisional answer stands in for an action the core answers', () => {
  assert.deepEqual(provisionalProblems(), []);
});

test('the frame scenario reaches the page as recorded', async () => {
  const steps = Object.fromEntries(loadScenario('frame').map((s) => [s.label, s]));
  // Answered by the core itself today.
  assert.deepEqual(steps['window-context'], { label: 'window-context', action: 'window_context', answer: null, provisional: false });
  assert.equal(steps['return-from-main'].error, '已在主工作台');
  assert.equal(steps['close-main'].error, '请使用主窗口关闭按钮');

  const windows = await harness.newContext();
  try {
    windows.useScenario('frame');
    const page = await windows.open('main', { withoutMainModule: true });
    const got = await page.evaluate(async () => {
      const call = (action) => window.__STALLHAND__.invoke('request', { action, payload: {} }).then(
        (value) => ({ value }), (error) => ({ error }));
      return {
        context: await call('window_context'),
        back: await call('window_return'),
        status: await call('app_auth_status'),
      };
    });
    assert.deepEqual(got.context, { value: null });
    assert.deepEqual(got.back, { error: '已在主工作台' });
    assert.equal(got.status.value.connected, true);
    assert.deepEqual(windows.calls.map((c) => c.action), ['window_context', 'window_return', 'app_auth_status']);
    windows.check();
  } finally {
    await windows.close();
  }
});
