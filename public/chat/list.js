// The chat desk's shop tabs and conversation list, drawn and patched by themselves: the tabs (and
// their sideways scroll), the list's heading, sync chip, search and filters, its rows and footer,
// the navigation's unread badge; switching shop, the search, the filters, selecting a
// conversation, and loading older conversations.
import {
  account, api, chat, data, epoch, isDetached, isMainWindow, isSingleChat, isStale, kindIn,
  productVisual, readMarks, reload, render, state, toast,
} from '../app/frame.js';
import { html } from '../app/html.js';
import { isComposing } from '../app/typing.js';
import { btn, empty, icon, time } from '../app/view.js';
import { refresh } from './cycle.js';
import {
  desk, deskMode, findSession, itemOf, listKey, messageOf, model, modeShops, PAGE,
  prepared, regionCalls, requestRedraw, scopeShops, sessionsOfShop, str,
} from './desk.js';
import { conversationKey, FILTERS, listedSessions, relativeTime, shownRowCount } from './model.js';
import {
  avatar, countChip, drawn, keyedDrawn, moreFooter, patchKeyed, shopStatusText, swap,
} from './small-views.js';

// ---- shop tabs --------------------------------------------------------------------------------

// The shop chips (with the return button of a detached window before them and, in the main
// window, the all-shops chip and the add-shop button after them) as keyed items, and the tools.
function stripItems() {
  const shops = modeShops();
  const main = isMainWindow();
  const item = (key, markup) => ({ key, markup, text: String(markup) });
  const chip = (shop) => {
    const pressed = state.account === shop.id || shops.length === 1;
    const online = shop.status === 'online';
    return item(`shop:${shop.id}`, html`<button class="account-chip${pressed ? ' selected' : ''}" data-chat-account="${shop.id}" data-detach-account="${shop.id}" aria-pressed="${pressed ? 'true' : 'false'}" title="${shop.name} · 点击切换，向下拖出独立窗口">${avatar(shop.avatarUrl, shop.name, 'chip-avatar')}<span class="chip-text"><span class="chip-name">${shop.name}</span><span class="chip-status"><span class="status-dot${online ? ' online' : ''}"></span>${shopStatusText(shop)}</span></span>${countChip(readMarks.unreadOf(sessionsOfShop(shop)), 'chip-unread')}</button>`);
  };
  const items = [];
  if (isDetached()) items.push(item('return', btn('window-return', '返回工作台', 'arrow', {}, 'return-btn')));
  items.push(...shops.map(chip));
  if (main && shops.length > 1) {
    items.push(item('all', html`<button class="account-chip all-chip${state.account === 'all' ? ' selected' : ''}" data-chat-account="all" aria-pressed="${state.account === 'all' ? 'true' : 'false'}">全部账号</button>`));
  }
  if (main) items.push(item('add', btn('add-account', '添加账号', 'plus', {}, 'add-shop')));
  return items;
}

function stripTools() {
  const main = isMainWindow();
  return html`${main ? html`<span class="drag-hint">拖动账号可独立打开</span>${btn('window-account', '独立窗口', 'link', { title: '将当前账号独立打开' }, 'open-window')}` : ''}${btn('desk-settings', '', 'dots', { 'aria-label': '聊天设置', title: '聊天设置' }, 'icon-btn')}`;
}

export function stripView() {
  return html`<div class="account-tabs" id="desk-strip"><div class="chip-row" id="desk-chips">${keyedDrawn('desk-chips', stripItems())}</div><div class="strip-tools" id="desk-strip-tools">${drawn('desk-strip-tools', stripTools())}</div></div>`;
}

