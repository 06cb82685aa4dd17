// The orders page: the orders kept on this machine with status tabs, search and paging, the sync of
// the orders linked to recent conversations, the query of one order by its number, and an order's
// detail with its refresh and the two seller operations. The confirmed marketplace operations
// (`polish` of the items page, `remind` and `delay` here) live here too.
import { html, raw } from '../app/html.js';
import { defineActions } from '../app/dispatch.js';
import {
  account, accountSelect, api, chooseAccount, closeModal, confirm, features, list, matchesSearch, modal,
  productVisual, recordOf, reload, render, search, searchedTexts, state, storeTag, toast, visibleAccounts,
} from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import { badge, btn, date, empty, money } from '../app/view.js';
import { pageControls, paginate } from '../app/pagination.js';
import { countWith, sortWith } from '../app/derived.js';

// The order table of this page; the home page shows its compact form.
export function orderTable(rows, compact = false) {
  const rentalButton = (o) => (features.rental ? features.rental.orderButton(o) : raw(''));
  return html`<table class="order-table${compact ? ' compact' : ''}"><thead><tr><th>商品 / 订单</th><th>买家</th><th>金额</th><th>状态</th>${compact ? '' : html`<th>店铺 / 更新时间</th><th>操作</th>`}</tr></thead><tbody>${rows.map((o) => html`<tr><td><div class="product-cell">${productVisual(o)}<div><div class="title">${o.title || '订单商品'}</div><small>${o.id}</small></div></div></td><td>${o.buyer || '待确认'}</td><td class="money">${money(o.amountFen)}</td><td>${badge(o.status)}</td>${compact ? '' : html`<td>${storeTag(o.accountId)}<small>${date(o.updatedAt)}</small></td><td>${btn('order-detail', '查看详情', '', { 'data-account': o.accountId, 'data-id': o.id }, 'small')}${rentalButton(o)}</td>`}</tr>`)}</tbody></table>`;
}

export const ORDER_TABS = ['全部', '待付款', '待发货', '已发货', '交易成功', '交易关闭'];
const PAGE_SIZE = 50;

// Paging of this window's orders page: the page shown, and the mode, shop scope, search text and
// tab it was drawn for; a change of any of them starts again on page 1.
const paging = { page: 1, scope: '' };

const textOf = (value) => (typeof value === 'string' ? value : '');
const updated = (o) => (Number.isFinite(o.updatedAt) ? o.updatedAt : 0);

// The shop's own marketplace user number: its id without the "live-" prefix.
export const ownNumber = (shopId) => (textOf(shopId).startsWith('live-') ? shopId.slice(5) : textOf(shopId));

// Whether the core would let this shop remind or delay the order: no stored seller, or itself.
export function sellerMayAct(order) {
  const seller = order.sellerId == null ? '' : String(order.sellerId);
  return seller === '' || seller === ownNumber(order.accountId);
}

const currentTab = () => (ORDER_TABS.includes(state.orderStatus) ? state.orderStatus : '全部');

// The orders in view newest first (a missing time counts as 0; equal times keep the snapshot's
// order), kept with the list and carried over a change by the orders that changed.
const newestFirst = sortWith((a, b) => updated(b) - updated(a));
const byTime = () => newestFirst(list('orders'));

// Each order's searched texts in one string, the texts apart by a character a typed search does
// not hold, so that a search never matches across two of them: a keystroke then tests each order
// with one lookup in a plain array. The strings of the orders newest first are kept with that
// list; a change of a few orders makes them again from the strings kept per order.
const SEPARATOR = '\u0000';
const joinedTexts = new WeakMap();

function joinedOf(order) {
  let joined = joinedTexts.get(order);
  if (joined === undefined) {
    joined = searchedTexts(order).join(SEPARATOR);
    joinedTexts.set(order, joined);
  }
  return joined;
}

let searchable = { sorted: null, texts: [] };

function searchableTexts(sorted) {
  if (searchable.sorted !== sorted) searchable = { sorted, texts: sorted.map(joinedOf) };
  return searchable.texts;
}

