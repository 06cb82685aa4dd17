// The page router: the page table, the whole window of a signed-in user (sidebar, top bar, page
// heading, demo banner, login-progress region, the page's view, footer) and the home page.
import { mount } from '../vendor/components.js';
import { html, raw } from './html.js';
import {
  account, connected, features, isDetached, isMainWindow, isSingleChat, kindIn, list,
  productVisual, state, toast, visibleAccounts,
} from './frame.js';
import { badge, brandPicture, btn, date, empty, icon, money } from './view.js';
import { SHOW_COMMUNITY } from './community-switch.js';
import { countsOf, totalOf } from './derived.js';
import { composingIn, forgetAllTyped, keepTyping, whenComposed } from './typing.js';
import { unreadOf, unreadRowsOf } from '../chat/read-marks.js';

// In navigation order. `view` draws the page; a page whose module has not landed has none and
// is left out of the navigation (definePage gives it one).
export const pages = [
  { id: 'home', label: '工作台', subtitle: '一切井井有条，生意慢慢变好。', icon: 'home', view: () => home() },
  { id: 'chat', label: '消息中心', subtitle: '把每一份咨询，变成一次好好沟通。', icon: 'chat', view: null },
  { id: 'devices', label: '设备管理', subtitle: '管理实物设备、编号、分组与标签。', icon: 'box', view: null },
  { id: 'rental', label: '设备排期', subtitle: '让每一台设备的去向和档期清清楚楚。', icon: 'clock', view: null },
  { id: 'community', label: 'veve', subtitle: '经营里的经验与疑问，在这里慢慢聊。', icon: 'chat', view: null },
  { id: 'orders', label: '订单管理', subtitle: '跟进每一笔交易，照顾每一次期待。', icon: 'box', view: null },
  { id: 'items', label: '商品管理', subtitle: '让闲置好物，被更多人看见。', icon: 'bag', view: null },
  { id: 'rules', label: '回复规则', subtitle: '把常见问题交给规则，把决定留给自己。', icon: 'spark', view: null },
  { id: 'accounts', label: '账号管理', subtitle: '多个小店，在这里一起照看。', icon: 'store', view: null },
  { id: 'logs', label: '操作记录', subtitle: '每一次同步和操作，都有迹可循。', icon: 'clock', view: null },
];

// Gives a page of the table its view; the page modules call this when they are made. `rows`,
// when given, draws the part of the view that follows the page search (the element `page-rows`
// of the view), which a typed search character redraws alone.
export function definePage(id, view, rows = null) {
  const page = pages.find((p) => p.id === id);
  if (!page) throw new Error(`no page ${id}`);
  page.view = view;
  page.rows = rows;
}

// Drawn by other pages into the frame: the login banner of the accounts page.
export const slots = {
  loginBanner: () => raw(''),
};

function rentalOn() {
  const rental = features.rental;
  return Boolean(rental) && visibleAccounts().some((a) => rental.enabled(a.id));
}

function offered(page) {
  if (!page.view) return false;
  if (page.id === 'community') return SHOW_COMMUNITY;
  if (page.id === 'devices' || page.id === 'rental') return rentalOn();
  return true;
}

export function offeredPages() {
  return pages.filter(offered);
}

// The page actually drawn for the requested one.
function settle(id) {
  let target = id;
  if (target === 'community' && !SHOW_COMMUNITY) target = 'home';
  if ((target === 'rental' || target === 'devices') && !rentalOn()) target = 'accounts';
  const page = pages.find((p) => p.id === target);
  return page && offered(page) ? target : 'home';
}

// Mode and shop scope of the last full drawing of the chat page, or empty.
let chatMemory = '';

export function forgetChatDrawing() {
  chatMemory = '';
}

// ---- small shared views --------------------------------------------------------------------

export function storeTag(id) {
  const shop = account(id);
  return html`<span class="shop-tag">${icon('store')}${shop ? shop.name : '未知账号'}</span>`;
}

export function search(placeholder) {
  return html`<label class="search">${icon('search')}<input id="search" value="${state.search}" placeholder="${placeholder}" aria-label="${placeholder}"></label>`;
}

