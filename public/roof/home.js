// The home page, the workspace's dashboard: the banner strip, the four figures, the to-do card,
// the welcome card, the latest orders, the shops at a glance and the items on sale. It composes
// what the pages and feature modules draw (the orders page's table, the banner module's strip).
import { html } from '../app/html.js';
import { features, kindIn, list, productVisual, readMarks, visibleAccounts } from '../app/frame.js';
import { badge, brandPicture, btn, empty, icon, money } from '../app/view.js';
import { countWith, totalWith } from '../app/derived.js';
import { definePage } from '../app/page-table.js';
import { orderTable } from '../pages/orders.js';

const SHOP_COLOURS = new Set(['mint', 'peach', 'lavender', 'yellow']);
const PAID = new Set(['待发货', '已发货', '交易成功']);
const count = (n) => String(n);

// The number of a kind's records per shop, over the whole snapshot.
const countPerShop = countWith((r) => r.accountId);
const perShop = (kind) => countPerShop(kindIn(kind));
// The figures of the orders and rules in view.
const pendingOf = totalWith((o) => (o.status === '待发货' ? 1 : 0));
const earnedOf = totalWith((o) => (PAID.has(o.status) && Number.isFinite(o.amountFen) ? o.amountFen : 0));
const rulesOnOf = totalWith((r) => (r.enabled === true ? 1 : 0));

function home() {
  const orders = list('orders');
  const items = list('items');
  const sessions = list('sessions');
  // Kept with each list, and carried over a change by the records that changed.
  const pending = pendingOf(orders);
  const earned = earnedOf(orders);
  // A conversation marked read in this window shows no unread count.
  const unreadSessions = readMarks.unreadRowsOf(sessions);
  const rulesOn = rulesOnOf(list('rules'));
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

definePage('home', home);

// A long figure is drawn at the theme's size when its card holds it on one line, else only as
// much smaller as it needs. Its width shrinks a little faster than its type (the letters are
// drawn 1 px closer), so the size scaled by room over width fits. Cards follow the window's
// width, so a resize fits them again.
export function fitFigures() {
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