// The orders in view that the search and the tab let through, newest first; the last answer is
// kept.
let lastShown = { sorted: null, needle: '', tab: '', rows: [] };

function shownOrders() {
  const tab = currentTab();
  const sorted = byTime();
  const needle = state.search.toLowerCase();
  const last = lastShown;
  if (last.sorted === sorted && last.needle === needle && last.tab === tab) return last.rows;
  let rows;
  if (needle === '' && tab === '全部') {
    rows = sorted;
  } else if (needle.includes(SEPARATOR)) {
    rows = sorted.filter((o) => (tab === '全部' || o.status === tab) && matchesSearch(o, needle));
  } else {
    const texts = needle === '' ? null : searchableTexts(sorted);
    rows = [];
    for (let i = 0; i < sorted.length; i += 1) {
      const o = sorted[i];
      if ((tab === '全部' || o.status === tab) && (texts === null || texts[i].includes(needle))) rows.push(o);
    }
  }
  lastShown = { sorted, needle, tab, rows };
  return rows;
}

// The rows of the page, the pager and its counts: all that a typed search character changes.
function ordersRows() {
  const scope = JSON.stringify([state.mode, state.account, state.search, state.orderStatus]);
  if (scope !== paging.scope) {
    paging.scope = scope;
    paging.page = 1;
  }
  const slice = paginate(shownOrders(), paging.page, PAGE_SIZE);
  paging.page = slice.page;
  const body = slice.total
    ? orderTable(slice.rows)
    : empty('没有找到订单', '同步最近会话关联的卖家订单，也可按订单号查询。', btn('query-order', '查询一笔订单', '', {}, 'primary'));
  return html`${body}${pageControls(slice, 'orders-page', btn, '笔订单')}`;
}

// The orders in view per tab: "全部" all of them, every other tab those of its status.
const perStatus = countWith((o) => o.status);

function tabCount(inView, tab) {
  if (tab === '全部') return inView.length;
  return perStatus(inView).get(tab) || 0;
}

function ordersPage() {
  const tab = currentTab();
  // The tabs count what is in view without the search; the rows follow the search.
  const inView = list('orders');
  const tabs = html`<div class="tabs">${ORDER_TABS.map((t) => html`<button class="tab${t === tab ? ' active' : ''}" data-status="${t}">${t}<span class="count">${String(tabCount(inView, t))}</span></button>`)}</div>`;
  return html`<div class="toolbar">${search('搜索商品、买家或订单号')}<div class="toolbar-buttons">${btn('sync-orders', '同步最近订单', 'refresh')}${btn('query-order', '查询订单', 'plus', {}, 'primary')}</div></div>
<div class="card orders-card">${tabs}<div id="page-rows">${ordersRows()}</div></div>
<p class="page-note">同步范围：最近 50 个会话及置顶会话关联的卖家订单，不包含全部历史订单。状态以闲鱼官方最新结果为准。</p>`;
}

// ---- order detail --------------------------------------------------------------------------

const orderOf = (shopId, id) => recordOf('orders', shopId, id);

// The head of a record's detail dialog (an order's or an item's): its picture, title and price.
export const detailHead = (record, title, fen) =>
  html`<div class="order-head">${productVisual(record)}<div><div class="title">${title}</div><div class="price">${money(fen)}</div></div></div>`;

// One label and value of a detail dialog's list.
export const detailPair = (label, value) => html`<span class="detail-label">${label}</span><span class="detail-value">${value}</span>`;

function orderDetail(order) {
  const shop = account(order.accountId);
  const ids = { 'data-account': order.accountId, 'data-id': order.id };
  const rental = features.rental && typeof features.rental.summary === 'function' ? features.rental.summary(order) : raw('');
  modal('订单详情', html`${detailHead(order, order.title || '订单商品', order.amountFen)}
<div class="detail-list">${[
    detailPair('订单号', order.id),
    detailPair('买家', order.buyer || '待确认'),
    detailPair('店铺', shop ? shop.name : '未知账号'),
    detailPair('状态', badge(order.status)),
    detailPair('缓存时间', date(order.updatedAt)),
  ]}</div>
${rental}
<p class="hint">操作是否可用由闲鱼实际订单状态决定。执行后请刷新订单状态。</p>`,
  html`${btn('refresh-order', '刷新订单', 'refresh', ids)}${sellerMayAct(order)
    ? html`${btn('remind', '提醒收货', '', ids)}${btn('delay', '延长收货 3 天', '', ids)}`
    : ''}`);
}