// The order table; the home page shows its compact form.
export function orderTable(rows, compact = false) {
  const rentalButton = (o) => (features.rental ? features.rental.orderButton(o) : raw(''));
  return html`<table class="order-table${compact ? ' compact' : ''}"><thead><tr><th>商品 / 订单</th><th>买家</th><th>金额</th><th>状态</th>${compact ? '' : html`<th>店铺 / 更新时间</th><th>操作</th>`}</tr></thead><tbody>${rows.map((o) => html`<tr><td><div class="product-cell">${productVisual(o)}<div><div class="title">${o.title || '订单商品'}</div><small>${o.id}</small></div></div></td><td>${o.buyer || '待确认'}</td><td class="money">${money(o.amountFen)}</td><td>${badge(o.status)}</td>${compact ? '' : html`<td>${storeTag(o.accountId)}<small>${date(o.updatedAt)}</small></td><td>${btn('order-detail', '查看详情', '', { 'data-account': o.accountId, 'data-id': o.id }, 'small')}${rentalButton(o)}</td>`}</tr>`)}</tbody></table>`;
}

// ---- home page -----------------------------------------------------------------------------

const SHOP_COLOURS = new Set(['mint', 'peach', 'lavender', 'yellow']);
const PAID = new Set(['待发货', '已发货', '交易成功']);
const count = (n) => String(n);

// The number of a kind's records per shop, over the whole snapshot.
const perShop = (kind) => countsOf(kindIn(kind), 'count per shop', '', (r) => r.accountId);

function home() {
  const orders = list('orders');
  const items = list('items');
  const sessions = list('sessions');
  // Kept with each list, and carried over a change by the records that changed.
  const pending = totalOf(orders, 'pending', '', (o) => (o.status === '待发货' ? 1 : 0));
  const earned = totalOf(orders, 'earned', '', (o) =>
    (PAID.has(o.status) && Number.isFinite(o.amountFen) ? o.amountFen : 0));
  // A conversation marked read in this window shows no unread count.
  const unreadSessions = unreadRowsOf(sessions);
  const rulesOn = totalOf(list('rules'), 'on', '', (r) => (r.enabled === true ? 1 : 0));
  const shops = visibleAccounts();
  const itemsPerShop = perShop('items');
  const sessionsPerShop = perShop('sessions');

  // A figure longer than ten characters (a large amount) is drawn smaller where its column is
  // too narrow for it (fitFigures).
  const stat = (label, iconName, value, note) =>
    html`<div class="stat-card"><div class="stat-label">${icon(iconName)}${label}</div><div class="stat-value${[...String(value)].length > 10 ? ' long' : ''}">${value}</div><div class="stat-note">${note}</div></div>`;
  const todo = (page, iconName, colour, title, line, n) =>
    html`<button class="todo-row" data-page="${page}"><span class="todo-icon ${colour}">${icon(iconName)}</span><span class="todo-text"><span class="todo-title">${title}</span><span class="todo-note">${line}</span></span><span class="todo-count">${count(n)}</span>${icon('arrow', 'chevron')}</button>`;
  const shopRow = (shop) => {
    const colour = SHOP_COLOURS.has(shop.color) ? shop.color : 'mint';
    const name = typeof shop.name === 'string' ? shop.name : '';
    const itemCount = itemsPerShop.get(shop.id) || 0;
    const sessionCount = sessionsPerShop.get(shop.id) || 0;
    return html`<div class="shop-row"><span class="avatar ${colour}">${[...name][0] || ''}</span><div><div class="name">${name}</div><div class="line">${count(itemCount)} 件商品 · ${count(sessionCount)} 个会话</div></div>${badge(shop.status)}</div>`;
  };
  const tile = (item) =>
    html`<button class="strip-tile" data-page="items">${productVisual(item)}<span class="tile-text"><span class="title">${item.title}</span><span class="price">${money(item.priceFen)}</span></span></button>`;

  return html`${features.marketing ? features.marketing.home() : ''}
<div class="stat-grid">${[
    stat('已缓存成交金额', 'bag', money(earned), '已付款订单合计'),
    stat('已缓存订单', 'box', count(orders.length), '按已同步订单汇总'),
    stat('待处理会话', 'chat', count(unreadSessions), '有未读消息的会话'),
    stat('已缓存商品', 'store', count(items.length), '最近同步的商品'),
  ]}</div>
<div class="home-body"><div class="home-main">
<div class="card todo-card"><div class="card-head"><h2>今天，先做这些</h2><span class="stat-note">一步一步，轻松打理</span></div><div class="todo-list">${[
    todo('orders', 'box', 'peach', '安排待发货订单', '及时发出好物，不辜负每一份期待', pending),
    todo('chat', 'chat', 'mint', '回复买家咨询', '看看大家都对哪些好物感兴趣', unreadSessions),
    todo('rules', 'spark', 'lavender', '准备常用回复', '根据关键词生成草稿，确认后再发送', rulesOn),
  ]}</div></div>
<div class="card"><div class="card-head"><h2>最近订单</h2><button class="text-btn" data-page="orders">查看全部</button></div>${orders.length
    ? orderTable(orders.slice(0, 4), true)
    : empty('还没有订单', '同步最近关联订单，或输入订单号查询并保存到本机。')}</div>
</div><div class="home-side">
<div class="welcome-card"><div class="welcome-art">${brandPicture()}<span class="welcome-caption">慢慢来</span></div><h2>给闲置一个新故事</h2><p>少一点来回切换，<br>多一点认真经营的时间。</p>${btn('go-accounts', '管理我的店铺', 'arrow', {}, 'dark')}</div>
<div class="card shop-card"><div class="card-head"><h2>店铺概况</h2><span class="stat-note">${count(shops.length)} 个账号</span></div>${shops.length
    ? shops.map(shopRow)
    : empty('从一家小店开始', '点击账号管理，登录你的闲鱼账号。')}<div class="summary-note">${icon('shield')}登录态保存在本机<br>业务数据自动保存到云端</div></div>
</div></div>
<div class="section-head"><h2>你的在售好物</h2><button class="text-btn" data-page="items">查看全部</button></div>
${items.length
    ? html`<div class="product-strip">${items.slice(0, 4).map(tile)}</div>`
    : html`<p class="empty-text">登录后同步商品，即可在这里查看。</p>`}`;
}

