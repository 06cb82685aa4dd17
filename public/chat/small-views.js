// What the chat desk's regions share: small views (avatars, a shop's status text, count chips,
// the paging footer of the list and of the history), putting a region's markup on screen only
// when it changed, and keyed lists whose elements are kept and moved rather than built again.
import { mount } from '../vendor/components.js';
import { html } from '../app/html.js';
import { btn, IMAGE_DOMAINS } from '../app/view.js';
import { desk, str } from './desk.js';

// ---- small views ------------------------------------------------------------------------------

// A picture from the marketplace's image CDN over https, loaded without a referrer; otherwise
// the first character of the name.
export function avatar(url, name, className = 'avatar') {
  let ok = false;
  if (typeof url === 'string' && url) {
    try {
      const u = new URL(url);
      ok = u.protocol === 'https:' && !u.username && !u.password && !u.port
        && IMAGE_DOMAINS.some((d) => u.hostname === d || u.hostname.endsWith(`.${d}`));
    } catch {
      ok = false;
    }
  }
  if (ok) return html`<span class="${className}"><img src="${url}" alt="" referrerpolicy="no-referrer"></span>`;
  return html`<span class="${className}">${[...str(name)][0] || '鱼'}</span>`;
}

export function shopStatusText(shop) {
  if (shop.mode === 'demo') return '演示账号';
  if (shop.status === 'online') return '在线';
  if (shop.status === 'expired') return '登录过期';
  return '待验证';
}

export function countChip(n, className) {
  return n > 0 ? html`<span class="${className}">${String(n)}</span>` : '';
}

// The footer of a paged list (the conversations, a conversation's history) for its paging state.
export function moreFooter(st, more, action, moreText, doneText) {
  if (st.pending) return html`<div class="list-status">正在加载…</div>`;
  if (st.error) return html`<div class="list-status">${btn(action, '加载失败，点击重试', '', { title: st.error }, 'link-btn')}</div>`;
  if (more) return html`<div class="list-status">${btn(action, moreText, '', {}, 'link-btn')}</div>`;
  return html`<div class="list-status">${doneText}</div>`;
}

// ---- regions on screen ------------------------------------------------------------------------

// Notes the markup a region was drawn with (a full drawing puts it on screen).
export function drawn(id, markup) {
  if (markup === undefined) desk.regions.delete(id);
  else desk.regions.set(id, String(markup));
  return markup;
}

// Replaces a region's content when its markup changed; answers whether it did.
export function swap(id, markup) {
  const el = document.getElementById(id);
  if (!el || markup === undefined) return false;
  const text = String(markup);
  if (desk.regions.get(id) === text) return false;
  mount(el, markup);
  desk.regions.set(id, text);
  return true;
}

// The elements a markup makes, made as the adapter mounts them (kit buttons and fields).
export function elementsOf(markup) {
  const holder = document.createElement('div');
  mount(holder, markup);
  return [...holder.children];
}

// ---- keyed lists ------------------------------------------------------------------------------

// A container of keyed items ({key, markup, text}: each markup one element), such as the list's
// rows or the shop chips. Its state, kept in the desk by the container's id: the items a full
// drawing drew (`drawn`), the elements made so far by key with the markup each was made from
// (`elements`, read off the page at the first patch after a full drawing; those no longer shown
// are kept for when they come back), the keys shown in order (`order`), and the key of each
// element in the container (`keyOf`).
function keyedState(id) {
  let st = desk.keyed.get(id);
  if (!st) desk.keyed.set(id, (st = { drawn: [], elements: null, order: [], keyOf: new WeakMap() }));
  return st;
}

// Notes the items a full drawing puts in the container; answers their markup.
export function keyedDrawn(id, items) {
  const st = keyedState(id);
  st.drawn = items.map(({ key, text }) => ({ key, text }));
  st.elements = null;
  return items.map((item) => item.markup);
}