// ---- confirmed marketplace operations ------------------------------------------------------

const OPERATION_TITLES = { polish: '确认全店擦亮', remind: '确认提醒收货', delay: '确认延长收货时间' };

// `polish`, `remind` and `delay`: never in demo mode; the shop of the clicked element or the
// chooser's; the user confirms before the core is asked, and the core gets `confirmed` true.
export async function confirmedOperation(el, name) {
  if (state.mode === 'demo') {
    toast('演示空间不会执行真实交易操作');
    return;
  }
  const orderId = name === 'polish' ? '' : el.getAttribute('data-id') || '';
  await chooseAccount((shopId) => {
    const shop = account(shopId);
    const text = `店铺：${shop ? textOf(shop.name) : shopId}。${orderId ? `订单：${orderId}。` : ''}本次将直接调用闲鱼接口执行操作。`;
    confirm(OPERATION_TITLES[name], text, async () => {
      const payload = { accountId: shopId };
      if (orderId) payload.orderId = orderId;
      payload.confirmed = true;
      await api(name, payload);
      await reload();
      toast('闲鱼已返回操作成功');
    });
  }, el.getAttribute('data-account') || '');
}

// ---- actions -------------------------------------------------------------------------------

const fieldValue = (id) => {
  const el = document.getElementById(id);
  return el && typeof el.value === 'string' ? el.value : '';
};

function queryDialog() {
  const shops = visibleAccounts();
  const chosen = state.account !== 'all' ? state.account : shops[0].id;
  modal('按订单号查询', html`${accountSelect(chosen)}<label class="field">订单号<input id="order-id" placeholder="输入闲鱼订单号"></label><p class="hint">查询成功后将保存到本机订单列表。</p>`,
    html`${btn('close-modal', '取消')}${btn('submit-order', '查询订单', 'search', {}, 'primary')}`);
}

defineActions({
  'orders-page-prev': async () => {
    paging.page -= 1;
    render();
  },
  'orders-page-next': async () => {
    paging.page += 1;
    render();
  },
  'sync-orders': async (el) => chooseAccount(async (shopId) => {
    toast('正在查询最近会话关联订单，请稍候');
    const answer = await api('sync_orders', { accountId: shopId });
    await reload();
    const a = answer && typeof answer === 'object' ? answer : {};
    if (a.demo) toast('演示订单已就绪');
    else if (textOf(a.notice)) toast(a.notice);
    else toast(`已同步 ${String(a.count ?? 0)} 笔订单${a.skipped ? '，部分会话查询失败，请稍后重试' : ''}`);
  }, el.getAttribute('data-account') || ''),
  'query-order': async () => {
    if (state.mode === 'demo') {
      toast('演示订单已在列表中；真实订单请切换到“我的账号”');
      return;
    }
    if (visibleAccounts().length === 0) {
      toast('请先添加账号', true);
      return;
    }
    queryDialog();
  },
  'submit-order': async () => {
    await api('query_order', { accountId: fieldValue('form-account'), orderId: fieldValue('order-id') });
    closeModal();
    await reload();
    toast('订单已查询并保存');
  },
  'order-detail': async (el) => {
    const order = orderOf(el.getAttribute('data-account') || '', el.getAttribute('data-id') || '');
    if (order) orderDetail(order);
  },
  'refresh-order': async (el) => {
    if (state.mode === 'demo') {
      toast('这是本地演示订单');
      return;
    }
    await api('query_order', { accountId: el.getAttribute('data-account') || '', orderId: el.getAttribute('data-id') || '' });
    closeModal();
    await reload();
    toast('订单已更新');
  },
  remind: confirmedOperation,
  delay: confirmedOperation,
});

definePage('orders', ordersPage, ordersRows);
