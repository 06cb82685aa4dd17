import { answerQuietly, signedIn } from '../../web/test/harness/app.mjs';

// The start-up answers of a main window with `snapshot` as the workspace, for a signed-in user
// unless `status` says otherwise; the notices and the login status have nothing to show.
export function answerStartUp(windows, snapshot, { status = signedIn() } = {}) {
  windows.answer('window_context', null);
  windows.answer('app_auth_status', status);
  windows.answer('snapshot', snapshot);
  for (const action of ['login_status', 'read_local']) windows.answer(action, {});
  answerQuietly(windows);
}

// The floor the page benchmarks measure against: a page that loads the same style sheets and
// component bundle, asks the same start-up questions through the same scripted bridge, then puts
// a prebuilt copy of the final markup in place with innerHTML. Answers the page time (ms since
// navigation) of the first frame after that. `windows` comes with its answers already scripted.
export async function bareFirstPaint(windows, markup, { bodyClass = '' } = {}) {
  await windows.context.addInitScript(({ text, bodyClass: extra }) => {
    document.addEventListener('DOMContentLoaded', async () => {
      const call = (action) => window.__STALLHAND__.invoke('request', { action, payload: {} });
      await import('/vendor/components.js');
      await call('window_context');
      await call('app_auth_status');
      await call('snapshot');
      if (extra) document.body.classList.add(extra);
      document.querySelector('#app').innerHTML = text;
      requestAnimationFrame(() => {
        window.__drawn = performance.now();
      });
    });
  }, { text: markup, bodyClass });
  const page = await windows.open('main', { withoutMainModule: true });
  await page.waitForFunction(() => window.__drawn);
  const took = await page.evaluate(() => window.__drawn);
  await windows.close();
  return took;
}