// ---- the window ----------------------------------------------------------------------------

const BODY_CLASSES = ['chat-page', 'devices-page', 'rental-page', 'detached-window', 'single-chat'];

function pageOf(id) {
  return pages.find((p) => p.id === id);
}

// The current page's view alone (the search field rebuilds only this).
export function pageView() {
  const page = pageOf(state.page);
  return page && page.view ? page.view() : raw('');
}

// The navigation shows each page's label beside its icon, except on the chat desk, whose narrow
// sidebar shows the icons alone: only there does an entry carry its label as a tooltip. Anywhere
// else the tooltip would repeat the label it stands under and cover the next entry.
function navigation(current) {
  const unread = unreadOf(list('sessions'));
  const iconsAlone = current === 'chat';
  return offeredPages().map((p) => html`<button class="nav-item${p.id === current ? ' active' : ''}" data-page="${p.id}" aria-label="${p.label}"${iconsAlone ? html` title="${p.label}"` : ''}>${icon(p.icon)}<span>${p.label}</span>${p.id === 'chat' && unread > 0 ? html`<span class="nav-count">${count(unread)}</span>` : ''}</button>`);
}

// The whole window; `view` in place of the page's own view when given.
function windowMarkup(page, view = null) {
  const demo = state.mode === 'demo';
  const shops = visibleAccounts();
  const main = isMainWindow();
  return html`<aside class="sidebar"><div class="brand"><span class="brand-mark">${brandPicture()}</span><div><div class="brand-name">栗舍</div><div class="brand-slogan">让小生意，更轻松</div></div></div><div class="nav-label">我的工作空间</div><nav class="nav">${navigation(page.id)}</nav></aside>
<div class="main"><header class="topbar"><div class="crumbs">我的工作空间<span class="separator">/</span><span class="current">${page.label}</span></div><div class="topbar-actions"><div class="mode-switch"><button data-mode="demo" class="${demo ? 'selected' : ''}">演示空间</button><button data-mode="live" class="${demo ? '' : 'selected'}">我的账号</button></div>${main && features.updateNotice ? features.updateNotice.entry() : ''}${main ? features.productAuth.entry() : ''}</div></header>
<section class="content"><div class="page-head"><div><div class="eyebrow">${demo ? 'DEMO WORKSPACE' : 'MY WORKSPACE'}</div><h1>${page.label}</h1><p class="page-desc">${page.subtitle}</p></div><div class="page-actions">${page.id === 'accounts'
    ? btn('add-account', '添加账号', 'plus', {}, 'primary')
    : btn('refresh', '刷新本地数据', 'refresh')}<select id="account-filter" aria-label="店铺筛选"><option value="all">全部店铺</option>${shops.map((a) => html`<option value="${a.id}" ${a.id === state.account ? 'selected' : ''}>${a.name}</option>`)}</select></div></div>
${demo ? html`<div class="demo-banner"><span>正在体验演示空间 · 数据为本地示例，所有操作不会影响真实店铺。</span><button class="text-btn" data-action="switch-live">添加我的账号 ${icon('arrow')}</button></div>` : ''}
<div id="login-status-region">${slots.loginBanner()}</div>
<div id="view">${view ?? (page.view ? page.view() : '')}</div>
<footer class="footer"><span>栗舍 · 你的经营伙伴</span><span>${demo ? '演示空间' : '真实账号空间'} · 业务数据自动同步</span></footer></section></div>`;
}

