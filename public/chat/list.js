// The chat desk's shop tabs and conversation list: the tabs, the list's heading, sync chip and
// filters, its rows and footer, switching shop and selecting a conversation, and loading older
// conversations.
import {
  account, api, chat, data, epoch, isDetached, isMainWindow, isSingleChat, isStale, productVisual,
  reload, state, toast,
} from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { render } from '../app/router.js';
import { btn, empty, icon, time } from '../app/view.js';
import { refresh } from './cycle.js';
import {
  desk, deskMode, findSession, itemOf, listKey, markRead, messageOf, model, modeShops, PAGE, scopeShops,
  sessionsOfShop, str,
} from './desk.js';
import { conversationKey, FILTERS, relativeTime, shownRowCount } from './model.js';
import { focusEditor, redraw } from './redraw.js';
import { avatar, countChip, shopStatusText, unreadOf } from './small-views.js';

// ---- shop tabs --------------------------------------------------------------------------------

export function stripView() {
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

function chipState() {
  if (deskMode() === 'demo') return { text: '演示', tip: '本地演示', error: false };
  if (chat.running) return { text: '更新中', tip: '正在读取最近会话…', error: false };
  if (chat.lastError) return { text: '更新失败', tip: chat.lastError, error: true };
  const shops = scopeShops();
  const last = shops.length ? Math.min(...shops.map((a) => Number(a.sessionsSyncedAt) || 0)) : 0;
  if (last) return { text: `${time(last)} 更新`, tip: `更新于 ${time(last)} · 每分钟自动刷新`, error: false };
  return { text: '待同步', tip: '旧缓存 · 正在连接官方消息通道', error: false };
}

export function listTitleView(m) {
  return html`<h2>消息</h2>${countChip(unreadOf(m.sessions), 'list-unread')}`;
}

export function chipView() {
  const c = chipState();
  return html`<span class="sync-chip${c.error ? ' error' : ''}" title="${c.tip}">${c.text}</span>${btn('sync-sessions', '', 'refresh', { 'aria-label': '更新最近会话', title: '自动更新，也可点击刷新' }, 'icon-btn')}`;
}

export function filtersView() {
  return html`<div class="trade-filters" role="group" aria-label="会话筛选">${FILTERS.map((f) => html`<button class="trade-chip${desk.filter === f ? ' active' : ''}" data-trade-filter="${f}" aria-pressed="${desk.filter === f ? 'true' : 'false'}">${f}</button>`)}</div>`;
}

const pagingShops = () => scopeShops().filter((a) => a.mode === 'live');
const shopHasMore = (shop) => !(shop.sessionPage && shop.sessionPage.hasMore === false);

function canLoadMoreSessions(m) {
  return m.sessions.length > desk.paging.state(listKey()).limit || pagingShops().some(shopHasMore);
}

export function moreFooter(st, more, action, moreText, doneText) {
  if (st.pending) return html`<div class="list-status">正在加载…</div>`;
  if (st.error) return html`<div class="list-status">${btn(action, '加载失败，点击重试', '', { title: st.error }, 'link-btn')}</div>`;
  if (more) return html`<div class="list-status">${btn(action, moreText, '', {}, 'link-btn')}</div>`;
  return html`<div class="list-status">${doneText}</div>`;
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
export function sessionsView(m) {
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
