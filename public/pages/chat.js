// The chat desk: shop tabs, the conversation list, the conversation pane with its composer, the
// tool rail and side panel, the refresh cycle against the marketplace and the redraw that replaces
// only the regions whose markup changed. The same desk runs in detached chat windows
// (chat-windows.js), bound to their shop or conversation.
import { mount } from '../vendor/components.js';
import { html, raw } from '../app/html.js';
import { defineActionPrefix, defineActions } from '../app/dispatch.js';
import {
  account, api, chat, closeModal, connected, data, epoch, features, frame, isDetached, isMainWindow,
  isSingleChat, isStale, modal, productVisual, reload, setData, state, toast,
} from '../app/frame.js';
import { definePage, render } from '../app/router.js';
import { IMAGE_DOMAINS, btn, date, demoPicture, empty, icon, money, pictureAddress, productMedia, time } from '../app/view.js';
import {
  FILTERS, captureReading, conversationKey, isUncertain, listedSessions, nearBottom, quickSuggestions,
  relativeTime, restoredScrollTop, ruleMatches, selectSession, shownRowCount,
} from '../chat-model.js';
import { ChatPaging } from '../chat-paging.js';
import { MARKETPLACE_WEB_DOMAIN } from './accounts.js';
import { createRefreshScheduler } from '../chat-refresh.js';
import { pictureSize, pictureWithinLimit } from '../picture-size.js';
import { createChatWindows } from '../chat-windows.js';

const PAGE = 50;
const TIME_LINE_GAP_MS = 300_000;
const HISTORY_FRESH_MS = 30_000;
const MAX_IMAGE_BYTES = 10 * 1024 * 1024;
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];
const EMOJI = ['😊', '😄', '👍', '🙏', '❤️', '🎉', '🤝', '👌', '😂', '🥰', '[送花]', '[握手]', '[抱拳]', '[微笑]', '[流泪]', '[赞]'];
const TABS = [['staff', '客服'], ['quick', '快捷回复'], ['items', '商品'], ['orders', '订单'], ['customer', '客户']];
const RAIL = [['quick', '回复', 'chat'], ['items', '商品', 'bag'], ['orders', '订单', 'box'], ['customer', '客户', 'store'], ['staff', '客服', 'shield']];
// Bounds of the walk over the marketplace's staff answer: it is outside input of any shape.
const STAFF_MAX_DEPTH = 12;
const STAFF_MAX_VISITS = 5000;
export const CUSTOMER_NOTE_HINT = '按店铺和联系人隔离；真实店铺的客户资料会随云备份上传。';
// The marketplace's public item page.
export const MARKETPLACE_ITEM_PAGE = `https://${MARKETPLACE_WEB_DOMAIN}/item`;

const messageOf = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));
// The records of a kind in the snapshot held now, read once per snapshot.
const recordCache = new WeakMap();
function records(kind) {
  let kinds = recordCache.get(data);
  if (!kinds) recordCache.set(data, (kinds = new Map()));
  let list = kinds.get(kind);
  if (!list) kinds.set(kind, (list = Array.isArray(data[kind]) ? data[kind].filter(Boolean) : []));
  return list;
}
const str = (value) => (value === undefined || value === null ? '' : String(value));

// ---- desk state (one per window) -------------------------------------------------------------

const desk = {
  filter: '全部', tab: 'quick', panel: false, group: '全部', query: '', emoji: false, suggestionIndex: 0, dismissed: false,
};
let accountSessions = new Map();
let paging = new ChatPaging(PAGE);
let historyPaging = new ChatPaging(PAGE);
let composeBuffers = new Map();
let sendAttempts = new Map();
let mediaBuffers = new Map();
let historyPrepending = new Set();
let historyUpdated = new Map();
// The markup text of each region as last put on screen.
const regions = new Map();

// ---- snapshot queries of the desk -------------------------------------------------------------

// The mode the desk lists: a detached window follows its own shop (a demo shop's window would
// otherwise list nothing, since the sign-in start sets the live mode).
function deskMode() {
  if (isDetached()) {
    const shop = account(frame.windowContext.accountId);
    if (shop && (shop.mode === 'demo' || shop.mode === 'live')) return shop.mode;
  }
  return state.mode;
}

const modeShops = () => records('accounts').filter((a) => a.mode === deskMode());
const scopeShops = () => modeShops().filter((a) => state.account === 'all' || a.id === state.account);

function sessionsOfShop(shop) {
  const ids = Array.isArray(shop.sessionIds) ? new Set(shop.sessionIds.map(str)) : null;
  return records('sessions').filter((s) => s.accountId === shop.id && (!ids || ids.has(str(s.id))));
}

const listKey = () => ['sessions', deskMode(), state.account, state.search, desk.filter].join('|');
const historyKey = (s) => ['messages', s.accountId, s.id].join('|');

function findSession(key) {
  return records('sessions').find((s) => conversationKey(s) === key) || null;
}

// The conversations listed, the selection (which also settles `state.session`) and its shop.
function model() {
  let sessions;
  if (isSingleChat()) {
    const { accountId, sessionId } = frame.windowContext;
    sessions = records('sessions').filter((s) => s.accountId === accountId && s.id === sessionId);
  } else {
    sessions = listedSessions(data, { mode: deskMode(), account: state.account, search: state.search, filter: desk.filter });
  }
  const selected = selectSession(sessions, state.session);
  state.session = selected ? conversationKey(selected) : '';
  const index = selected ? sessions.indexOf(selected) : -1;
  return { sessions, selected, index, shop: selected ? account(selected.accountId) : null };
}

function selectedSession() {
  return model().selected;
}

function itemOf(session) {
  const header = session.header && typeof session.header === 'object' ? session.header : {};
  const item = records('items').find((i) => i.accountId === session.accountId && i.id === session.itemId && str(session.itemId) !== '');
  if (item) return { ...item, imageUrl: header.imageUrl || item.imageUrl || session.itemImageUrl };
  if (session.itemImageUrl) {
    return {
      id: session.itemId, accountId: session.accountId, imageUrl: header.imageUrl || session.itemImageUrl,
      title: session.itemTitle || '会话关联商品',
    };
  }
  return null;
}

function chatSettings(shopId) {
  const found = records('chatSettings').find((c) => c.accountId === shopId || c.id === shopId);
  return { suggest: found ? found.suggest !== false : true, sound: found ? found.sound === true : false };
}

function metaOf(session) {
  return records('sessionMeta').find((m) => m.accountId === session.accountId && m.id === session.id) || null;
}

function replyable(session, shop) {
  if (!session || !shop) return false;
  if (shop.mode === 'demo') return true;
  return session.source === 'im' && session.sessionType === 1 && session.userType === 0
    && session.peerType === 0 && session.notification !== true;
}

function messagesOf(session, all = false) {
  const ids = !all && Array.isArray(session.recentMessageIds) ? new Set(session.recentMessageIds.map(str)) : null;
  return records('messages')
    .filter((m) => m.accountId === session.accountId && m.sessionId === session.id && (!ids || ids.has(str(m.id))))
    .map((m, i) => ({ m, i }))
    .sort((a, b) => ((Number(a.m.time) || 0) - (Number(b.m.time) || 0)) || (a.i - b.i))
    .map((x) => x.m);
}

function storedDraft(session) {
  const d = records('drafts').find((x) => x.accountId === session.accountId && (x.id === session.id || x.sessionId === session.id));
  return d && typeof d.text === 'string' ? d.text : '';
}

function editorText(key, session) {
  return composeBuffers.has(key) ? composeBuffers.get(key) : storedDraft(session);
}

function quickRows(shopId) {
  const replies = records('quickReplies').filter((q) => q.accountId === shopId).map((q) => ({
    id: str(q.id), name: str(q.name), text: str(q.text), group: str(q.group), shortcut: str(q.shortcut), rule: false,
  }));
  const rules = records('rules').filter((r) => r.accountId === shopId && r.enabled === true).map((r) => ({
    id: `rule:${str(r.id)}`, name: str(r.name), text: str(r.reply), group: '规则回复', shortcut: '',
    keywords: Array.isArray(r.keywords) ? r.keywords : [], rule: true,
  }));
  return [...replies, ...rules];
}

function ruleMatchesOf(session) {
  const buyer = messagesOf(session, true).filter((m) => m.mine === false);
  if (buyer.length === 0) return [];
  let last = buyer[0];
  for (const m of buyer) if ((Number(m.time) || 0) >= (Number(last.time) || 0)) last = m;
  return records('rules')
    .filter((r) => r.accountId === session.accountId && ruleMatches(r, last.text))
    .map((r, i) => ({ r, i }))
    .sort((a, b) => ((Number(b.r.priority) || 0) - (Number(a.r.priority) || 0)) || (a.i - b.i))
    .map((x) => x.r);
}

