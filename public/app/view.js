// The small drawing helpers every page shares: icons, the brand picture, money and time formats,
// status chips, the empty state, buttons and the demo product drawings. Each returns markup made
// by `html`, so whatever text it is given stays text.
import { button } from '../vendor/components.js';
import { escapeHtml, html, raw } from './html.js';

export const esc = escapeHtml;

// Stroke shapes on a 24 by 24 grid.
const icons = {
  emoji: '<circle cx="12" cy="12" r="9"/><path d="M8.5 14.5c1.8 2 5.2 2 7 0"/><path d="M9 9.5h.01M15 9.5h.01"/>',
  image: '<rect x="3.5" y="4.5" width="17" height="15" rx="2.5"/><circle cx="9" cy="10" r="1.6"/><path d="m4 17 5-4.5 4 3.5 3-2.5 4 3.5"/>',
  capture: '<path d="M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16"/><circle cx="12" cy="12" r="3"/>',
  bell: '<path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 1.5h-15z"/><path d="M10 20.5a2.2 2.2 0 0 0 4 0"/>',
  home: '<path d="M4 11.5 12 5l8 6.5"/><path d="M6 10v9.5h12V10"/><path d="M10 19.5v-5h4v5"/>',
  chat: '<path d="M5 5.5h14a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 1-1.5 1.5h-8l-4.5 3.5V17H5a1.5 1.5 0 0 1-1.5-1.5V7A1.5 1.5 0 0 1 5 5.5z"/>',
  box: '<path d="m12 3.5 8 4v9l-8 4-8-4v-9z"/><path d="m4 7.5 8 4 8-4M12 11.5v9"/>',
  bag: '<path d="M5.5 8h13l-1 12h-11z"/><path d="M9 8V6.5a3 3 0 0 1 6 0V8"/>',
  spark: '<path d="M12 3.5 13.8 10l6.7 2-6.7 2L12 20.5 10.2 14l-6.7-2 6.7-2z"/>',
  store: '<path d="M4.5 9.5 6 4.5h12l1.5 5"/><path d="M4.5 9.5a2.5 2.5 0 0 0 5 0 2.5 2.5 0 0 0 5 0 2.5 2.5 0 0 0 5 0"/><path d="M5.5 12v7.5h13V12"/>',
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  search: '<circle cx="11" cy="11" r="6.5"/><path d="m16 16 4 4"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4.5v4h-4"/>',
  arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  check: '<path d="m5 12.5 4.5 4.5L19 7.5"/>',
  close: '<path d="M6 6l12 12M18 6 6 18"/>',
  send: '<path d="M4 12 20 4l-4 16-4-7z"/><path d="m12 13 8-9"/>',
  link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
  shield: '<path d="M12 3.5 19 6v5.5c0 4.2-3 7.6-7 9-4-1.4-7-4.8-7-9V6z"/><path d="m9 12 2 2 4-4"/>',
  dots: '<circle cx="6" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="18" cy="12" r="1"/>',
};

export function icon(name, className = '') {
  const shape = Object.hasOwn(icons, name) ? icons[name] : icons.box;
  const classes = className ? `icon ${escapeHtml(className)}` : 'icon';
  return raw(
    `<svg class="${classes}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.65" ` +
      `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${shape}</svg>`,
  );
}

export function brandPicture() {
  return html`<img class="brand-fish" src="brand/tavrin-icon.png" alt="" aria-hidden="true">`;
}

const moneyFormat = new Intl.NumberFormat('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function money(fen) {
  if (fen == null) return '金额待确认';
  return `¥${moneyFormat.format(Number(fen) / 100)}`;
}

