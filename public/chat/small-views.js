// What the chat desk's regions share: small views (avatars, a shop's status text, count chips,
// the paging footer of the list and of the history) and putting a region's markup on screen only
// when it changed.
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

export const unreadOf = (list) => list.reduce((sum, s) => sum + (Number(s.unread) > 0 ? Number(s.unread) : 0), 0);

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