function relatedOrders(session) {
  const buyerId = str(session.buyerId);
  return records('orders').filter((o) => o.accountId === session.accountId && (
    (str(o.sessionId) !== '' && o.sessionId === session.id)
    || (buyerId !== '' && (str(o.peerId) === buyerId || str(o.buyerId) === buyerId))
    || (str(o.itemId) !== '' && o.itemId === session.itemId && str(o.buyer) === str(session.buyer))));
}

// Staff entries of a stored staff answer, walked with bounds on depth and on visited values.
export function staffEntries(value) {
  const out = [];
  let visits = 0;
  const isEntry = (v) => v && typeof v === 'object' && !Array.isArray(v)
    && ['nick', 'userNick', 'customerName', 'customName'].some((k) => v[k] !== undefined && v[k] !== null);
  const walk = (v, depth) => {
    if (depth > STAFF_MAX_DEPTH || visits >= STAFF_MAX_VISITS || !v || typeof v !== 'object') return;
    visits += 1;
    if (Array.isArray(v)) {
      for (const el of v) {
        if (visits >= STAFF_MAX_VISITS) return;
        if (isEntry(el)) {
          visits += 1;
          out.push(el);
        } else {
          walk(el, depth + 1);
        }
      }
    } else {
      for (const member of Object.values(v)) {
        if (visits >= STAFF_MAX_VISITS) return;
        if (member && typeof member === 'object') walk(member, depth + 1);
      }
    }
  };
  walk(value, 0);
  return out;
}

// ---- small views ------------------------------------------------------------------------------