// A long figure is drawn at the theme's size when its card holds it on one line, else only as
// much smaller as it needs. Its width shrinks a little faster than its type (the letters are
// drawn 1 px closer), so the size scaled by room over width fits. Cards follow the window's
// width, so a resize fits them again.
function fitFigures() {
  for (const figure of document.querySelectorAll('#view .stat-value.long')) {
    figure.style.fontSize = '';
    const room = figure.clientWidth;
    const width = figure.scrollWidth;
    if (width <= room) continue;
    const size = parseFloat(getComputedStyle(figure).fontSize);
    figure.style.fontSize = `${Math.floor((size * room * 10) / width) / 10}px`;
  }
}

window.addEventListener('resize', fitFigures);

// The page drawn last into the window, or empty: a redraw of the same page keeps the place and
// what is typed, another page starts at the top.
let drawnPage = '';

// A redraw of the same page replaces only the regions of the window whose markup changed: the
// sidebar, the top bar, each part of the page's content and each top-level part of the page's
// view. What a reload did not change on screen is left as it is (and costs no drawing). The pages
// that lay themselves out after mounting (the chat desk, the rental pages) are drawn whole.
const CONTAINERS = new Set(['main', 'content', 'view']);
const WHOLE_PAGES = new Set(['chat', 'rental', 'devices']);
// The markup of each region drawn last, as converted before it was put in the window.
let drawnRegions = null;
// The window's markup around the rental board drawn last (its view left out), or null.
let drawnAroundBoard = null;

const containerOf = (node) => {
  if (node.nodeType !== Node.ELEMENT_NODE) return '';
  if (node.id === 'view') return 'view';
  if (node.localName === 'div' && node.classList.contains('main')) return 'main';
  if (node.localName === 'section' && node.classList.contains('content')) return 'content';
  return '';
};

// The regions under `root`, in document order, each with the path of containers it lies in.
function regionsOf(root) {
  const out = [];
  const walk = (parent, path) => {
    for (const node of parent.childNodes) {
      const container = containerOf(node);
      if (CONTAINERS.has(container)) walk(node, `${path}/${container}`);
      else out.push({ node, path, text: node.nodeType === Node.ELEMENT_NODE ? node.outerHTML : `#${node.nodeValue}` });
    }
  };
  walk(root, '');
  return out;
}

// Puts the regions of `fresh` (converted, not yet in the window) that differ from those drawn
// last into `app`; false when the window's shape changed, so that it must be drawn whole.
function replaceChangedRegions(app, fresh) {
  const next = regionsOf(fresh);
  const shown = regionsOf(app);
  const last = drawnRegions;
  if (!last || last.length !== next.length || shown.length !== next.length) return { regions: next, done: false };
  for (let i = 0; i < next.length; i += 1) {
    if (last[i].path !== next[i].path || shown[i].path !== next[i].path) return { regions: next, done: false };
  }
  const changed = [];
  next.forEach((r, i) => {
    if (r.text !== last[i].text) changed.push([shown[i].node, r.node]);
  });
  if (changed.length > 0) {
    const giveBack = keepTyping(app);
    for (const [old, replacement] of changed) old.replaceWith(replacement);
    giveBack();
  }
  return { regions: next, done: true, replaced: changed.length };
}

