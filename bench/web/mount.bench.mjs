// Benchmark (not a test): a dialog of 200 form controls mounted through the adapter's `mount`,
// beside inserting the same already-converted markup with innerHTML, in one Chromium run.
//   STALLHAND_ASSET_SERVER=build/web_asset_server node bench/web/mount.bench.mjs [rounds]
import { importModules, startHarness } from '../../web/test/harness/harness.mjs';

const rounds = Number(process.argv[2] || 15);
const harness = await startHarness();
const windows = await harness.newContext();
const page = await windows.open('main', { withoutMainModule: true });
await importModules(page, './vendor/components.js', './app/html.js');

const result = await page.evaluate(async (count) => {
  const ui = window.modules['./vendor/components.js'];
  const { raw } = window.modules['./app/html.js'];
  const parts = [];
  for (let i = 0; i < 200; i += 1) {
    const kind = i % 5;
    if (kind === 0) parts.push(`<label class="field">名称 ${i}<input name="n${i}" value="值 ${i}"></label>`);
    else if (kind === 1) parts.push(`<label class="field">数量<input type="number" name="q${i}" value="${i}"></label>`);
    else if (kind === 2) parts.push(`<select name="s${i}"><option value="a">甲</option><option value="b" selected>乙</option></select>`);
    else if (kind === 3) parts.push(`<textarea name="t${i}" placeholder="备注">第 ${i} 行</textarea>`);
    else parts.push(`<button class="toggle on" data-action="toggle" data-id="${i}" title="切换"></button>`);
  }
  const source = `<form class="bench">${parts.join('')}</form>`;
  const outlet = document.querySelector('#modal');
  const settle = async () => {
    await Promise.all([...outlet.querySelectorAll('*')].map((e) => e.updateComplete));
  };
  // The converted markup, as mount leaves it.
  ui.mount(outlet, raw(source));
  await settle();
  const converted = outlet.innerHTML;
  const times = { mount: [], innerHTML: [] };
  for (let r = 0; r < count; r += 1) {
    for (const way of r % 2 ? ['innerHTML', 'mount'] : ['mount', 'innerHTML']) {
      outlet.replaceChildren();
      await new Promise((resolve) => setTimeout(resolve, 20));
      const start = performance.now();
      if (way === 'mount') ui.mount(outlet, raw(source));
      else outlet.innerHTML = converted;
      await settle();
      times[way].push(performance.now() - start);
    }
  }
  const median = (list) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return { mount: median(times.mount), innerHTML: median(times.innerHTML) };
}, rounds);

console.log(`mount: ${result.mount.toFixed(1)} ms, innerHTML of converted markup: ${result.innerHTML.toFixed(1)} ms, ` +
  `ratio ${(result.mount / result.innerHTML).toFixed(2)} (median of ${rounds})`);
await windows.close();
await harness.close();