// After a full drawing: the main window's strip goes into the top bar, with its pressed chip in
// view.
export function stripDrawn() {
  const strip = document.getElementById('desk-strip');
  const topbar = document.querySelector('.topbar');
  if (isMainWindow() && strip && topbar) topbar.prepend(strip);
  const pressed = strip && strip.querySelector('.account-chip.selected');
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
  return html`<h2>消息</h2>${countChip(readMarks.unreadOf(m.sessions), 'list-unread')}`;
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
  const unread = readMarks.unreadCount(s);
  const name = s.buyer || `联系人 ${str(s.buyerId)}`;
  const face = s.notification === true
    ? html`<span class="avatar bell">${icon('bell')}</span>`
    : avatar(s.avatarUrl, s.buyer);
  const trade = s.tradeStatus ? html`<span class="trade-tag${s.tradeStyle === '1' ? ' pending' : ' done'}">${s.tradeStatus}</span>` : '';
  return html`<button class="session-row${selected ? ' selected' : ''}" data-session="${key}" data-account="${s.accountId}" aria-pressed="${selected ? 'true' : 'false'}"><span class="row-avatar">${face}${countChip(unread, 'row-unread')}</span><span class="row-main"><span class="row-top"><span class="row-name">${name}</span>${trade}<span class="row-time">${relativeTime(s.time)}</span></span><span class="row-preview">${s.lastText || '暂无消息摘要'}</span><span class="row-meta">${shopTag !== null ? html`<span class="shop-tag">${shopTag}</span>` : ''}${Number(s.topRank) > 0 ? html`<span class="pin-mark">置顶</span>` : ''}</span></span>${item ? html`<span class="row-product">${productVisual(item)}</span>` : ''}</button>`;
}

// Each row as last built, by conversation key, with the few values it was built from: the fields
// of the conversation that it shows, its selection, shop tag, time text and the unread count it
// shows, and what its product picture is drawn from (the item's fields, the shop's mode, and, for
// a picture without an address of its own, which the snapshot's records give, the snapshot). A
// row whose values are all the same is taken as it is, even when every record is a new object (a
// whole answer); one whose values changed is built again, and its markup compared with the row
// on screen.
const NO_ITEM = [null, null, null, null, null, null];

function rowInputs(s, selected, shopTag, item) {
  const shop = account(s.accountId);
  return [
    s.accountId, s.id, s.buyer, s.buyerId, s.notification, s.avatarUrl, s.tradeStatus, s.tradeStyle, s.lastText,
    s.topRank, selected, shopTag, relativeTime(s.time), readMarks.unreadCount(s),
    ...(item ? [item.id, item.itemId, item.accountId, item.imageUrl, item.title, item.art] : NO_ITEM),
    shop ? shop.mode : null, item && !item.imageUrl ? data : null,
  ];
}

const sameInputs = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

function row(s, selected, shopTag) {
  const key = conversationKey(s);
  const item = itemOf(s);
  const inputs = rowInputs(s, selected, shopTag, item);
  const entry = desk.rows.get(key);
  if (entry && sameInputs(entry.inputs, inputs)) return entry;
  const markup = rowView(s, selected, shopTag, item);
  const fresh = { key, inputs, markup, text: String(markup), selected };
  desk.rows.set(key, fresh);
  return fresh;
}

const PLACEHOLDER = '\u0000placeholder';
const FOOTER = '\u0000footer';

// What the list shows, in order, each with a key, its markup and its text: the rows (or the
// empty state), then the footer.
function listItems(m) {
  const manyShops = modeShops().length > 1;
  const st = desk.paging.state(listKey());
  const shown = m.sessions.slice(0, shownRowCount(st.limit, m.index));
  const items = shown.map((s) => {
    const shop = manyShops ? account(s.accountId) : null;
    return row(s, s === m.selected, shop ? shop.name : null);
  });
  if (!items.length) {
    const placeholder = empty('暂无会话', state.search ? '没有匹配结果' : '正在等待最近会话');
    items.push({ key: PLACEHOLDER, markup: placeholder, text: String(placeholder) });
  }
  if (!isSingleChat()) {
    const footer = moreFooter(st, canLoadMoreSessions(m), 'chat-more-sessions', '继续加载', '已显示全部会话');
    items.push({ key: FOOTER, markup: footer, text: String(footer) });
  }
  return items;
}