function elementsOn(container, st) {
  if (!st.elements) {
    const children = [...container.children];
    st.elements = new Map();
    st.order = [];
    st.keyOf = new WeakMap();
    if (children.length === st.drawn.length) {
      st.drawn.forEach((item, i) => {
        st.elements.set(item.key, { el: children[i], text: item.text });
        st.keyOf.set(children[i], item.key);
      });
      st.order = st.drawn.map((item) => item.key);
    }
  }
  return st.elements;
}

// The positions (into `seq`) of a longest increasing run of its values: the elements that stay
// where they are while the others move around them.
function longestRun(seq) {
  const tails = [];
  const before = new Array(seq.length);
  for (let i = 0; i < seq.length; i += 1) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (seq[tails[mid]] < seq[i]) lo = mid + 1;
      else hi = mid;
    }
    before[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  }
  const run = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) run.add(i);
  return run;
}

// Puts the container's items in the order of `items`: every element whose markup did not change
// is kept and moved where it now stands, whatever the order change; the others are built, all in
// one go, and one built where its item's element stood takes its place. Works on the keys,
// touching only the elements that move, come or go. Elements no longer shown are taken off, or
// hidden where they stand when `aside(key)` says so: an element taken off and put back is set up
// again by the kit, which for a long list costs far more than showing it again. `limit` bounds
// the elements kept that are not shown.
export function patchKeyed(id, items, limit = Infinity, { aside = null } = {}) {
  const container = document.getElementById(id);
  if (!container) return;
  const st = keyedState(id);
  const elements = elementsOn(container, st);
  const { order, keyOf } = st;
  if (order.length === items.length && items.every((item, i) => item.key === order[i] && elements.get(item.key).text === item.text)) return;
  const now = new Map(items.map((item, i) => [item.key, i]));
  // The keys of the elements in the container, in their order there, those set aside among them;
  // an element of no key is not the list's and goes.
  const present = [];
  for (const el of [...container.children]) {
    const key = keyOf.get(el);
    if (key !== undefined && elements.get(key)?.el === el) present.push(key);
    else el.remove();
  }
  // The longest run of them in the new order stays where it stands.
  const placed = present.filter((key) => now.has(key));
  const run = longestRun(placed.map((key) => now.get(key)));
  const stay = new Set(placed.filter((key, i) => run.has(i)));
  const build = items.filter((item) => elements.get(item.key)?.text !== item.text);
  if (build.length) {
    const made = elementsOf(html`${build.map((item) => item.markup)}`);
    if (made.length !== build.length) {
      // Markup that is not one element per item: the container is drawn whole.
      mount(container, html`${items.map((item) => item.markup)}`);
      keyedDrawn(id, items);
      return;
    }
    build.forEach((item, i) => {
      const before = elements.get(item.key);
      if (before && before.el.isConnected && before.el.parentNode === container) {
        if (stay.has(item.key)) before.el.replaceWith(made[i]);
        else before.el.remove();
      }
      elements.set(item.key, { el: made[i], text: item.text });
      keyOf.set(made[i], item.key);
    });
  }
  for (const key of present) {
    if (now.has(key)) continue;
    const { el } = elements.get(key);
    if (aside && aside(key)) el.hidden = true;
    else el.remove();
  }
  // The others go in before the next that stays; those that go in one after another, together.
  let next = null;
  let pending = [];
  const putPending = () => {
    if (pending.length === 1) container.insertBefore(pending[0], next);
    else if (pending.length > 1) {
      const group = document.createDocumentFragment();
      group.append(...pending.reverse());
      container.insertBefore(group, next);
    }
    pending = [];
  };
  for (let i = items.length - 1; i >= 0; i -= 1) {
    const { el } = elements.get(items[i].key);
    if (el.hidden) el.hidden = false;
    if (stay.has(items[i].key)) {
      putPending();
      next = el;
    } else {
      pending.push(el);
    }
  }
  putPending();
  st.order = items.map((item) => item.key);
  if (elements.size > limit) {
    for (const [key, entry] of elements) {
      if (now.has(key)) continue;
      if (entry.el.parentNode === container) entry.el.remove();
      elements.delete(key);
    }
  }
}
