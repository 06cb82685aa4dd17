// The hostile sweep that every page's tests run: a text that would become an image with a handler,
// a button of a dangerous action and broken attributes if any page put it into markup unescaped,
// planted into every text of a snapshot (and into core error texts), and a check that a page or
// dialog drawn from it shows the text literally and nothing else.
import assert from 'node:assert/strict';

export const HOSTILE = `"><img src=x onerror=window.__pwned=1><button data-action="remove-account">'&`;

// Keys whose value decides which records a window shows; planting into them would only hide
// the records the sweep wants drawn.
const KEEP = new Set(['mode']);

// Every text value of `value` (deep) with the hostile text appended, the same everywhere, so that
// ids and the ids that refer to them still match.
export function hostile(value, key = '') {
  if (typeof value === 'string') return KEEP.has(key) ? value : value + HOSTILE;
  if (Array.isArray(value)) return value.map((item) => hostile(item, key));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, hostile(v, k)]));
  }
  return value;
}

// Checks what `root` (a selector, default the whole document) of `page` shows now: no planted
// image or handler ran, every `data-action` is one of `actions`, and the hostile text stands
// somewhere as text. `windows.check()` afterwards catches policy violations.
export async function assertHostileSafe(page, { root = 'body', actions, shown = true } = {}) {
  const got = await page.evaluate((selector) => {
    const el = document.querySelector(selector);
    const all = [el, ...el.querySelectorAll('*')];
    const text = [];
    const walk = (node) => {
      if (node.nodeType === Node.TEXT_NODE) text.push(node.textContent);
      for (const child of node.childNodes) walk(child);
      if (node.shadowRoot) walk(node.shadowRoot);
    };
    walk(el);
    return {
      planted: [...document.querySelectorAll('img')].filter((img) => img.getAttribute('src') === 'x').length,
      handlers: all.filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
      pwned: Boolean(window.__pwned),
      actions: [...new Set(all.map((e) => e.getAttribute('data-action')).filter((a) => a !== null))],
      labels: all.map((e) => e.getAttribute('label') || '').join('\n'),
      text: text.join('\n') + '\n' + [...document.querySelectorAll('#toast')].map((t) => t.textContent).join('\n'),
    };
  }, root);
  assert.equal(got.planted, 0, 'no planted image');
  assert.equal(got.handlers, 0, 'no handler attribute');
  assert.equal(got.pwned, false, 'no planted code ran');
  if (actions) {
    const unknown = got.actions.filter((a) => !actions.includes(a));
    assert.deepEqual(unknown, [], 'only the actions of this view');
  }
  if (shown) assert.ok(got.text.includes(HOSTILE) || got.labels.includes(HOSTILE), 'the hostile text is shown as text');
}