// A picture from the marketplace's image CDN over https, loaded without a referrer; otherwise
// the first character of the name.
function avatar(url, name, className = 'avatar') {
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

function shopStatusText(shop) {
  if (shop.mode === 'demo') return '演示账号';
  if (shop.status === 'online') return '在线';
  if (shop.status === 'expired') return '登录过期';
  return '待验证';
}

function countChip(n, className) {
  return n > 0 ? html`<span class="${className}">${String(n)}</span>` : '';
}

const unreadOf = (list) => list.reduce((sum, s) => sum + (Number(s.unread) > 0 ? Number(s.unread) : 0), 0);

// ---- shop tabs --------------------------------------------------------------------------------

function stripView() {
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
  return m.sessions.length > paging.state(listKey()).limit || pagingShops().some(shopHasMore);
}

function moreFooter(st, more, action, moreText, doneText) {
  if (st.pending) return html`<div class="list-status">正在加载…</div>`;
  if (st.error) return html`<div class="list-status">${btn(action, '加载失败，点击重试', '', { title: st.error }, 'link-btn')}</div>`;
  if (more) return html`<div class="list-status">${btn(action, moreText, '', {}, 'link-btn')}</div>`;
  return html`<div class="list-status">${doneText}</div>`;
}

function rowView(s, selected, manyShops) {
  const key = conversationKey(s);
  const shop = account(s.accountId);
  const unread = Number(s.unread) > 0 ? Number(s.unread) : 0;
  const item = itemOf(s);
  const name = s.buyer || `联系人 ${str(s.buyerId)}`;
  const face = s.notification === true
    ? html`<span class="avatar bell">${icon('bell')}</span>`
    : avatar(s.avatarUrl, s.buyer);
  const trade = s.tradeStatus ? html`<span class="trade-tag${s.tradeStyle === '1' ? ' pending' : ' done'}">${s.tradeStatus}</span>` : '';
  return html`<button class="session-row${selected ? ' selected' : ''}" data-session="${key}" data-account="${s.accountId}" aria-pressed="${selected ? 'true' : 'false'}"><span class="row-avatar">${face}${countChip(unread, 'row-unread')}</span><span class="row-main"><span class="row-top"><span class="row-name">${name}</span>${trade}<span class="row-time">${relativeTime(s.time)}</span></span><span class="row-preview">${s.lastText || '暂无消息摘要'}</span><span class="row-meta">${manyShops && shop ? html`<span class="shop-tag">${shop.name}</span>` : ''}${Number(s.topRank) > 0 ? html`<span class="pin-mark">置顶</span>` : ''}</span></span>${item ? html`<span class="row-product">${productVisual(item)}</span>` : ''}</button>`;
}

// The list's markup, and each row's on its own (the redraw replaces only the rows that changed).
function sessionsView(m) {
  const manyShops = modeShops().length > 1;
  const st = paging.state(listKey());
  const shown = m.sessions.slice(0, shownRowCount(st.limit, m.index));
  const rows = shown.map((s) => {
    const markup = rowView(s, s === m.selected, manyShops);
    return { key: conversationKey(s), markup, text: String(markup) };
  });
  const footer = isSingleChat() ? raw('') : moreFooter(st, canLoadMoreSessions(m), 'chat-more-sessions', '继续加载', '已显示全部会话');
  const body = rows.length ? rows.map((r) => r.markup) : empty('暂无会话', state.search ? '没有匹配结果' : '正在等待最近会话');
  return { markup: html`${body}${footer}`, rows, footer, footerText: String(footer) };
}

// ---- conversation pane ------------------------------------------------------------------------

function paneHeadView(s, shop) {
  const key = conversationKey(s);
  return html`<div class="pane-person" data-detach-session="${key}" title="拖动联系人到独立窗口">${avatar(s.avatarUrl, s.buyer)}<div class="person-text"><div class="pane-name">${s.buyer || '联系人'}</div><div class="pane-shop">${shop ? shop.name : ''}</div></div></div><div class="pane-actions">${btn('sync-messages', '', 'refresh', { 'aria-label': '更新消息', title: '更新消息' }, 'icon-btn')}${btn('desk-history', '', 'clock', { 'aria-label': '查找聊天记录', title: '查找聊天记录' }, 'icon-btn')}${isSingleChat() ? '' : btn('window-chat', '', 'link', { 'aria-label': '独立聊天窗口', title: '独立聊天窗口，也可拖动联系人标题' }, 'icon-btn window-chat')}${btn('official', '闲鱼号', '', { 'data-id': s.accountId }, 'text-action')}</div>`;
}

function productView(s) {
  const item = itemOf(s);
  if (!item) return raw('');
  const header = s.header && typeof s.header === 'object' ? s.header : {};
  const price = header.price ? `¥${header.price}` : money(item.priceFen);
  return html`<div class="product-strip-pane">${productVisual(item)}<div class="product-text"><span class="product-price">${price}</span><span class="product-title">${header.subtitle || item.title}</span>${header.location ? html`<span class="product-location">${header.location}</span>` : ''}</div>${header.status ? html`<span class="order-pill">${header.status}</span>` : ''}</div>`;
}

function messageBody(m, shop) {
  const card = m.card && typeof m.card === 'object' ? m.card : null;
  if (card && card.title) {
    return html`<div class="message-card"><div class="card-title">${card.title}</div>${card.description ? html`<div class="card-text">${card.description}</div>` : ''}${btn('official', card.button ? `在官方查看 · ${card.button}` : '在官方查看', '', { 'data-id': shop ? shop.id : '' }, 'small')}</div>`;
  }
  if (m.imageUrl) {
    let address = pictureAddress(m.imageUrl);
    if (!address && shop && shop.mode === 'demo') address = demoPicture(m.imageUrl);
    return html`<div class="message-image">${productMedia(address, '聊天图片')}</div>`;
  }
  return html`<div class="bubble">${str(m.text)}</div>`;
}

function messageView(m, s, shop) {
  if (m.isTip === true) return html`<div class="message-tip" data-message-id="${m.id}">${str(m.text)}</div>`;
  const mine = m.mine === true;
  const unsure = m.mine === undefined || m.mine === null;
  const name = mine ? (shop && shop.name) || '我' : m.sender || s.buyer || '联系人';
  const face = mine ? avatar(shop && shop.avatarUrl, name) : avatar(s.avatarUrl, name);
  let status = '';
  if (mine && shop && shop.mode === 'demo') status = html`<div class="message-status">本地演示</div>`;
  else if (mine && m.delivery === 'sent') status = html`<div class="message-status">已发送</div>`;
  return html`<div class="message${mine ? ' mine' : ''}" data-message-id="${m.id}">${face}<div class="message-content"><div class="sender">${name}${unsure ? html`<span class="unsure-tag">身份待确认</span>` : ''}</div>${messageBody(m, shop)}${status}</div></div>`;
}

function messagesView(s, shop) {
  const shown = messagesOf(s);
  const live = shop && shop.mode === 'live';
  const more = live && !(s.messagePage && s.messagePage.hasMore === false);
  const st = historyPaging.state(historyKey(s));
  const footer = moreFooter(st, more, 'chat-more-messages', '更早的消息', '已到最早消息');
  const synced = s.messagesSyncedAt ? html`<div class="history-line">已加载 ${String(shown.length)} 条消息 · 更新于 ${time(s.messagesSyncedAt)}</div>` : '';
  if (!shown.length) {
    return html`${footer}${synced}<div class="history-empty">${chat.lastError ? '消息读取失败，请点右上角重试' : '正在读取最近聊天记录…'}</div>`;
  }
  const out = [];
  let previous = null;
  for (const m of shown) {
    const at = Number(m.time) || 0;
    if (previous === null || at - previous > TIME_LINE_GAP_MS) out.push(html`<div class="time-line">${date(at)}</div>`);
    previous = at;
    out.push(messageView(m, s, shop));
  }
  return html`${footer}${synced}${out}`;
}

function toolsView() {
  return html`${btn('desk-emoji', '', 'emoji', { 'aria-label': '表情', title: '表情' }, 'tool-btn')}${btn('desk-image', '', 'image', { 'aria-label': '发送图片', title: '选择图片' }, 'tool-btn')}${btn('desk-capture', '', 'capture', { 'aria-label': '截图', title: '截图' }, 'tool-btn')}<span class="tool-divider"></span>${btn('desk-quick', '快捷回复', '', {}, 'small')}${btn('desk-match', '匹配回复', '', {}, 'small')}<span class="tool-hint">支持粘贴、拖入图片</span>`;
}

function suggestionsOf(s, key) {
  if (!s || desk.dismissed) return [];
  const text = editorText(key, s);
  if (!text.startsWith('/') && !(chatSettings(s.accountId).suggest && text.trim().length >= 2)) return [];
  return quickSuggestions(quickRows(s.accountId), text);
}

function extrasView(s, key) {
  const parts = [];
  if (desk.emoji) {
    parts.push(html`<div class="emoji-grid">${EMOJI.map((e) => html`<button class="emoji" data-emoji="${e}">${e}</button>`)}</div>`);
  }
  const media = mediaBuffers.get(key);
  if (media) {
    const label = media.pending ? '发送中…' : media.uncertain ? '结果待确认' : '发送图片';
    parts.push(html`<div class="image-preview"><img src="${media.preview}" alt="待发送图片"><div class="preview-text"><div class="preview-name">${media.name}</div><div>发送给 ${s.buyer || '当前联系人'} · ${String(media.width)} × ${String(media.height)}</div><div class="preview-note${media.error ? ' error' : ''}">${media.error || '确认发送后上传图片'}</div></div>${btn('desk-remove-image', '移除', '', {}, 'small')}${btn('desk-send-image', label, '', { disabled: Boolean(media.pending || media.uncertain) }, 'small primary')}</div>`);
  }
  const rows = suggestionsOf(s, key);
  if (rows.length) {
    desk.suggestionIndex = Math.min(desk.suggestionIndex, rows.length - 1);
    parts.push(html`<div class="suggestions" role="listbox" aria-label="快捷回复建议">${rows.map((r, i) => html`<button class="suggestion${i === desk.suggestionIndex ? ' active' : ''}" data-suggest="${r.text}"><span class="suggest-name">${r.name}</span><span class="suggest-text">${r.text}</span></button>`)}<div class="suggest-hint">↑ ↓ 选择 · Tab 插入 · Esc 关闭</div></div>`);
  }
  return html`${parts}`;
}

function feedbackView(key) {
  const attempt = sendAttempts.get(key);
  if (!attempt || !attempt.error) return raw('');
  return html`<span class="feedback-text">${attempt.error}</span>${attempt.uncertain ? btn('retry-send', '已核对，重新发送', '', {}, 'small') : ''}`;
}

function sendDisabled(key, s) {
  const attempt = sendAttempts.get(key);
  return Boolean(attempt && (attempt.pending || attempt.uncertain)) || editorText(key, s).trim() === '';
}

function footerView(s, shop, key) {
  const demo = shop.mode === 'demo';
  const attempt = sendAttempts.get(key);
  const label = attempt && attempt.pending ? '发送中…' : attempt && attempt.uncertain ? '结果待确认' : '发 送';
  return html`<span class="footer-hint">${demo ? '仅在本机演示' : `发送给 ${s.buyer || '当前联系人'}`} · Enter 发送 / Shift + Enter 换行</span>${btn('save-draft', '保存草稿', '', {}, 'draft-btn')}${btn(demo ? 'send-demo' : 'send-live', label, 'send', { 'aria-label': '发送消息', disabled: sendDisabled(key, s) }, 'send-button')}`;
}

function composerParts(s, shop) {
  const key = conversationKey(s);
  if (!replyable(s, shop)) {
    return { whole: html`<div class="composer read-only">${icon('bell')}<div class="read-only-title">此会话仅供查看，不支持回复</div><div class="read-only-text">请选择左侧的联系人发送消息。</div></div>`, editor: false };
  }
  const tools = toolsView();
  const extras = extrasView(s, key);
  const feedback = feedbackView(key);
  const footer = footerView(s, shop, key);
  const whole = html`<div class="composer"><div class="composer-tools" id="desk-tools">${tools}</div><div class="composer-extras" id="desk-extras">${extras}</div><textarea id="message-input" class="message-input" aria-label="回复内容" placeholder="输入消息，/ 唤起快捷回复；支持粘贴图片" maxlength="4000">${editorText(key, s)}</textarea><div class="composer-feedback" id="desk-feedback">${feedback}</div><div class="composer-footer" id="desk-footer">${footer}</div></div>`;
  return { whole, editor: true, tools, extras, feedback, footer };
}

// ---- rail and side panel ----------------------------------------------------------------------

function railView() {
  return html`${RAIL.map(([tab, label, iconName]) => {
    const active = desk.panel && desk.tab === tab;
    return html`<button class="rail-btn${active ? ' active' : ''}" data-desk-launch="${tab}" title="${label}" aria-label="${label}侧栏" aria-expanded="${active ? 'true' : 'false'}">${icon(iconName)}<span>${label}</span></button>`;
  })}`;
}

function quickRowsView(s) {
  const rows = quickRows(s.accountId).filter((r) => (desk.group === '全部' || (r.group || '未分组') === desk.group)
    && (!desk.query || r.name.includes(desk.query) || r.text.includes(desk.query) || r.shortcut.includes(desk.query)));
  if (!rows.length) return html`<p class="panel-hint">添加常用回复后，输入 / 即可快速调用。</p>`;
  return html`${rows.map((r) => html`<div class="reply-card"><div class="reply-name">${r.name}</div><div class="reply-group">${r.group || '未分组'}${r.shortcut ? ` · /${r.shortcut}` : ''}</div><div class="reply-text">${r.text}</div><div class="reply-buttons"><button class="small" data-suggest="${r.text}">插入回复</button>${r.rule ? html`<span class="panel-note">来自回复规则</span>` : btn('desk-quick-edit', '编辑', '', { 'data-id': r.id }, 'small')}</div></div>`)}`;
}

function quickTab(s) {
  const rows = quickRows(s.accountId);
  const groups = ['全部'];
  for (const r of rows) if (!groups.includes(r.group || '未分组')) groups.push(r.group || '未分组');
  if (!groups.includes(desk.group)) desk.group = '全部';
  const matches = ruleMatchesOf(s);
  const banner = matches.length
    ? html`<div class="match-banner"><div>匹配到 ${String(matches.length)} 条回复</div><div class="panel-note">根据对方最近一条消息</div>${matches.slice(0, 3).map((r) => html`<button class="small" data-suggest="${str(r.reply)}">${str(r.name)}</button>`)}</div>`
    : '';
  return html`<div class="panel-head-row"><h3>常用回复</h3>${btn('desk-quick-new', '新增', '', {}, 'small')}</div><input id="desk-quick-search" value="${desk.query}" placeholder="搜索标题、内容或快捷码" aria-label="搜索快捷回复"><select id="desk-group" aria-label="快捷回复分组">${groups.map((g) => html`<option value="${g}" ${g === desk.group ? 'selected' : ''}>${g}</option>`)}</select>${banner}<div id="desk-quick-rows">${quickRowsView(s)}</div>${btn('desk-rules', '管理关键词规则', '', {}, 'small')}`;
}

function itemsTab(s) {
  const own = records('items').filter((i) => i.accountId === s.accountId);
  const first = own.filter((i) => str(s.itemId) !== '' && i.id === s.itemId);
  const items = [...first, ...own.filter((i) => !first.includes(i))];
  return html`<div class="panel-head-row"><h3>店铺商品</h3>${btn('sync-items', '同步', '', { 'data-account': s.accountId }, 'small')}</div><p class="panel-hint">点击商品可插入标题、价格和商品链接。</p>${items.length
    ? items.map((i) => html`<div class="panel-item">${productVisual(i)}<div class="panel-item-text"><div class="title">${str(i.title)}</div><div class="price">${money(i.priceFen)}</div></div>${btn('desk-item-insert', '推荐商品', '', { 'data-id': i.id }, 'small')}</div>`)
    : html`<p class="panel-hint">暂未同步商品</p>`}`;
}

function ordersTab(s) {
  const orders = relatedOrders(s);
  return html`<div class="panel-head-row"><h3>关联订单</h3>${btn('desk-orders-sync', '刷新', '', {}, 'small')}</div><div class="order-lookup"><input id="desk-order-id" placeholder="输入订单号查询" aria-label="输入订单号查询">${btn('desk-order-query', '查询', '', {}, 'small')}</div>${orders.length
    ? orders.map((o) => html`<div class="panel-order"><div class="panel-order-head"><span>${str(o.status)}</span><span class="money">${money(o.amountFen)}</span></div><div class="title">${str(o.title)}</div><div class="panel-note">订单号 ${str(o.id)}</div>${o.trackingNo ? html`<div class="panel-note">${str(o.logisticsCompany)} ${str(o.trackingNo)}</div>` : ''}${btn('order-detail', '详情与操作', '', { 'data-account': o.accountId, 'data-id': o.id }, 'small')}</div>`)
    : html`<p class="panel-hint">暂未缓存此联系人的订单。可刷新关联订单或输入订单号查询。</p>`}`;
}

function customerTab(s) {
  const orders = relatedOrders(s);
  const total = orders.reduce((sum, o) => sum + (Number.isFinite(o.amountFen) ? o.amountFen : 0), 0);
  const c = records('customers').find((x) => x.accountId === s.accountId && str(x.id) !== '' && x.id === s.buyerId) || {};
  const done = metaOf(s)?.done === true;
  return html`<div class="customer-head">${avatar(s.avatarUrl, s.buyer)}<div><div class="title">${s.buyer || '联系人'}</div><div class="panel-note">UID ${str(s.buyerId)}</div></div></div><div class="customer-figures"><div><div class="figure">${String(orders.length)}</div><div class="panel-note">已缓存订单</div></div><div><div class="figure">${money(total)}</div><div class="panel-note">已缓存成交金额</div></div></div><label class="field">备注名<input id="customer-name" value="${str(c.name)}" placeholder="便于识别的称呼"></label><label class="field">标签<input id="customer-tags" value="${str(c.tags)}" placeholder="例如：老客户，租赁"></label><label class="field">客户备注<textarea id="customer-note" rows="5" placeholder="记录沟通偏好或跟进事项">${str(c.note)}</textarea></label>${btn('desk-customer-save', '保存客户资料', '', {}, 'primary')}<p class="panel-hint">${CUSTOMER_NOTE_HINT}</p>${btn('desk-done', done ? '恢复待处理' : '标记已处理', '', {}, 'small')}`;
}

function staffTab(s) {
  const shop = account(s.accountId) || {};
  const list = records('staff').find((x) => x.accountId === s.accountId || x.id === s.accountId);
  const entries = list ? staffEntries(list.data) : [];
  const line = shop.status === 'online' ? '账号已连接' : shop.mode === 'demo' ? '演示账号' : '需要验证登录';
  const nameOf = (e) => ['customName', 'customerName', 'userNick', 'nick'].map((k) => e[k]).find((v) => v !== undefined && v !== null);
  return html`<div class="panel-head-row"><h3>客服接待</h3>${btn('desk-staff-sync', '刷新', '', {}, 'small')}</div><div class="staff-card">${avatar(shop.avatarUrl, shop.name)}<div><div class="title">${str(shop.name)}</div><div class="panel-note">${line}</div></div></div>${entries.map((e) => html`<div class="staff-card">${avatar('', str(nameOf(e)))}<div><div class="title">${str(nameOf(e))}</div><div class="panel-note">${str(e.liveStatus ?? e.status)}</div></div></div>`)}<p class="panel-hint">${list && !entries.length ? '当前账号未返回其他客服。' : '刷新可读取闲鱼开放给当前账号的客服列表。'}</p><div class="staff-rules"><h3>关键词回复</h3><p class="panel-hint">匹配对方消息，生成可编辑的回复建议。</p>${btn('desk-match', '匹配最近消息', '', {}, 'small')}${btn('desk-rules', '配置规则', '', {}, 'small')}</div>`;
}

function panelView(s) {
  const body = !s
    ? empty('选择会话', '选择联系人后查看关联资料')
    : { quick: quickTab, items: itemsTab, orders: ordersTab, customer: customerTab, staff: staffTab }[desk.tab](s);
  return html`<div class="panel-heading"><span>会话工具</span>${btn('desk-toggle', '', 'close', { 'aria-label': '收起侧栏', title: '收起侧栏' }, 'icon-btn')}</div><div class="panel-tabs">${TABS.map(([tab, label]) => html`<button class="panel-tab${desk.tab === tab ? ' active' : ''}" data-desk-tab="${tab}">${label}</button>`)}</div><div class="panel-body" id="desk-panel-body">${body}</div>`;
}

// ---- the whole desk -----------------------------------------------------------------------------

// Every region's markup for the current state.
function build() {
  const m = model();
  const s = m.selected;
  const parts = {
    key: state.session,
    cardClass: `inbox${desk.panel ? ' panel-open' : ''}`,
    'desk-strip': stripView(),
    'desk-rail': railView(),
    'desk-list-title': listTitleView(m),
    'desk-chip': chipView(),
    'desk-filters': filtersView(),
    sessionRows: sessionsView(m),
    'desk-panel': panelView(s),
    m,
  };
  parts['desk-sessions'] = parts.sessionRows.markup;
  if (s) {
    parts['desk-pane-head'] = paneHeadView(s, m.shop);
    parts['desk-product'] = productView(s);
    parts['desk-messages'] = messagesView(s, m.shop);
    parts.composer = composerParts(s, m.shop);
  }
  return parts;
}

function paneView(parts) {
  if (!parts.m.selected) return html`<div class="pane-empty">${empty('选择一个会话', '在左侧查看最近消息')}</div>`;
  return html`<div class="pane-head" id="desk-pane-head">${parts['desk-pane-head']}</div><div class="pane-product" id="desk-product">${parts['desk-product']}</div><div class="message-list" id="desk-messages">${parts['desk-messages']}</div><div class="composer-holder" id="desk-composer">${parts.composer.whole}</div>`;
}

// The rows of the list as on screen: their keys and markup texts, and the footer's.
let shownRows = null;

function rowsOf(list) {
  return { keys: list.rows.map((r) => r.key), texts: list.rows.map((r) => r.text), footer: list.footerText };
}

function remember(parts) {
  regions.clear();
  shownRows = rowsOf(parts.sessionRows);
  for (const id of ['desk-strip', 'desk-rail', 'desk-list-title', 'desk-chip', 'desk-filters', 'desk-sessions', 'desk-panel', 'desk-pane-head', 'desk-product', 'desk-messages']) {
    if (parts[id] !== undefined) regions.set(id, String(parts[id]));
  }
  rememberComposer(parts);
}

function rememberComposer(parts) {
  for (const id of ['desk-composer', 'desk-tools', 'desk-extras', 'desk-feedback', 'desk-footer']) regions.delete(id);
  if (!parts.composer) return;
  regions.set('desk-composer', String(parts.composer.whole));
  if (parts.composer.editor) {
    for (const [id, k] of [['desk-tools', 'tools'], ['desk-extras', 'extras'], ['desk-feedback', 'feedback'], ['desk-footer', 'footer']]) {
      regions.set(id, String(parts.composer[k]));
    }
  }
}

function deskView() {
  if (isDetached()) state.mode = deskMode();
  const parts = build();
  remember(parts);
  const search = isSingleChat()
    ? ''
    : html`<div class="list-search"><label class="search-box">${icon('search')}<input id="search" value="${state.search}" placeholder="搜索联系人、订单等" title="搜索联系人、订单、物流或备注" aria-label="搜索联系人、订单等"></label></div>`;
  return html`<div class="${parts.cardClass}" id="inbox" data-session-key="${parts.key}"><div class="account-tabs" id="desk-strip">${parts['desk-strip']}</div><section class="chat-list"><div class="list-head"><div class="list-title" id="desk-list-title">${parts['desk-list-title']}</div><div class="list-chip" id="desk-chip">${parts['desk-chip']}</div></div>${search}<div id="desk-filters">${parts['desk-filters']}</div><div class="session-list" id="desk-sessions">${parts['desk-sessions']}</div></section><section class="conversation" id="desk-pane">${paneView(parts)}</section><nav class="desk-rail" id="desk-rail" aria-label="会话工具">${parts['desk-rail']}</nav><aside class="desk-panel" id="desk-panel" ${desk.panel ? '' : 'hidden'}>${parts['desk-panel']}</aside></div>`;
}

// Replaces a region's content when its markup changed; answers whether it did.
function replaceRegion(id, markup) {
  const el = document.getElementById(id);
  if (!el || markup === undefined) return false;
  const text = String(markup);
  if (regions.get(id) === text) return false;
  mount(el, markup);
  regions.set(id, text);
  return true;
}

function replaceKeepingScroll(id, markup) {
  const el = document.getElementById(id);
  if (!el) return;
  const top = el.scrollTop;
  const left = el.scrollLeft;
  if (replaceRegion(id, markup)) {
    el.scrollTop = top;
    el.scrollLeft = left;
  }
}

function nodeOf(markup) {
  const holder = document.createElement('div');
  mount(holder, markup);
  return holder.firstElementChild;
}

// When the same conversations are listed in the same order, only the rows (and the footer) whose
// markup changed are replaced; otherwise the whole list, keeping its scroll position.
function replaceSessions(list) {
  const el = document.getElementById('desk-sessions');
  if (!el) return;
  const text = String(list.markup);
  if (regions.get('desk-sessions') === text) return;
  const prev = shownRows;
  const onScreen = el.querySelectorAll(':scope > .session-row');
  const footerEl = el.querySelector(':scope > .list-status');
  const sameRows = prev && list.rows.length > 0 && onScreen.length === list.rows.length
    && list.rows.every((r, i) => r.key === prev.keys[i]);
  const footerFits = prev && (prev.footer === list.footerText || (footerEl && list.footerText !== ''));
  if (sameRows && footerFits) {
    list.rows.forEach((r, i) => {
      if (r.text !== prev.texts[i]) onScreen[i].replaceWith(nodeOf(r.markup));
    });
    if (prev.footer !== list.footerText) footerEl.replaceWith(nodeOf(list.footer));
    regions.set('desk-sessions', text);
  } else {
    replaceKeepingScroll('desk-sessions', list.markup);
  }
  shownRows = rowsOf(list);
}

function messageGeometry(list) {
  const box = list.getBoundingClientRect();
  return {
    view: { scrollTop: list.scrollTop, clientHeight: list.clientHeight, scrollHeight: list.scrollHeight },
    messages: [...list.querySelectorAll('[data-message-id]')].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.getAttribute('data-message-id'), top: r.top - box.top + list.scrollTop, height: r.height };
    }),
  };
}