const clockFormat = new Intl.DateTimeFormat('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
const dayFormat = new Intl.DateTimeFormat('zh-CN', {
  month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false,
});

export function time(ms) {
  if (!ms) return '--';
  return clockFormat.format(new Date(ms));
}

export function date(ms) {
  if (!ms) return '尚未同步';
  const parts = Object.fromEntries(dayFormat.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  return `${parts.month}/${parts.day} ${parts.hour}:${parts.minute}`;
}

const badgeColours = {
  待发货: 'amber', risk: 'amber', unverified: 'amber',
  交易成功: 'green', online: 'green', success: 'green',
  failed: 'red', expired: 'red',
};
const badgeLabels = {
  online: '已验证', unverified: '待验证', risk: '需要验证', expired: '登录过期',
  demo: '演示账号', success: '已完成', failed: '未成功',
};

export function badge(status) {
  const key = status == null ? '' : String(status);
  const colour = Object.hasOwn(badgeColours, key) ? badgeColours[key] : 'gray';
  const label = Object.hasOwn(badgeLabels, key) ? badgeLabels[key] : key;
  return html`<span class="badge ${colour}">${label}</span>`;
}

export function empty(title, description, action = raw('')) {
  return html`<div class="empty">${icon('box')}<h3 class="empty-title">${title}</h3><p class="empty-text">${description}</p>${action}</div>`;
}

export function btn(action, label, iconName = '', attributes = {}, className = '') {
  return button({ action, label, icon: iconName ? icon(iconName) : raw(''), attributes, className });
}

// Flat drawings of the demo products, 180 by 150 units.
const arts = {
  camera: '<rect x="38" y="48" width="104" height="68" rx="10" fill="#d9d3c4"/><rect x="62" y="36" width="34" height="16" rx="4" fill="#c4bca9"/><circle cx="90" cy="82" r="24" fill="#857d6d"/><circle cx="90" cy="82" r="13" fill="#3f3b35"/><circle cx="124" cy="62" r="5" fill="#f3e3a2"/>',
  headphones: '<path d="M48 92V80a42 42 0 0 1 84 0v12" fill="none" stroke="#8d9a92" stroke-width="9"/><rect x="38" y="86" width="24" height="36" rx="9" fill="#a8b6ad"/><rect x="118" y="86" width="24" height="36" rx="9" fill="#a8b6ad"/>',
  keyboard: '<rect x="28" y="52" width="124" height="52" rx="9" fill="#d6d9dc"/><g fill="#f3f4f5"><rect x="38" y="62" width="14" height="11" rx="2"/><rect x="58" y="62" width="14" height="11" rx="2"/><rect x="78" y="62" width="14" height="11" rx="2"/><rect x="98" y="62" width="14" height="11" rx="2"/><rect x="118" y="62" width="24" height="11" rx="2"/><rect x="50" y="82" width="80" height="11" rx="2"/></g>',
  lamp: '<path d="M66 40h48l14 34H52z" fill="#f0d98a"/><rect x="86" y="74" width="8" height="40" fill="#8f8a7b"/><rect x="62" y="112" width="56" height="10" rx="5" fill="#8f8a7b"/>',
  coffee: '<path d="M52 58h64v34a24 24 0 0 1-24 24h-16a24 24 0 0 1-24-24z" fill="#c9b39a"/><path d="M116 66h10a12 12 0 0 1 0 24h-10" fill="none" stroke="#c9b39a" stroke-width="7"/><path d="M72 34c-6 8 6 10 0 18M88 34c-6 8 6 10 0 18" fill="none" stroke="#b4a58f" stroke-width="4" stroke-linecap="round"/>',
  book: '<path d="M40 42h46a8 8 0 0 1 8 8v70a8 8 0 0 0-8-8H40z" fill="#b9c7d6"/><path d="M140 42H98a8 8 0 0 0-8 8v70a8 8 0 0 1 8-8h42z" fill="#d4dde6"/>',
};
const boxArt = '<path d="M90 30 140 54v50l-50 24-50-24V54z" fill="#d8d4c8"/><path d="M40 54l50 24 50-24M90 78v50" fill="none" stroke="#bcb7a8" stroke-width="4"/>';

export function art(kind, className = 'product-art') {
  const shape = typeof kind === 'string' && Object.hasOwn(arts, kind) ? arts[kind] : boxArt;
  return raw(`<svg class="${escapeHtml(className)}" viewBox="0 0 180 150" aria-hidden="true">${shape}</svg>`);
}

// The marketplace's web domain: where the seller copies a shop's cookie header from (the
// accounts page), and where an item's public page is (the chat desk's side panel).
export const MARKETPLACE_WEB_DOMAIN = 'www.goofish.com';

// The marketplace's image CDN domains: a picture is shown from these or their subdomains only.
export const IMAGE_DOMAINS = ['alicdn.com', 'taobaocdn.com'];

// An address a picture may load from, rewritten to https, or '' when it is refused.
export function pictureAddress(text) {
  if (typeof text !== 'string' || !text) return '';
  const candidate = text.startsWith('//') ? `https:${text}` : text;
  let url;
  try {
    url = new URL(candidate);
  } catch {
    return '';
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return '';
  if (url.username || url.password || url.port) return '';
  const host = url.hostname;
  if (!IMAGE_DOMAINS.some((d) => host === d || host.endsWith(`.${d}`))) return '';
  url.protocol = 'https:';
  return url.href;
}

const DEMO_PICTURE = /^data:image\/(?:png|jpeg|gif|webp);base64,/;

// The picture holder of a product: its photo over a fallback, or the fallback alone.
export function productMedia(address, title) {
  if (address) {
    return html`<div class="product-media has-image"><img class="product-photo" src="${address}" alt="${title || '商品图片'}" loading="lazy" decoding="async" referrerpolicy="no-referrer"><div class="product-image-fallback">${icon('bag')}<span>图片加载失败</span></div></div>`;
  }
  return html`<div class="product-media"><div class="product-image-fallback">${icon('bag')}<span>暂无图片</span></div></div>`;
}

export function demoPicture(text) {
  return typeof text === 'string' && DEMO_PICTURE.test(text) ? text : '';
}
