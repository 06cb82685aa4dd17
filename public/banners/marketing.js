// The banner strip at the top of the home page: the maker's banners (two built-in ones in demo
// mode), rotated every few seconds unless the pointer or the focus rests on the strip or the
// seller is not looking at the window, with impressions and page visits reported as events.
import { html } from '../app/html.js';
import { mount } from '../vendor/components.js';

const FETCH_EVERY_MS = 300 * 1000;
// The longest the strip's timer is set for at once (a later moment is reached by setting it again).
const LONGEST_WAIT_MS = 24 * 60 * 60 * 1000;
const TONES = new Set(['cream', 'mint', 'lilac']);
// Pages whose visits are counted; the logs and forum pages are not.
const COUNTED_PAGES = new Set(['home', 'chat', 'orders', 'items', 'devices', 'rental', 'rules', 'accounts']);
// The marketplace's picture hosts, the only remote pictures the page policy lets in.
const PICTURE_DOMAINS = ['alicdn.com', 'taobaocdn.com'];
const DATA_PICTURE = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/]+={0,2}$/;

export const DEMO_BANNERS = Object.freeze([
  { id: 'demo-rental', title: '设备排期，一眼掌握', subtitle: '设备、租期和关联订单，都在一张排期表里', tone: 'cream', buttonText: '查看排期', page: 'rental' },
  { id: 'demo-devices', title: '设备再多，也能井井有条', subtitle: '分组、标签和编号管理，支持 Excel 批量导入', tone: 'mint', buttonText: '管理设备', page: 'devices' },
]);

// The tone becomes a class name: only the three known tones pass.
export function bannerTone(tone) {
  return TONES.has(tone) ? tone : 'cream';
}

// A banner's picture: an inline picture of a common kind, or an https address on the picture
// hosts; anything else shows no picture.
export function bannerPicture(source) {
  if (typeof source !== 'string' || !source) return '';
  if (DATA_PICTURE.test(source)) return source;
  let url;
  try {
    url = new URL(source);
  } catch {
    return '';
  }
  if (url.protocol !== 'https:' || url.username || url.password || url.port) return '';
  const host = url.hostname;
  return PICTURE_DOMAINS.some((d) => host === d || host.endsWith(`.${d}`)) ? url.href : '';
}

// Seconds between two slides: 5 when missing, zero or not a number, then held to 3..30.
export function rotationMs(intervalSeconds) {
  const seconds = typeof intervalSeconds === 'number' && Number.isFinite(intervalSeconds) && intervalSeconds !== 0
    ? intervalSeconds
    : 5;
  return Math.min(30, Math.max(3, seconds)) * 1000;
}

// Puts the content of `fresh` (converted, not yet in the page) into `target`, changing only what
// differs: a slide of the same shape as the one on screen keeps its elements, and the kit's
// buttons their rendered insides, so a turn costs a few texts and attributes instead of new
// components. A kit element keeps the attributes it set on itself; a node of another kind or a
// different number of children is replaced.
function patch(target, fresh) {
  const now = Array.from(target.childNodes);
  const next = Array.from(fresh.childNodes);
  if (now.length !== next.length) {
    target.replaceChildren(...next);
    return;
  }
  now.forEach((node, i) => {
    const other = next[i];
    if (node.nodeType !== other.nodeType || node.nodeName !== other.nodeName || node.nodeType > Node.TEXT_NODE) {
      node.replaceWith(other);
    } else if (node.nodeType === Node.TEXT_NODE) {
      if (node.nodeValue !== other.nodeValue) node.nodeValue = other.nodeValue;
    } else {
      if (!node.localName.includes('-')) {
        for (const { name } of Array.from(node.attributes)) if (!other.hasAttribute(name)) node.removeAttribute(name);
      }
      for (const { name, value } of Array.from(other.attributes)) {
        if (node.getAttribute(name) !== value) node.setAttribute(name, value);
      }
      patch(node, other);
    }
  });
}