function replaceMessages(markup, key) {
  const list = document.getElementById('desk-messages');
  if (!list || regions.get('desk-messages') === String(markup)) return;
  const before = messageGeometry(list);
  const reading = captureReading(before.view, before.messages, historyPrepending.has(key));
  list.followLatest = reading.atBottom;
  replaceRegion('desk-messages', markup);
  const after = messageGeometry(list);
  list.scrollTop = restoredScrollTop(reading, after.view, after.messages);
  // Components inside the new content may still change size once drawn: place it again then.
  if (reading.atBottom) {
    scrollToLatest();
  } else {
    componentsSettled(list).then(frameWait).then(() => {
      if (!list.isConnected) return;
      const settled = messageGeometry(list);
      list.scrollTop = restoredScrollTop(reading, settled.view, settled.messages);
    });
  }
}

function chipRow() {
  return document.querySelector('#desk-strip .chip-row');
}

function updateNavBadge() {
  const item = document.querySelector('.nav-item[data-page="chat"]');
  if (!item) return;
  const total = unreadOf(listedSessions(data, { mode: deskMode(), account: state.account }));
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

function focusInsidePanelField() {
  const panel = document.getElementById('desk-panel');
  const active = document.activeElement;
  return Boolean(panel && active && panel.contains(active) && /^(WA-INPUT|WA-TEXTAREA|INPUT|TEXTAREA)$/.test(active.tagName));
}

function redraw() {
  const inbox = document.getElementById('inbox');
  if (!inbox || state.page !== 'chat') {
    render();
    return;
  }
  if (isDetached()) state.mode = deskMode();
  let parts;
  try {
    parts = build();
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  if (inbox.className !== parts.cardClass) inbox.className = parts.cardClass;
  replaceKeepingScroll('desk-strip', parts['desk-strip']);
  for (const id of ['desk-rail', 'desk-list-title', 'desk-chip', 'desk-filters']) replaceRegion(id, parts[id]);
  if (!focusInsidePanelField()) replaceRegion('desk-panel', parts['desk-panel']);
  const panel = document.getElementById('desk-panel');
  if (panel && panel.hidden === desk.panel) panel.hidden = !desk.panel;
  replaceSessions(parts.sessionRows);
  const search = document.getElementById('search');
  if (search && search.value !== state.search) search.value = state.search;
  const pane = document.getElementById('desk-pane');
  if (parts.key !== inbox.getAttribute('data-session-key')) {
    for (const id of ['desk-pane-head', 'desk-product', 'desk-messages']) {
      if (parts[id] !== undefined) regions.set(id, String(parts[id]));
    }
    rememberComposer(parts);
    mount(pane, paneView(parts));
    inbox.setAttribute('data-session-key', parts.key);
    scrollToLatest();
  } else if (parts.m.selected) {
    replaceRegion('desk-pane-head', parts['desk-pane-head']);
    replaceRegion('desk-product', parts['desk-product']);
    replaceMessages(parts['desk-messages'], parts.key);
    updateComposer(parts);
  }
  updateNavBadge();
}

function updateComposer(parts) {
  const c = parts.composer;
  const editor = document.getElementById('message-input');
  if (c.editor && editor) {
    const s = parts.m.selected;
    const want = editorText(parts.key, s);
    if (editor.value !== want) editor.value = want;
    regions.set('desk-composer', String(c.whole));
    replaceRegion('desk-tools', c.tools);
    replaceRegion('desk-extras', c.extras);
    replaceRegion('desk-feedback', c.feedback);
    replaceRegion('desk-footer', c.footer);
    updateSendControls();
  } else if (regions.get('desk-composer') !== String(c.whole)) {
    mount(document.getElementById('desk-composer'), c.whole);
    rememberComposer(parts);
  }
}

// The send buttons' disabled states for the editor as it is now.
function updateSendControls() {
  const s = selectedSession();
  if (!s) return;
  const key = conversationKey(s);
  const send = document.querySelector('#desk-footer [data-action="send-live"], #desk-footer [data-action="send-demo"]');
  const want = sendDisabled(key, s);
  if (send && send.disabled !== want) send.disabled = want;
  const media = mediaBuffers.get(key);
  const image = document.querySelector('#desk-extras [data-action="desk-send-image"]');
  const imageWant = Boolean(media && (media.pending || media.uncertain));
  if (image && image.disabled !== imageWant) image.disabled = imageWant;
}

async function componentsSettled(root) {
  if (!root) return;
  const pending = [...root.querySelectorAll('*')].filter((el) => el.updateComplete).map((el) => el.updateComplete);
  await Promise.all(pending);
}

const frameWait = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

async function scrollToLatest() {
  const list = document.getElementById('desk-messages');
  if (!list) return;
  list.followLatest = true;
  await componentsSettled(document.getElementById('inbox'));
  await frameWait();
  await frameWait();
  if (list.isConnected) list.scrollTop = list.scrollHeight;
}

async function focusEditor() {
  const editor = document.getElementById('message-input');
  if (!editor) return;
  await editor.updateComplete;
  if (editor.isConnected) editor.focus({ preventScroll: true });
}

function afterMount() {
  const inbox = document.getElementById('inbox');
  if (!inbox) return;
  const strip = document.getElementById('desk-strip');
  const topbar = document.querySelector('.topbar');
  if (isMainWindow() && strip && topbar) topbar.prepend(strip);
  const pressed = document.querySelector('#desk-strip .account-chip.selected');
  if (pressed && typeof pressed.scrollIntoView === 'function') pressed.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  scrollToLatest();
  updateNavBadge();
}

// ---- switching shop, selecting ----------------------------------------------------------------

function switchChatAccount(id) {
  if (isDetached()) return;
  if (id !== 'all' && !modeShops().some((a) => a.id === id)) return;
  accountSessions.set(state.account, state.session);
  state.account = id;
  state.session = accountSessions.get(id) || '';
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

async function selectConversation(key, shopId) {
  const s = findSession(key);
  state.session = key;
  if (s) {
    try {
      await api('read_local', { accountId: shopId, sessionId: s.id });
      s.unread = 0;
    } catch (error) {
      if (isStale(error)) return;
      toast(messageOf(error), true);
    }
  }
  redraw();
  focusEditor();
  refresh({ sessions: false });
}

// ---- refresh cycle --------------------------------------------------------------------------

let soundContext = null;

export function playTone() {
  try {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!soundContext) soundContext = new Context();
    soundContext.resume().catch(() => {});
    const now = soundContext.currentTime;
    const osc = soundContext.createOscillator();
    const gain = soundContext.createGain();
    osc.type = 'sine';
    osc.frequency.value = 660;
    gain.gain.setValueAtTime(0.035, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + 0.18);
    osc.connect(gain).connect(soundContext.destination);
    osc.start(now);
    osc.stop(now + 0.18);
  } catch {
    // No audio: the sound is skipped.
  }
}

const onChatPage = () => state.page === 'chat' && connected();

function setChipText(text) {
  const chip = document.querySelector('#desk-chip .sync-chip');
  if (chip) chip.textContent = text;
}

async function runCycle({ sessions, force }) {
  if (!connected() || !onChatPage() || deskMode() !== 'live') return '';
  const asked = epoch();
  const before = new Map(records('sessions').map((s) => [conversationKey(s), Number(s.unread) || 0]));
  if (!sessions && !force) {
    const at = historyUpdated.get(state.session);
    if (at !== undefined && Date.now() - at < HISTORY_FRESH_MS) return '';
  }
  chat.running = true;
  chat.lastError = '';
  setChipText('正在读取最近消息…');
  let error = '';
  let fetched = '';
  try {
    if (sessions) {
      for (const shop of scopeShops()) await api('sync_sessions', { accountId: shop.id });
      await reload();
      chat.lastAt = Date.now();
    }
    if (onChatPage() && deskMode() === 'live') {
      const s = selectedSession();
      if (s) {
        await api('sync_messages', { accountId: s.accountId, sessionId: s.id });
        fetched = conversationKey(s);
        historyUpdated.set(fetched, Date.now());
      }
      await reload();
    }
  } catch (failure) {
    if (isStale(failure) || asked !== epoch()) {
      chat.running = false;
      return '';
    }
    error = messageOf(failure);
    chat.lastError = error;
    chat.lastAt = Date.now();
    try {
      await reload();
    } catch (again) {
      if (isStale(again) || asked !== epoch()) {
        chat.running = false;
        return '';
      }
    }
  }
  chat.running = false;
  if (asked !== epoch()) return '';
  if (!error) {
    const risen = records('sessions').some((s) => {
      const was = before.get(conversationKey(s));
      return was !== undefined && (Number(s.unread) || 0) > was && chatSettings(s.accountId).sound;
    });
    if (risen) playTone();
  }
  if (onChatPage()) redraw();
  if (!error && state.session && state.session !== fetched) {
    setTimeout(() => refresh({ sessions: false }), 0);
  }
  return error;
}

const scheduler = createRefreshScheduler(runCycle);

// Starts (or, while a cycle runs, books) a refresh; resolves to the cycle's error text.
export function refresh(options = {}, automatic = false) {
  return scheduler.request(options, { automatic });
}

// ---- older conversations and messages -------------------------------------------------------

async function loadOlderSessions(retry = false) {
  if (state.page !== 'chat' || chat.running || isSingleChat()) return;
  const m = model();
  if (!canLoadMoreSessions(m)) return;
  const asked = epoch();
  const store = paging;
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
  if (asked === epoch() && store === paging && state.page === 'chat') redraw();
}

async function loadOlderMessages(retry = false) {
  if (state.page !== 'chat' || chat.running) return;
  const s = selectedSession();
  const shop = s ? account(s.accountId) : null;
  if (!s || !shop || shop.mode !== 'live' || (s.messagePage && s.messagePage.hasMore === false)) return;
  const key = conversationKey(s);
  const asked = epoch();
  const store = historyPaging;
  const marks = historyPrepending;
  marks.add(key);
  try {
    await store.load(historyKey(s), async () => {
      redraw();
      await api('sync_messages_more', { accountId: s.accountId, sessionId: s.id });
      await reload();
    }, { retry });
  } finally {
    marks.delete(key);
  }
  if (asked === epoch() && store === historyPaging && state.page === 'chat') redraw();
}

// ---- composer: sending ------------------------------------------------------------------------

export function uuid4() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

function editorValue() {
  const editor = document.getElementById('message-input');
  return editor ? String(editor.value ?? '') : '';
}

async function sendText(retry) {
  const m = model();
  const s = m.selected;
  if (!s) return;
  if (!replyable(s, m.shop)) throw new Error('系统通知不可回复，请选择联系人');
  const key = conversationKey(s);
  const text = editorValue();
  const previous = sendAttempts.get(key);
  if (text.trim() === '' || (previous && previous.pending)) return;
  if (!retry && previous && previous.uncertain) throw new Error('请先核对上一条消息的发送结果');
  const asked = epoch();
  const buffers = composeBuffers;
  const attempts = sendAttempts;
  const attempt = { pending: true, text, requestId: uuid4(), error: '', uncertain: false };
  buffers.set(key, text);
  attempts.set(key, attempt);
  redraw();
  focusEditor();
  try {
    await api('send_text', { accountId: s.accountId, sessionId: s.id, text, requestId: attempt.requestId });
  } catch (error) {
    if (isStale(error) || asked !== epoch()) return;
    const message = messageOf(error);
    attempts.set(key, { pending: false, text, requestId: attempt.requestId, error: message, uncertain: isUncertain(message) });
    try {
      await reload();
    } catch (again) {
      if (isStale(again)) return;
    }
    throw new Error(message);
  }
  if (asked !== epoch()) return;
  if (!buffers.has(key) || buffers.get(key) === text) buffers.set(key, '');
  attempts.delete(key);
  await reload();
  if (state.session === key) scrollToLatest();
  toast('已发送');
}

// The demo send and the draft save: the trimmed text is stored locally and the buffer dropped.
async function storeTrimmed(action, done) {
  const s = selectedSession();
  if (!s) return;
  const text = editorValue().trim();
  if (!text) throw new Error('先写一条回复吧');
  await api(action, { accountId: s.accountId, sessionId: s.id, text });
  composeBuffers.delete(conversationKey(s));
  await reload();
  if (action === 'demo_send') scrollToLatest();
  toast(done);
}

async function sendImage() {
  const m = model();
  const s = m.selected;
  if (!s || !replyable(s, m.shop)) throw new Error('请选择可回复的联系人');
  const key = conversationKey(s);
  const media = mediaBuffers.get(key);
  if (!media || media.pending || media.uncertain) return;
  const asked = epoch();
  media.pending = true;
  media.error = '';
  redraw();
  try {
    if (m.shop.mode === 'demo') {
      await api('demo_image', { accountId: s.accountId, sessionId: s.id, imageUrl: media.preview });
    } else {
      if (!media.uploaded) {
        media.uploaded = await api('upload_image', { accountId: s.accountId, sessionId: s.id, base64: media.base64, width: media.width, height: media.height });
      }
      await api('send_image', { accountId: s.accountId, sessionId: s.id, image: media.uploaded, requestId: uuid4() });
    }
  } catch (error) {
    if (isStale(error) || asked !== epoch()) return;
    const message = messageOf(error);
    media.pending = false;
    media.error = message;
    media.uncertain = isUncertain(message);
    redraw();
    throw new Error(message);
  }
  if (asked !== epoch()) return;
  mediaBuffers.delete(key);
  await reload();
  if (state.session === key) {
    scrollToLatest();
    focusEditor();
  }
  toast('图片已发送');
}

// ---- composer: preparing pictures ---------------------------------------------------------------

const readAs = (file, how) => new Promise((resolve, reject) => {
  const reader = new FileReader();
  reader.onload = () => resolve(reader.result);
  reader.onerror = () => reject(new Error('图片读取失败'));
  if (how === 'url') reader.readAsDataURL(file);
  else reader.readAsArrayBuffer(file.slice(0, 65536));
});

const decode = (url) => new Promise((resolve, reject) => {
  const img = new Image();
  img.onload = () => resolve(img);
  img.onerror = () => reject(new Error('图片格式无法读取'));
  img.src = url;
});

export async function prepareImage(file) {
  const m = model();
  const s = m.selected;
  if (!s || !replyable(s, m.shop)) throw new Error('请选择可回复的联系人');
  const key = conversationKey(s);
  const current = mediaBuffers.get(key);
  if (current && current.pending) throw new Error('正在发送图片，请稍候');
  if (!file || file.size > MAX_IMAGE_BYTES || !IMAGE_TYPES.includes(file.type)) {
    throw new Error('请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片');
  }
  // The header tells the size before anything is decoded: a small file can unpack into a
  // bitmap far larger than the window can hold.
  let head;
  try {
    head = await readAs(file, 'bytes');
  } catch {
    throw new Error('图片读取失败');
  }
  const declared = pictureSize(new Uint8Array(head));
  if (declared && (!pictureWithinLimit(declared) || declared.width > 20_000 || declared.height > 20_000)) {
    throw new Error('图片尺寸过大');
  }
  let url;
  try {
    url = await readAs(file, 'url');
  } catch {
    throw new Error('图片读取失败');
  }
  const img = await decode(url);
  if (img.naturalWidth === 0 || img.naturalWidth > 20_000 || img.naturalHeight > 20_000) throw new Error('图片尺寸过大');
  const text = String(url);
  mediaBuffers.set(key, {
    name: file.name || '粘贴的图片', preview: text, width: img.naturalWidth, height: img.naturalHeight,
    base64: text.slice(text.indexOf(',') + 1), pending: false, error: '', uncertain: false, uploaded: null,
  });
  if (state.session === key) redraw();
}

function chooseImage() {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = IMAGE_TYPES.join(',');
  input.hidden = true;
  const done = () => input.remove();
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    done();
    if (file) prepareImage(file).catch((error) => toast(messageOf(error), true));
  });
  input.addEventListener('cancel', done);
  document.body.append(input);
  input.click();
}