function signedOutScreen() {
  document.body.classList.remove(...BODY_CLASSES);
  chatMemory = '';
  drawnPage = '';
  drawnRegions = null;
  drawnAroundBoard = null;
  forgetAllTyped();
  mount(document.querySelector('#app'), features.productAuth.screen());
}

// Draws the window for the current state. Markup is built whole before anything is replaced, so a
// record of unexpected shape leaves the previous view on screen and says so.
export function render() {
  if (!connected()) {
    signedOutScreen();
    return;
  }
  const app = document.querySelector('#app');
  // Nothing is rebuilt under an open composition of an input method; the redraw waits for it.
  if (composingIn(app)) {
    whenComposed(render);
    return;
  }
  state.page = settle(isDetached() ? 'chat' : state.page);
  const page = pageOf(state.page);
  const desk = features.desk;
  const scope = `${state.mode}|${state.account}`;
  if (page.id === 'chat' && desk && desk.onScreen() && chatMemory === scope) {
    desk.redrawRegions();
    return;
  }
  let markup;
  let around = null;
  try {
    // The booking board brings itself up to date (the rows that changed) while what is around it
    // stays as drawn; else the page is drawn whole.
    if (page.id === 'rental') {
      around = String(windowMarkup(page, raw('')));
      if (page.id === drawnPage && around === drawnAroundBoard && features.rental && features.rental.redraw()) return;
    }
    markup = windowMarkup(page);
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  drawnAroundBoard = around;
  chatMemory = page.id === 'chat' ? scope : '';
  const body = document.body.classList;
  body.toggle('chat-page', page.id === 'chat');
  body.toggle('devices-page', page.id === 'devices');
  body.toggle('rental-page', page.id === 'rental');
  body.toggle('detached-window', isDetached());
  body.toggle('single-chat', isSingleChat());
  const samePage = page.id === drawnPage;
  drawnPage = page.id;
  if (!WHOLE_PAGES.has(page.id)) {
    // Converted off the page (nothing in it is upgraded or drawn), then put in by regions.
    const fresh = document.createElement('div');
    mount(fresh, markup);
    const { regions, done, replaced } = samePage ? replaceChangedRegions(app, fresh)
      : { regions: regionsOf(fresh), done: false, replaced: 0 };
    drawnRegions = regions;
    if (!done) {
      const giveBack = samePage ? keepTyping(app) : null;
      if (!samePage) forgetAllTyped();
      app.replaceChildren(...fresh.childNodes);
      if (giveBack) giveBack();
      else window.scrollTo(0, 0);
    }
    if (page.id === 'home' && (!done || replaced > 0)) fitFigures();
    return;
  }
  drawnRegions = null;
  // The chat desk keeps its own fields.
  const giveBack = samePage && page.id !== 'chat' ? keepTyping(app) : null;
  if (!samePage) forgetAllTyped();
  mount(app, markup);
  if (giveBack) giveBack();
  else if (!samePage) window.scrollTo(0, 0);
  if ((page.id === 'rental' || page.id === 'devices') && features.rental) features.rental.layout();
  if (page.id === 'chat' && desk) desk.afterMount();
}

// Redraws what follows the page search: the page's rows alone when it draws them apart, else
// its whole view (keeping the focused field).
export function renderRows() {
  const page = pageOf(state.page);
  const holder = document.getElementById('page-rows');
  const view = document.querySelector('#view');
  if (!view || !page || page.id !== drawnPage) {
    render();
    return;
  }
  if (composingIn(view)) {
    whenComposed(renderRows);
    return;
  }
  const rowsOnly = Boolean(page.rows && holder && view.contains(holder));
  let markup;
  try {
    markup = rowsOnly ? page.rows() : pageView();
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  // What is on screen is no longer what the regions drawn last say: the next redraw draws whole.
  drawnRegions = null;
  if (rowsOnly) {
    mount(holder, markup);
    return;
  }
  const giveBack = keepTyping(view);
  mount(view, markup);
  giveBack();
}

