// The items page: the shop's listings kept on this machine, the sync of one page of 20 listings
// at a time, an item's detail and the refresh (polish) of all of a shop's listings.
import { html } from '../app/html.js';
import { defineActions } from '../app/dispatch.js';
import {
  account, api, chooseAccount, data, filtered, modal, productVisual, reload, search, state,
  storeTag, toast,
} from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import { badge, btn, date, empty, money } from '../app/view.js';
import { confirmedOperation, detailHead, detailPair } from './orders.js';

const figure = (value) => (value == null ? '0' : String(value));

function itemCard(item) {
  const ids = { 'data-account': item.accountId, 'data-id': item.id };
  return html`<div class="card product-card"><div class="product-cover">${productVisual(item)}${badge(item.status)}</div><div class="card-text">${storeTag(item.accountId)}<div class="title">${item.title || '闲鱼商品'}</div><div class="price">${money(item.priceFen)} <small>${item.category}</small></div>
<div class="metrics"><span>曝光 <b>${figure(item.views)}</b></span><span>浏览 <b>${figure(item.browse)}</b></span><span>想要 <b>${figure(item.want)}</b></span></div></div>
<div class="card-actions"><small class="item-id">ID ${item.id}</small>${btn('item-detail', '详情', 'arrow', ids, 'small')}</div></div>`;
}

// The count and the cards: all that a typed search character changes.
function itemRows() {
  const rows = filtered('items');
  return html`<div class="section-head"><h2>已缓存 ${String(rows.length)} 件商品</h2><span class="stat-note">每次同步 20 件，切换页码可继续加载</span></div>
${rows.length
    ? html`<div class="item-grid">${rows.map(itemCard)}</div>`
    : empty('让好物出现在这里', '添加真实账号后，选择店铺并同步在售商品。', btn('go-accounts', '管理账号', 'store'))}`;
}

function itemsPage() {
  return html`<div class="toolbar">${search('搜索商品名称或商品 ID')}<div class="toolbar-buttons"><label class="inline-field">同步页码 <input id="item-page" type="number" min="1" max="1000" value="${String(state.itemPage)}"></label>${btn('sync-items', '同步商品', 'refresh')}${btn('polish', '全店擦亮', 'spark', {}, 'primary')}</div></div>
<div id="page-rows">${itemRows()}</div>`;
}

function itemDetail(item) {
  const shop = account(item.accountId);
  modal('商品详情', html`${detailHead(item, item.title || '闲鱼商品', item.priceFen)}
<div class="detail-list">${[
    detailPair('商品 ID', item.id),
    detailPair('店铺', shop ? shop.name : '未知账号'),
    detailPair('缓存状态', item.status),
    detailPair('曝光 / 浏览 / 想要', [item.views, item.browse, item.want].map(figure).join(' / ')),
    detailPair('更新时间', date(item.updatedAt)),
  ]}</div>`);
}

// The page field as the page to ask for: an empty field is page 1; the core checks the range
// (a field that holds no number asks for page 0, which it refuses).
function requestedPage() {
  const field = document.getElementById('item-page');
  const text = field && field.value != null ? String(field.value).trim() : '';
  if (text === '') return 1;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

defineActions({
  'sync-items': async (el) => {
    state.itemPage = requestedPage();
    const page = state.itemPage;
    await chooseAccount(async (shopId) => {
      const answer = await api('sync_items', { accountId: shopId, page });
      await reload();
      const a = answer && typeof answer === 'object' ? answer : {};
      toast(a.demo ? '演示数据已就绪，未连接闲鱼' : `已同步 ${String(a.count ?? 0)} 条商品`);
    }, el.getAttribute('data-account') || '');
  },
  'item-detail': async (el) => {
    const shopId = el.getAttribute('data-account') || '';
    const id = el.getAttribute('data-id') || '';
    const item = (Array.isArray(data.items) ? data.items : []).find((i) => i && i.accountId === shopId && i.id === id);
    if (item) itemDetail(item);
  },
  polish: confirmedOperation,
});

definePage('items', itemsPage, itemRows);