async function capture() {
  const s = selectedSession();
  if (!s || !replyable(s, account(s.accountId))) throw new Error('请选择可回复的联系人');
  const answer = await api('capture_image', {});
  if (!answer || answer.cancelled === true || typeof answer.base64 !== 'string') return;
  const bytes = Uint8Array.from(atob(answer.base64), (c) => c.charCodeAt(0));
  await prepareImage(new File([bytes], '截图.png', { type: 'image/png' }));
}

// ---- composer: inserting text -------------------------------------------------------------------

function insertText(text, replace) {
  const s = selectedSession();
  const editor = document.getElementById('message-input');
  if (!s || !editor || !replyable(s, account(s.accountId))) {
    toast('请选择可回复的联系人', true);
    return;
  }
  const key = conversationKey(s);
  let value = text;
  let caret = text.length;
  if (!replace) {
    const native = editor.input || editor;
    const current = String(editor.value ?? '');
    const start = typeof native.selectionStart === 'number' ? native.selectionStart : current.length;
    const end = typeof native.selectionEnd === 'number' ? native.selectionEnd : start;
    value = current.slice(0, start) + text + current.slice(end);
    caret = start + text.length;
  }
  editor.value = value;
  composeBuffers.set(key, value);
  dropChangedAttempt(key, value);
  desk.dismissed = true;
  redraw();
  Promise.resolve(editor.updateComplete).then(() => {
    editor.focus();
    const native = editor.input || editor;
    if (typeof native.setSelectionRange === 'function') native.setSelectionRange(caret, caret);
  });
}

