// The chat desk's shop tabs and conversation list, drawn and patched by themselves: the tabs (and
// their sideways scroll), the list's heading, sync chip, search and filters, its rows and footer,
// the navigation's unread badge; switching shop, the search, the filters, selecting a
// conversation, and loading older conversations.
import { mount } from '../vendor/components.js';
import {
  account, api, chat, data, epoch, isDetached, isMainWindow, isSingleChat, isStale, productVisual,
  reload, state, toast,
} from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { render } from '../app/router.js';
import { isComposing } from '../app/typing.js';
import { btn, empty, icon, time } from '../app/view.js';
import { focusEditor } from './composer.js';
import { refresh } from './cycle.js';
import {
  desk, deskMode, findSession, itemOf, listKey, markRead, messageOf, model, modeShops, PAGE, readMarkCount,
  redraw, scopeShops, sessionsOfShop, str,
} from './desk.js';
import { conversationKey, FILTERS, listedSessions, relativeTime, shownRowCount } from './model.js';
import {
  avatar, countChip, drawn, elementsOf, moreFooter, shopStatusText, swap, unreadOf,
} from './small-views.js';

// ---- shop tabs --------------------------------------------------------------------------------

function stripMarkup() {
  const shops = modeShops();
  const main = isMainWindow();
  const chip = (shop) => {
    const pressed = state.account === shop.id || shops.length === 1;
    const online = shop.status === 'online';
    return html`<button class="account-chip${pressed ? ' selected' : ''}" data-chat-account="${shop.id}" data-detach-account="${shop.id}" aria-pressed="${pressed ? 'true' : 'false'}" title="${shop.name} · 点击切换，向下拖出独立窗口">${avatar(shop.avatarUrl, shop.name, 'chip-avatar')}<span class="chip-text"><span class="chip-name">${shop.name}</span><span class="chip-status"><span class="status-dot${online ? ' online' : ''}"></span>${shopStatusText(shop)}</span></span>${countChip(unreadOf(sessionsOfShop(shop)), 'chip-unread')}</button>`;
  };
  const all = main && shops.length > 1
    ? html`<button class="account-chip all-chip${state.account === 'all' ? ' selected' : ''}" data-chat-account="all" aria-pressed="${state.account === 'all' ? 'true' : 'false'}">全部账号</button>`
    : '';
  return html`<div class="chip-row">${isDetached() ? btn('window-return', '返回工作台', 'arrow', {}, 'return-btn') : ''}${shops.map(chip)}${all}${main ? btn('add-account', '添加账号', 'plus', {}, 'add-shop') : ''}</div><div class="strip-tools">${main ? html`<span class="drag-hint">拖动账号可独立打开</span>${btn('window-account', '独立窗口', 'link', { title: '将当前账号独立打开' }, 'open-window')}` : ''}${btn('desk-settings', '', 'dots', { 'aria-label': '聊天设置', title: '聊天设置' }, 'icon-btn')}</div>`;
}

// ---- conversation list ------------------------------------------------------------------------

// The shop chips' row scrolls sideways; its offset is taken from its scroll events, so that a
// redraw need not read the layout to keep it.
let stripOffset = 0;

document.addEventListener('scroll', (event) => {
  const el = event.target;
  if (el instanceof Element && el.classList.contains('chip-row') && el.closest('#desk-strip')) stripOffset = el.scrollLeft;
}, true);

export function stripView() {
  return html`<div class="account-tabs" id="desk-strip">${drawn('desk-strip', stripMarkup())}</div>`;
}

function putStrip(markup) {
  if (!swap('desk-strip', markup)) return;
  const row = document.querySelector('#desk-strip .chip-row');
  if (row && stripOffset > 0) row.scrollLeft = stripOffset;
}