// The list as a full drawing shows it: heading, sync chip, search, filters, rows.
export function listView(m) {
  const items = listItems(m);
  desk.rowsSearch = state.search;
  const search = isSingleChat()
    ? ''
    : html`<div class="list-search"><label class="search-box">${icon('search')}<input id="search" value="${state.search}" placeholder="搜索联系人、订单等" title="搜索联系人、订单、物流或备注" aria-label="搜索联系人、订单等"></label></div>`;
  return html`<section class="chat-list"><div class="list-head"><div class="list-title" id="desk-list-title">${drawn('desk-list-title', listTitleView(m))}</div><div class="list-chip" id="desk-chip">${drawn('desk-chip', chipView())}</div></div>${search}<div id="desk-filters">${drawn('desk-filters', filtersView())}</div><div class="session-list" id="desk-sessions">${keyedDrawn('desk-sessions', items)}</div></section>`;
}

// What brings the tabs and the list on screen up to the state: built now, put on screen when the
// returned function runs.
export function listUpdate(m) {
  const chips = stripItems();
  const tools = stripTools();
  const title = listTitleView(m);
  const chip = chipView();
  const filters = filtersView();
  const items = listItems(m);
  return () => {
    patchKeyed('desk-chips', chips);
    swap('desk-strip-tools', tools);
    swap('desk-list-title', title);
    swap('desk-chip', chip);
    swap('desk-filters', filters);
    // Elements of rows set aside are kept up to the conversations of the snapshot. The rows that
    // another search takes off stay hidden where they stand, for when the search is erased; but
    // for the row drawn as the selection, so that no hidden row says it is selected.
    const limit = 2 * kindIn('sessions').length + 100;
    const aside = desk.rowsSearch !== state.search ? (key) => desk.rows.get(key)?.selected !== true : null;
    patchKeyed('desk-sessions', items, limit, { aside });
    desk.rowsSearch = state.search;
    if (desk.rows.size > limit) desk.rows = new Map(items.filter((item) => item.inputs).map((item) => [item.key, item]));
    const search = document.getElementById('search');
    if (search && search.value !== state.search && !isComposing(search)) search.value = state.search;
  };
}

// The unread total of the navigation badge, worked out once per snapshot, scope and read mark.
let badgeTotal = { data: null, scope: '', total: 0 };

export function updateNavBadge() {
  const item = document.querySelector('.nav-item[data-page="chat"]');
  if (!item) return;
  const scope = `${deskMode()}|${state.account}|${readMarks.count()}`;
  if (badgeTotal.data !== data || badgeTotal.scope !== scope) {
    // Without a search or a filter the list itself is that list.
    const all = !isSingleChat() && state.search === '' && desk.filter === '全部'
      ? model().sessions
      : listedSessions(data, { mode: deskMode(), account: state.account });
    badgeTotal = { data, scope, total: readMarks.unreadOf(all) };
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

// A search character redraws the list alone, unless it changed the selection.
export function searchInput(field) {
  const value = String(field.value ?? '');
  if (value === state.search) return;
  state.search = value;
  const inbox = document.getElementById('inbox');
  const m = model();
  if (!inbox || state.page !== 'chat' || inbox.getAttribute('data-session-key') !== state.session) {
    requestRedraw();
    return;
  }
  const put = prepared(() => listUpdate(m));
  if (put) put();
}

export function setFilter(filter) {
  desk.filter = filter;
  state.session = '';
  requestRedraw();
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
      // The record held now: a reload may have come while the core stored the read.
      readMarks.mark(findSession(key) || s);
    } catch (error) {
      if (isStale(error)) return;
      toast(messageOf(error), true);
    }
  }
  requestRedraw();
  regionCalls.focusEditor();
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
    requestRedraw();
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
  if (asked === epoch() && store === desk.paging && state.page === 'chat') requestRedraw();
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