function dropChangedAttempt(key, value) {
  const attempt = sendAttempts.get(key);
  if (attempt && !attempt.pending && attempt.text !== value) sendAttempts.delete(key);
}

// ---- side panel actions -----------------------------------------------------------------------

function needSession() {
  const s = selectedSession();
  if (!s) throw new Error('请先选择会话');
  return s;
}

function fieldValue(id) {
  const el = document.getElementById(id);
  return el ? String(el.value ?? '') : '';
}

function settingsShop() {
  const s = selectedSession();
  if (s) return account(s.accountId);
  if (state.account !== 'all') return account(state.account);
  return modeShops()[0] || null;
}

let settingsFor = '';

function quickDialog(s, id) {
  const existing = id ? records('quickReplies').find((q) => q.accountId === s.accountId && q.id === id) : null;
  const q = existing || {};
  modal(existing ? '编辑快捷回复' : '新增快捷回复', html`<input type="hidden" id="quick-id" value="${existing ? str(q.id) : ''}"><label class="field">标题<input id="quick-name" value="${str(q.name)}" placeholder="例如：发货时间"></label><label class="field">分组<input id="quick-group" value="${str(q.group)}" placeholder="例如：售前咨询"></label><label class="field">快捷码<input id="quick-shortcut" value="${str(q.shortcut)}" placeholder="输入 / 后可以用快捷码查找"></label><label class="field">回复内容<textarea id="quick-text" rows="5">${str(q.text)}</textarea></label>`,
    html`${existing ? btn('desk-quick-remove', '删除', '', { 'data-id': str(q.id) }) : ''}${btn('close-modal', '取消')}${btn('desk-quick-save', '保存', '', {}, 'primary')}`);
}

