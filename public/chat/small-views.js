// Small views the chat desk's regions share: avatars, a shop's status text, count chips.
import { html } from '../app/html.js';
import { IMAGE_DOMAINS } from '../app/view.js';
import { str } from './desk.js';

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