// After a full drawing: the main window's strip goes into the top bar, with its pressed chip in
// view.
export function stripDrawn() {
  const strip = document.getElementById('desk-strip');
  const topbar = document.querySelector('.topbar');
  if (isMainWindow() && strip && topbar) topbar.prepend(strip);
  const pressed = document.querySelector('#desk-strip .account-chip.selected');
  if (pressed && typeof pressed.scrollIntoView === 'function') pressed.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function chipState() {
  if (deskMode() === 'demo') return { text: '演示', tip: '本地演示', error: false };
  if (chat.running) return { text: '更新中', tip: '正在读取最近会话…', error: false };
  if (chat.lastError) return { text: '更新失败', tip: chat.lastError, error: true };
  const shops = scopeShops();
  const last = shops.length ? Math.min(...shops.map((a) => Number(a.sessionsSyncedAt) || 0)) : 0;
  if (last) return { text: `${time(last)} 更新`, tip: `更新于 ${time(last)} · 每分钟自动刷新`, error: false };
  return { text: '待同步', tip: '旧缓存 · 正在连接官方消息通道', error: false };
}

function listTitleView(m) {
  return html`<h2>消息</h2>${countChip(unreadOf(m.sessions), 'list-unread')}`;
}

function chipView() {
  const c = chipState();
  return html`<span class="sync-chip${c.error ? ' error' : ''}" title="${c.tip}">${c.text}</span>${btn('sync-sessions', '', 'refresh', { 'aria-label': '更新最近会话', title: '自动更新，也可点击刷新' }, 'icon-btn')}`;
}

function filtersView() {
  return html`<div class="trade-filters" role="group" aria-label="会话筛选">${FILTERS.map((f) => html`<button class="trade-chip${desk.filter === f ? ' active' : ''}" data-trade-filter="${f}" aria-pressed="${desk.filter === f ? 'true' : 'false'}">${f}</button>`)}</div>`;
}

const pagingShops = () => scopeShops().filter((a) => a.mode === 'live');
const shopHasMore = (shop) => !(shop.sessionPage && shop.sessionPage.hasMore === false);

function canLoadMoreSessions(m) {
  return m.sessions.length > desk.paging.state(listKey()).limit || pagingShops().some(shopHasMore);
}

function rowView(s, selected, shopTag, item) {
  const key = conversationKey(s);
  const unread = Number(s.unread) > 0 ? Number(s.unread) : 0;
  const name = s.buyer || `联系人 ${str(s.buyerId)}`;
  const face = s.notification === true
    ? html`<span class="avatar bell">${icon('bell')}</span>`
    : avatar(s.avatarUrl, s.buyer);
  const trade = s.tradeStatus ? html`<span class="trade-tag${s.tradeStyle === '1' ? ' pending' : ' done'}">${s.tradeStatus}</span>` : '';
  return html`<button class="session-row${selected ? ' selected' : ''}" data-session="${key}" data-account="${s.accountId}" aria-pressed="${selected ? 'true' : 'false'}"><span class="row-avatar">${face}${countChip(unread, 'row-unread')}</span><span class="row-main"><span class="row-top"><span class="row-name">${name}</span>${trade}<span class="row-time">${relativeTime(s.time)}</span></span><span class="row-preview">${s.lastText || '暂无消息摘要'}</span><span class="row-meta">${shopTag !== null ? html`<span class="shop-tag">${shopTag}</span>` : ''}${Number(s.topRank) > 0 ? html`<span class="pin-mark">置顶</span>` : ''}</span></span>${item ? html`<span class="row-product">${productVisual(item)}</span>` : ''}</button>`;
}

// Each row as last built, by conversation key, with what it was built from. A row is built again
// only when its conversation, its selection, its shop tag, its time text or its product changed:
// the same record object of the same snapshot is taken as it is, a new one is compared as text.
const snapshotSerials = new WeakMap();
let serial = 0;

function snapshotSerial() {
  if (!snapshotSerials.has(data)) snapshotSerials.set(data, (serial += 1));
  return snapshotSerials.get(data);
}

function row(s, selected, shopTag) {
  const key = conversationKey(s);
  const context = JSON.stringify([selected, shopTag, relativeTime(s.time), s.unread]);
  const entry = desk.rows.get(key);
  // Only the product picture reads other records of the snapshot.
  const pictured = str(s.itemId) !== '' || Boolean(s.itemImageUrl);
  if (entry && entry.s === s && entry.context === context && (!pictured || entry.data === data)) return entry;
  const item = itemOf(s);
  const sig = JSON.stringify([s, context, item, item && !item.imageUrl ? snapshotSerial() : 0]);
  let fresh;
  if (entry && entry.sig === sig) {
    fresh = { ...entry, s, data, context };
  } else {
    const markup = rowView(s, selected, shopTag, item);
    fresh = { key, s, data, context, sig, markup, text: String(markup) };
  }
  desk.rows.set(key, fresh);
  return fresh;
}

// The list's rows (each with its key and markup), its footer, and the markup of the whole list
// for a full drawing.
function sessionsView(m) {
  const manyShops = modeShops().length > 1;
  const st = desk.paging.state(listKey());
  const shown = m.sessions.slice(0, shownRowCount(st.limit, m.index));
  const rows = shown.map((s) => {
    const shop = manyShops ? account(s.accountId) : null;
    return row(s, s === m.selected, shop ? shop.name : null);
  });
  if (desk.rows.size > 2 * rows.length + 100) desk.rows = new Map(rows.map((r) => [r.key, r]));
  const footer = isSingleChat() ? raw('') : moreFooter(st, canLoadMoreSessions(m), 'chat-more-sessions', '继续加载', '已显示全部会话');
  const placeholder = rows.length ? '' : empty('暂无会话', state.search ? '没有匹配结果' : '正在等待最近会话');
  return {
    rows, footer, footerText: String(footer), placeholderText: String(placeholder),
    markup: () => html`${rows.length ? rows.map((r) => r.markup) : placeholder}${footer}`,
  };
}

// The rows of the list as on screen: their keys and markup texts, and the footer's.
let shownRows = null;

function rowsOf(list) {
  return {
    keys: list.rows.map((r) => r.key), texts: list.rows.map((r) => r.text), footer: list.footerText, placeholder: list.placeholderText,
  };
}

// When the same conversations are listed in the same order, only the rows (and the footer) whose
// markup changed are replaced; otherwise the whole list, keeping its scroll position. Rows are
// compared by key and by their markup as built (a row not built again is the same text).
function patchRows(list) {
  const el = document.getElementById('desk-sessions');
  if (!el) return;
  const prev = shownRows;
  const sameKeys = prev && prev.keys.length === list.rows.length && list.rows.every((r, i) => r.key === prev.keys[i]);
  if (sameKeys && prev.placeholder === list.placeholderText) {
    const changed = list.rows.map((r, i) => r.text !== prev.texts[i]);
    if (!changed.includes(true) && prev.footer === list.footerText) return;
    const onScreen = el.querySelectorAll(':scope > .session-row');
    const footerEl = el.querySelector(':scope > .list-status');
    const footerFits = prev.footer === list.footerText || (footerEl && list.footerText !== '');
    if (list.rows.length > 0 && onScreen.length === list.rows.length && footerFits) {
      list.rows.forEach((r, i) => {
        if (changed[i]) onScreen[i].replaceWith(elementsOf(r.markup)[0]);
      });
      if (prev.footer !== list.footerText) footerEl.replaceWith(elementsOf(list.footer)[0]);
      shownRows = rowsOf(list);
      return;
    }
  }
  const top = el.scrollTop;
  mount(el, list.markup());
  el.scrollTop = top;
  shownRows = rowsOf(list);
}

// The list as a full drawing shows it: heading, sync chip, search, filters, rows.
export function listView(m) {
  const rows = sessionsView(m);
  shownRows = rowsOf(rows);
  const search = isSingleChat()
    ? ''
    : html`<div class="list-search"><label class="search-box">${icon('search')}<input id="search" value="${state.search}" placeholder="搜索联系人、订单等" title="搜索联系人、订单、物流或备注" aria-label="搜索联系人、订单等"></label></div>`;
  return html`<section class="chat-list"><div class="list-head"><div class="list-title" id="desk-list-title">${drawn('desk-list-title', listTitleView(m))}</div><div class="list-chip" id="desk-chip">${drawn('desk-chip', chipView())}</div></div>${search}<div id="desk-filters">${drawn('desk-filters', filtersView())}</div><div class="session-list" id="desk-sessions">${rows.markup()}</div></section>`;
}

// What brings the tabs and the list on screen up to the state: built now, put on screen when the
// returned function runs.
export function listUpdate(m) {
  const strip = stripMarkup();
  const title = listTitleView(m);
  const chip = chipView();
  const filters = filtersView();
  const rows = sessionsView(m);
  return () => {
    putStrip(strip);
    swap('desk-list-title', title);
    swap('desk-chip', chip);
    swap('desk-filters', filters);
    patchRows(rows);
    const search = document.getElementById('search');
    if (search && search.value !== state.search && !isComposing(search)) search.value = state.search;
  };
}

// The unread total of the navigation badge, worked out once per snapshot, scope and read mark.
let badgeTotal = { data: null, scope: '', total: 0 };

export function updateNavBadge() {
  const item = document.querySelector('.nav-item[data-page="chat"]');
  if (!item) return;
  const scope = `${deskMode()}|${state.account}|${readMarkCount()}`;
  if (badgeTotal.data !== data || badgeTotal.scope !== scope) {
    // Without a search or a filter the list itself is that list.
    const all = !isSingleChat() && state.search === '' && desk.filter === '全部'
      ? model().sessions
      : listedSessions(data, { mode: deskMode(), account: state.account });
    badgeTotal = { data, scope, total: unreadOf(all) };
  }
  const { total } = badgeTotal;
  let badge = item.querySelector('.nav-count');
  if (total > 0) {
    if (!badge) {
      badge = document.createElement('span');
      badge.className = 'nav-count';
      item.append(badge);
    }
    if (badge.textContent !== String(total)) badge.textContent = String(total);
  } else if (badge) {
    badge.remove();
  }
}

// ---- the search and the filters -----------------------------------------------------------------

export function searchInput(field) {
  const value = String(field.value ?? '');
  if (value === state.search) return;
  state.search = value;
  redraw();
}

export function setFilter(filter) {
  desk.filter = filter;
  state.session = '';
  redraw();
}

// ---- switching shop, selecting ----------------------------------------------------------------

export function switchChatAccount(id) {
  if (isDetached()) return;
  if (id !== 'all' && !modeShops().some((a) => a.id === id)) return;
  desk.accountSessions.set(state.account, state.session);
  state.account = id;
  state.session = desk.accountSessions.get(id) || '';
  state.search = '';
  desk.filter = '全部';
  chat.lastError = '';
  try {
    localStorage.setItem(`chat-account-${state.mode}`, id);
  } catch {
    // Storage may be unavailable; the scope then lasts as long as the window.
  }
  render();
  refresh({ sessions: true });
}

export async function selectConversation(key, shopId) {
  const s = findSession(key);
  state.session = key;
  if (s) {
    try {
      await api('read_local', { accountId: shopId, sessionId: s.id });
      markRead(s);
    } catch (error) {
      if (isStale(error)) return;
      toast(messageOf(error), true);
    }
  }
  redraw();
  focusEditor();
  refresh({ sessions: false });
}
// ---- older conversations and messages -------------------------------------------------------

export async function loadOlderSessions(retry = false) {
  if (state.page !== 'chat' || chat.running || isSingleChat()) return;
  const m = model();
  if (!canLoadMoreSessions(m)) return;
  const asked = epoch();
  const store = desk.paging;
  const counted = m.sessions.length;
  await store.load(listKey(), async (st) => {
    redraw();
    if (counted > st.limit) {
      st.limit += PAGE;
      return;
    }
    const failures = [];
    for (const shop of pagingShops()) {
      if (!shopHasMore(shop)) continue;
      try {
        await api('sync_sessions_more', { accountId: shop.id });
      } catch (error) {
        if (isStale(error)) throw error;
        failures.push(`${shop.name}：${messageOf(error)}`);
      }
    }
    await reload();
    st.limit += PAGE;
    if (failures.length) throw new Error(failures.join('；'));
  }, { retry });
  if (asked === epoch() && store === desk.paging && state.page === 'chat') redraw();
}

// The list asks for more by itself when it is scrolled, or the wheel turns down, near its end.
document.addEventListener('scroll', (event) => {
  const el = event.target;
  if (!(el instanceof Element) || el.id !== 'desk-sessions') return;
  if (el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 180) loadOlderSessions();
}, true);

document.addEventListener('wheel', (event) => {
  const list = event.target instanceof Element ? event.target.closest('#desk-sessions') : null;
  if (list && event.deltaY > 0 && list.scrollHeight - list.scrollTop - list.clientHeight < 180) loadOlderSessions();
}, { passive: true });