const deskActions = {
  'desk-toggle': async () => {
    desk.panel = !desk.panel;
    redraw();
  },
  'desk-quick': async () => {
    desk.panel = true;
    desk.tab = 'quick';
    redraw();
  },
  'desk-match': async () => {
    const s = needSession();
    const matches = ruleMatchesOf(s);
    desk.panel = true;
    desk.tab = 'quick';
    redraw();
    toast(matches.length ? `匹配到 ${matches.length} 条回复，请选择插入` : '没有匹配的规则，可先配置关键词回复');
  },
  'desk-rules': async () => {
    state.page = 'rules';
    state.search = '';
    render();
  },
  'desk-quick-new': async () => quickDialog(needSession(), ''),
  'desk-quick-edit': async (el) => quickDialog(needSession(), el.getAttribute('data-id') || ''),
  'desk-quick-save': async () => {
    const s = needSession();
    await api('quick_save', {
      accountId: s.accountId, id: fieldValue('quick-id'), name: fieldValue('quick-name'), group: fieldValue('quick-group'),
      shortcut: fieldValue('quick-shortcut'), text: fieldValue('quick-text'),
    });
    closeModal();
    await reload();
  },
  'desk-quick-remove': async (el) => {
    const s = needSession();
    await api('quick_remove', { accountId: s.accountId, id: el.getAttribute('data-id') || '' });
    closeModal();
    await reload();
  },
  'desk-item-insert': async (el) => {
    const s = needSession();
    const item = records('items').find((i) => i.accountId === s.accountId && i.id === el.getAttribute('data-id'));
    if (!item) return;
    insertText(`${str(item.title)}\n${money(item.priceFen)}\n${MARKETPLACE_ITEM_PAGE}?id=${encodeURIComponent(str(item.id))}`, true);
  },
  'desk-orders-sync': async () => {
    const s = needSession();
    const answer = await api('sync_chat_orders', { accountId: s.accountId, sessionId: s.id });
    await reload();
    toast(answer && answer.notice ? answer.notice : '订单已更新');
  },
  'desk-order-query': async () => {
    const s = needSession();
    await api('query_order', { accountId: s.accountId, orderId: fieldValue('desk-order-id'), sessionId: s.id });
    await reload();
  },
  'desk-customer-save': async () => {
    const s = needSession();
    await api('customer_save', {
      accountId: s.accountId, sessionId: s.id, name: fieldValue('customer-name'), tags: fieldValue('customer-tags'), note: fieldValue('customer-note'),
    });
    // The fields keep what was typed: the snapshot is replaced without drawing.
    const asked = epoch();
    const snapshot = await api('snapshot');
    if (asked === epoch() && snapshot && typeof snapshot === 'object') setData(snapshot);
    toast('客户资料已保存');
  },
  'desk-done': async () => {
    const s = needSession();
    const meta = metaOf(s);
    await api('session_meta_save', { accountId: s.accountId, sessionId: s.id, pinned: meta?.pinned === true, done: !(meta?.done === true) });
    await reload();
    toast('处理状态已保存');
  },
  'desk-staff-sync': async () => {
    const s = needSession();
    await api('sync_staff', { accountId: s.accountId });
    await reload();
  },
  'desk-settings': async () => {
    const shop = settingsShop();
    if (!shop) throw new Error('请先添加账号');
    settingsFor = shop.id;
    const c = chatSettings(shop.id);
    modal('聊天设置', html`<label class="field">输入时自动联想快捷回复<select id="settings-suggest"><option value="on" ${c.suggest ? 'selected' : ''}>开启</option><option value="off" ${c.suggest ? '' : 'selected'}>关闭（仍可输入 / 唤起）</option></select></label><label class="field">新消息提示音<select id="settings-sound"><option value="off" ${c.sound ? '' : 'selected'}>关闭</option><option value="on" ${c.sound ? 'selected' : ''}>开启</option></select></label><p class="panel-hint">按当前店铺保存；关键词建议需要人工确认发送。</p>`,
      btn('desk-settings-save', '保存', '', {}, 'primary'));
  },
  'desk-settings-save': async () => {
    const sound = fieldValue('settings-sound') === 'on';
    await api('chat_settings_save', { accountId: settingsFor, suggest: fieldValue('settings-suggest') === 'on', sound });
    if (sound) playTone();
    closeModal();
    await reload();
  },
  'desk-history': async () => {
    const s = needSession();
    const rows = messagesOf(s, true);
    modal('查找聊天记录', html`<input id="history-filter" aria-label="搜索聊天记录" placeholder="输入文字筛选已同步记录"><div class="history-rows">${rows.map((m) => html`<div class="history-row" data-text="${str(m.text).toLowerCase()}"><span class="history-time">${date(m.time)}</span><span class="history-who">${m.mine === true ? '我' : s.buyer || '联系人'}</span><span class="history-text">${str(m.text)}</span></div>`)}</div>`);
  },
  'desk-emoji': async () => {
    desk.emoji = !desk.emoji;
    redraw();
  },
  'desk-image': async () => {
    const s = selectedSession();
    if (!s || !replyable(s, account(s.accountId))) throw new Error('请选择可回复的联系人');
    chooseImage();
  },
  'desk-capture': async () => capture(),
  'desk-remove-image': async () => {
    const s = selectedSession();
    if (!s) return;
    const media = mediaBuffers.get(conversationKey(s));
    if (media && !media.pending) mediaBuffers.delete(conversationKey(s));
    redraw();
  },
  'desk-send-image': async () => sendImage(),
};

