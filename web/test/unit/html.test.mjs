import assert from 'node:assert/strict';
import { test } from 'node:test';

import { escapeHtml, html, isMarkup, raw } from '../../../public/app/html.js';

const hostile = '"><img src=x onerror=alert(1)>&\'';
const hostileEscaped = '&quot;&gt;&lt;img src=x onerror=alert(1)&gt;&amp;&#39;';

test('values in text are escaped; markup of our own passes', () => {
  const cases = [
    ['quotes and tags', html`<p>${hostile}</p>`, `<p>${hostileEscaped}</p>`],
    ['ampersand entity stays text', html`<b>${'&lt;'}</b>`, '<b>&amp;lt;</b>'],
    ['javascript: is just text', html`<i>${'javascript:alert(1)'}</i>`, '<i>javascript:alert(1)</i>'],
    ['null, undefined and false are empty', html`<p>${null}${undefined}${false}</p>`, '<p></p>'],
    ['numbers and zero', html`<p>${0}/${12.5}</p>`, '<p>0/12.5</p>'],
    ['arrays are joined, each item escaped', html`<ul>${['<a>', html`<li>${'<b>'}</li>`]}</ul>`,
      '<ul>&lt;a&gt;<li>&lt;b&gt;</li></ul>'],
    ['nested templates are not escaped twice', html`<div>${html`<span>${'a&b'}</span>`}</div>`,
      '<div><span>a&amp;b</span></div>'],
    ['raw passes unchanged', html`<div>${raw('<svg class="icon"></svg>')}</div>`,
      '<div><svg class="icon"></svg></div>'],
    ['a string that looks like markup is not markup', html`${'<button data-action="remove">x</button>'}`,
      '&lt;button data-action=&quot;remove&quot;&gt;x&lt;/button&gt;'],
    ['text after a closed tag', html`<input value="a">${'<'}`, '<input value="a">&lt;'],
    ['a comparison sign in fixed text is not a tag', html`<p>1 < 2 ${'<x>'}</p>`, '<p>1 < 2 &lt;x&gt;</p>'],
  ];
  for (const [name, got, want] of cases) {
    assert.ok(isMarkup(got), name);
    assert.equal(String(got), want, name);
  }
});

test('values in attributes stay inside their attribute', () => {
  const cases = [
    ['double quoted', html`<div title="${hostile}"></div>`, `<div title="${hostileEscaped}"></div>`],
    ['single quoted', html`<div title='${"a' onclick='x"}'></div>`, "<div title='a&#39; onclick=&#39;x'></div>"],
    ['unquoted gets quotes', html`<div title=${'a b onclick=x'}></div>`, '<div title="a b onclick=x"></div>'],
    ['markup in an attribute is text', html`<div title="${html`<b>`}"></div>`, '<div title="&lt;b&gt;"></div>'],
    ['array in an attribute', html`<div class="${['a', '"b']}"></div>`, '<div class="a&quot;b"></div>'],
    ['null in an attribute', html`<div data-x="${null}"></div>`, '<div data-x=""></div>'],
    ['two values in one attribute', html`<div class="x ${'<y>'} ${'z'}"></div>`, '<div class="x &lt;y&gt; z"></div>'],
    ['value after an attribute with a value', html`<a class="c" href="${'/p?a=1&b=2'}">x</a>`,
      '<a class="c" href="/p?a=1&amp;b=2">x</a>'],
  ];
  for (const [name, got, want] of cases) assert.equal(String(got), want, name);
});

test('addresses that would run code are dropped from URL attributes', () => {
  for (const url of ['javascript:alert(1)', ' JavaScript:alert(1)', 'java\tscript:x', 'vbscript:x', '\u0001javascript:x']) {
    assert.equal(String(html`<a href="${url}">x</a>`), '<a href="">x</a>', JSON.stringify(url));
    assert.equal(String(html`<img src=${url}>`), '<img src="">', JSON.stringify(url));
  }
  // The same text elsewhere is only text, and ordinary addresses pass.
  assert.equal(String(html`<a data-note="${'javascript:x'}" href="${'https://img.alicdn.com/a.png'}">x</a>`),
    '<a data-note="javascript:x" href="https://img.alicdn.com/a.png">x</a>');
});

test('between attributes only bare names or our own markup', () => {
  assert.equal(String(html`<input ${'checked'} type="checkbox">`), '<input checked type="checkbox">');
  assert.equal(String(html`<input ${['checked', 'disabled']}>`), '<input checked disabled>');
  assert.equal(String(html`<input ${false}>`), '<input >');
  assert.equal(String(html`<button ${raw('data-id="7"')}>`), '<button data-id="7">');
  for (const bad of ['onclick=alert(1)', 'onmouseover', 'x="1"', '><script>', 'style=color:red']) {
    assert.throws(() => html`<div ${bad}></div>`, TypeError, bad);
  }
});

test('escapeHtml escapes the five characters; a missing value is empty', () => {
  assert.equal(escapeHtml(`&<>"'`), '&amp;&lt;&gt;&quot;&#39;');
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml(5), '5');
});

test('markup cannot be forged from a plain object', () => {
  assert.equal(isMarkup({ toString: () => '<b>' }), false);
  assert.equal(isMarkup('<b>'), false);
  assert.equal(isMarkup(raw('<b>')), true);
  assert.equal(String(html`${{ toString: () => '<b>' }}`), '&lt;b&gt;');
});