function bannerList(answer) {
  if (answer && answer.banners !== undefined) return Array.isArray(answer.banners) ? answer.banners : [];
  if (answer && answer.banner) return [answer.banner];
  return [];
}

export function createMarketingUI({ api, btn, render, state, connected = () => true }) {
  let banners = [];
  let intervalMs = 5000;
  let selectedId = '';
  let lastTurn = Date.now();
  const seen = new Set();

  const live = () => state().mode === 'live';
  const visible = () => document.visibilityState !== 'hidden';
  // Whether the seller may be looking at the strip: the document is shown and its window is the
  // active one. A window behind another, or hidden, keeps its slide: a turn there is drawn for
  // nobody, and where the view draws without compositing it repaints the whole window.
  const active = () => visible() && document.hasFocus();
  const slotElement = () => document.querySelector('[data-marketing-slot]');

  function available() {
    if (!live()) return DEMO_BANNERS;
    const now = Date.now();
    return banners.filter((b) => b && typeof b === 'object' &&
      b.enabled !== false &&
      !(typeof b.startsAt === 'number' && b.startsAt > now) &&
      !(typeof b.endsAt === 'number' && b.endsAt <= now));
  }

  function currentBanner(list = available()) {
    let banner = list.find((b) => b.id === selectedId);
    if (!banner) {
      banner = list[0];
      selectedId = banner ? String(banner.id ?? '') : '';
    }
    return banner || null;
  }

  function slide() {
    const list = available();
    const banner = currentBanner(list);
    if (!banner) return '';
    const position = list.indexOf(banner) + 1;
    const picture = bannerPicture(banner.imageData);
    const hasTarget = Boolean(banner.href || banner.page);
    const label = typeof banner.buttonText === 'string' && banner.buttonText ? banner.buttonText : '了解更多';
    return html`<section class="home-banner tone-${bannerTone(banner.tone)}" aria-roledescription="轮播" aria-label="首页活动"><div class="banner-copy"><div class="tag">${live() ? '栗舍 · 最新活动' : '演示轮播'}</div><h2 class="title">${banner.title}</h2>${banner.subtitle ? html`<div class="text">${banner.subtitle}</div>` : ''}</div>${picture ? html`<img src="${picture}" alt="活动配图">` : ''}<div class="banner-actions">${hasTarget ? btn('marketing-open', label, 'arrow', { 'data-banner-id': banner.id }, 'primary') : ''}${list.length > 1 ? html`<div class="banner-pager">${btn('marketing-prev', '‹', '', { 'aria-label': '上一张 Banner' })}<span aria-hidden="true">${position} / ${list.length}</span>${btn('marketing-next', '›', '', { 'aria-label': '下一张 Banner' })}</div>` : ''}</div></section>`;
  }

  function reportImpression() {
    const banner = currentBanner();
    if (!banner || !visible() || !live()) return;
    const key = `${banner.id}:${banner.version}`;
    if (seen.has(key)) return;
    seen.add(key);
    api('app_event', { name: 'banner_impression', targetId: banner.id }).catch(() => {});
  }

  function paint() {
    const slot = slotElement();
    if (!slot) return;
    // Built off the page (nothing in it is upgraded or drawn), then patched in.
    const fresh = document.createElement('div');
    mount(fresh, html`${slide()}`);
    patch(slot, fresh);
    slot.dataset.currentBanner = selectedId;
    reportImpression();
    lastTurn = Date.now();
    rearm();
  }

  function turn(step) {
    const list = available();
    if (list.length < 2) return;
    const at = Math.max(0, list.indexOf(currentBanner(list)));
    selectedId = String(list[(at + step + list.length) % list.length].id ?? '');
    paint();
  }

  // The strip wakes only when it may have something to do: when the next turn is due, or when a
  // banner of the held list starts or ends; an idle home page costs no timer in between.
  let wake = null;

  function wakeIn(delay) {
    clearTimeout(wake);
    wake = setTimeout(tick, Math.min(Math.max(0, delay), LONGEST_WAIT_MS));
  }

  // The first start or end of a held banner after `now` (live mode; the demo banners have none).
  function nextChange(now) {
    if (!live()) return Infinity;
    let next = Infinity;
    for (const b of banners) {
      if (!b || typeof b !== 'object') continue;
      for (const at of [b.startsAt, b.endsAt]) if (typeof at === 'number' && at > now && at < next) next = at;
    }
    return next;
  }

  function rearm() {
    if (!active()) {
      // The window coming back wakes the strip.
      sleep();
      return;
    }
    const now = Date.now();
    let at = nextChange(now);
    if (available().length > 1) at = Math.min(at, lastTurn + intervalMs);
    clearTimeout(wake);
    wake = null;
    if (at !== Infinity) wakeIn(at - now);
  }

  function sleep() {
    clearTimeout(wake);
    wake = null;
  }

  const held = (slot) => slot.matches(':hover') || slot.contains(document.activeElement);

  function tick() {
    wake = null;
    const slot = slotElement();
    if (state().page !== 'home' || !active() || !slot) {
      // Drawing home, and the window shown or made active again, wake the strip.
      lastTurn = Date.now();
      return;
    }
    const banner = currentBanner();
    if (slot.dataset.currentBanner !== selectedId) {
      paint();
      return;
    }
    reportImpression();
    if (!banner || held(slot)) {
      // While the pointer or the focus rests on the strip, the wait starts again.
      lastTurn = Date.now();
    } else if (Date.now() - lastTurn >= intervalMs) {
      turn(1);
      return;
    }
    rearm();
  }

  // The pointer or the focus leaving the strip restarts the wait from that moment.
  function left(event) {
    const slot = slotElement();
    if (!slot || !(event.target instanceof Node) || !slot.contains(event.target)) return;
    if (event.relatedTarget instanceof Node && slot.contains(event.relatedTarget)) return;
    lastTurn = Date.now();
    if (state().page === 'home') rearm();
  }

  async function init() {
    if (!connected()) return;
    try {
      const answer = await api('marketing_banner', {});
      const list = bannerList(answer);
      const changed = JSON.stringify(list) !== JSON.stringify(banners);
      banners = list;
      intervalMs = rotationMs(answer && answer.intervalSeconds);
      if (changed && state().page === 'home') {
        if (slotElement()) paint();
        else render();
      } else if (state().page === 'home') {
        rearm();
      }
    } catch {
      // The strip keeps what it showed.
    }
  }

  setInterval(init, FETCH_EVERY_MS);
  document.addEventListener('mouseout', left);
  document.addEventListener('focusout', left);
  // Back in view, the slide on screen stays a whole wait before the strip turns.
  const cameBack = () => {
    if (!active()) return;
    lastTurn = Date.now();
    wakeIn(0);
  };
  document.addEventListener('visibilitychange', () => (visible() ? cameBack() : sleep()));
  window.addEventListener('focus', (event) => {
    if (event.target === window) cameBack();
  });
  window.addEventListener('blur', (event) => {
    if (event.target === window) sleep();
  });
  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('[data-page]') : null;
    const page = target && target.getAttribute('data-page');
    if (COUNTED_PAGES.has(page)) api('app_event', { name: `page_${page}` }).catch(() => {});
  });

  return {
    init,
    home() {
      lastTurn = Date.now();
      // Once the slot is on the page: paint it if it shows another banner, report, wait.
      wakeIn(0);
      const markup = slide();
      return html`<div class="home-banner-slot" data-marketing-slot data-current-banner="${selectedId}">${markup}</div>`;
    },
    async action(name, element) {
      if (name === 'marketing-prev' || name === 'marketing-next') {
        turn(name === 'marketing-prev' ? -1 : 1);
        return true;
      }
      if (name !== 'marketing-open') return false;
      const id = element && element.getAttribute('data-banner-id');
      const banner = available().find((b) => String(b.id) === id);
      if (!banner) return true;
      if (!live() && banner.page) {
        state().page = banner.page;
        render();
        return true;
      }
      await api('marketing_open', { bannerId: banner.id });
      return true;
    },
  };
}