// Send buttons come back enabled from the dispatcher; their state follows the editor again.
const composing = (fn) => async (el, name) => {
  try {
    await fn(el, name);
  } finally {
    setTimeout(updateSendControls, 0);
  }
};

defineActionPrefix('desk-', composing(async (el, name) => {
  const handler = Object.hasOwn(deskActions, name) ? deskActions[name] : null;
  if (handler) await handler(el, name);
}));

defineActions({
  'sync-sessions': async () => {
    const error = await refresh({ sessions: true, force: true });
    if (error) throw new Error(error);
  },
  'sync-messages': async () => {
    const error = await refresh({ sessions: false, force: true });
    if (error) throw new Error(error);
  },
  'chat-more-sessions': async () => loadOlderSessions(true),
  'chat-more-messages': async () => loadOlderMessages(true),
  'send-live': composing(async () => sendText(false)),
  'retry-send': composing(async () => sendText(true)),
  'send-demo': composing(async () => storeTrimmed('demo_send', '演示消息已保存到本机')),
  'save-draft': composing(async () => storeTrimmed('draft_save', '草稿已保存')),
});

// ---- document listeners of the desk ---------------------------------------------------------

function onEditorKey(event) {
  if (event.isComposing || event.keyCode === 229) return;
  const s = selectedSession();
  if (!s) return;
  const key = conversationKey(s);
  const rows = suggestionsOf(s, key);
  const text = editorValue();
  if (rows.length) {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      desk.suggestionIndex = (Math.min(desk.suggestionIndex, rows.length - 1) + step + rows.length) % rows.length;
      redraw();
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      desk.dismissed = true;
      redraw();
      return;
    }
    if (event.key === 'Tab' || (event.key === 'Enter' && !event.shiftKey && text.startsWith('/'))) {
      event.preventDefault();
      const row = rows[Math.min(desk.suggestionIndex, rows.length - 1)];
      insertText(row.text, true);
      return;
    }
  }
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    if (event.repeat) return;
    const button = mediaBuffers.has(key)
      ? document.querySelector('#desk-extras [data-action="desk-send-image"]')
      : document.querySelector('#desk-footer [data-action="send-live"], #desk-footer [data-action="send-demo"]');
    if (button && !button.disabled) button.click();
  }
}

document.addEventListener('keydown', (event) => {
  const target = event.target;
  if (target instanceof Element && target.id === 'message-input') onEditorKey(event);
});

document.addEventListener('paste', (event) => {
  const target = event.target;
  if (!(target instanceof Element) || target.id !== 'message-input') return;
  const items = event.clipboardData ? [...event.clipboardData.items] : [];
  const item = items.find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  // A paste without a picture is an ordinary text paste.
  if (!item) return;
  event.preventDefault();
  const file = item.getAsFile();
  prepareImage(file).catch((error) => toast(messageOf(error), true));
});

// Files dropped anywhere on the desk never make the window navigate to them.
document.addEventListener('dragover', (event) => {
  if (document.getElementById('inbox')) event.preventDefault();
});
document.addEventListener('drop', (event) => {
  if (!document.getElementById('inbox')) return;
  event.preventDefault();
  const target = event.target;
  if (!(target instanceof Element) || !target.closest('#desk-composer')) return;
  const file = event.dataTransfer && event.dataTransfer.files ? event.dataTransfer.files[0] : null;
  if (file) prepareImage(file).catch((error) => toast(messageOf(error), true));
});

document.addEventListener('scroll', (event) => {
  const el = event.target;
  if (!(el instanceof Element)) return;
  if (el.id === 'desk-sessions') {
    if (el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 180) loadOlderSessions();
  } else if (el.id === 'desk-messages') {
    el.followLatest = nearBottom({ scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight });
    if (el.scrollTop < 80 && el.scrollHeight - el.clientHeight > 100 && !el.followLatest) loadOlderMessages();
  }
}, true);

document.addEventListener('wheel', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  const list = target.closest('#desk-sessions');
  if (list && event.deltaY > 0 && list.scrollHeight - list.scrollTop - list.clientHeight < 180) loadOlderSessions();
  const messages = target.closest('#desk-messages');
  if (messages && event.deltaY < 0 && messages.scrollTop < 80) loadOlderMessages();
}, { passive: true });

// A picture that loads late pulls the view down again while it follows the newest message.
document.addEventListener('load', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  const list = img.closest('#desk-messages');
  if (list && list.followLatest) requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
}, true);

// ---- the desk as the frame sees it ------------------------------------------------------------

const windows = createChatWindows({
  desk, composeBuffers: () => composeBuffers, model, editorText, storedDraft, findSession, refresh, redraw,
  modeShops, messageOf,
});

function click(el) {
  if (el.hasAttribute('data-chat-account')) {
    switchChatAccount(el.getAttribute('data-chat-account'));
  } else if (el.hasAttribute('data-trade-filter')) {
    desk.filter = el.getAttribute('data-trade-filter');
    state.session = '';
    redraw();
  } else if (el.hasAttribute('data-session')) {
    selectConversation(el.getAttribute('data-session'), el.getAttribute('data-account'));
  } else if (el.hasAttribute('data-desk-launch')) {
    const tab = el.getAttribute('data-desk-launch');
    if (desk.panel && desk.tab === tab) desk.panel = false;
    else {
      desk.panel = true;
      desk.tab = tab;
    }
    redraw();
  } else if (el.hasAttribute('data-desk-tab')) {
    desk.panel = true;
    desk.tab = el.getAttribute('data-desk-tab');
    redraw();
  } else if (el.hasAttribute('data-emoji')) {
    desk.emoji = false;
    insertText(el.getAttribute('data-emoji'), false);
  } else if (el.hasAttribute('data-suggest')) {
    insertText(el.getAttribute('data-suggest'), true);
  }
}

function input(event) {
  const target = event.target;
  if (target.id === 'message-input') {
    const s = selectedSession();
    if (!s) return;
    const key = conversationKey(s);
    const value = String(target.value ?? '');
    composeBuffers.set(key, value);
    dropChangedAttempt(key, value);
    desk.dismissed = false;
    redraw();
    if (isDetached()) windows.scheduleDrafts();
  } else if (target.id === 'desk-quick-search') {
    desk.query = String(target.value ?? '');
    const s = selectedSession();
    const holder = document.getElementById('desk-quick-rows');
    if (s && holder) mount(holder, quickRowsView(s));
  } else if (target.id === 'history-filter') {
    const needle = String(target.value ?? '').toLowerCase();
    for (const row of document.querySelectorAll('#modal .history-row')) {
      row.hidden = !(row.getAttribute('data-text') || '').includes(needle);
    }
  }
}

function change(event) {
  if (event.target.id === 'desk-group') {
    desk.group = String(event.target.value ?? '全部');
    redraw();
  }
}

function reset() {
  Object.assign(desk, { filter: '全部', tab: 'quick', panel: false, group: '全部', query: '', emoji: false, suggestionIndex: 0, dismissed: false });
  accountSessions = new Map();
  paging = new ChatPaging(PAGE);
  historyPaging = new ChatPaging(PAGE);
  composeBuffers = new Map();
  sendAttempts = new Map();
  mediaBuffers = new Map();
  historyPrepending = new Set();
  historyUpdated = new Map();
  regions.clear();
  scheduler.drop();
  chat.lastError = '';
  chat.lastAt = 0;
  windows.reset();
}

features.desk = {
  view: deskView,
  onScreen: () => Boolean(document.getElementById('inbox')),
  redraw,
  afterMount,
  click,
  change,
  input,
  refresh,
  reset,
  chatReturn: (payload) => windows.chatReturn(payload),
  takeCloseRequest: () => windows.takeCloseRequest(),
  dropBuffer: (key) => composeBuffers.delete(key),
};

definePage('chat', () => deskView());
