// The chat desk's conversation pane: its heading, the product strip, the messages with their
// time lines, and loading older messages.
import { account, api, chat, epoch, isSingleChat, productVisual, reload, state } from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { btn, date, demoPicture, money, pictureAddress, productMedia, time } from '../app/view.js';
import { desk, historyKey, itemOf, messagesOf, selectedSession, str } from './desk.js';
import { moreFooter } from './list.js';
import { conversationKey } from './model.js';
import { redraw } from './redraw.js';
import { avatar } from './small-views.js';

const TIME_LINE_GAP_MS = 300_000;
// ---- conversation pane ------------------------------------------------------------------------

export function paneHeadView(s, shop) {
  const key = conversationKey(s);
  return html`<div class="pane-person" data-detach-session="${key}" title="拖动联系人到独立窗口">${avatar(s.avatarUrl, s.buyer)}<div class="person-text"><div class="pane-name">${s.buyer || '联系人'}</div><div class="pane-shop">${shop ? shop.name : ''}</div></div></div><div class="pane-actions">${btn('sync-messages', '', 'refresh', { 'aria-label': '更新消息', title: '更新消息' }, 'icon-btn')}${btn('desk-history', '', 'clock', { 'aria-label': '查找聊天记录', title: '查找聊天记录' }, 'icon-btn')}${isSingleChat() ? '' : btn('window-chat', '', 'link', { 'aria-label': '独立聊天窗口', title: '独立聊天窗口，也可拖动联系人标题' }, 'icon-btn window-chat')}${btn('official', '闲鱼号', '', { 'data-id': s.accountId }, 'text-action')}</div>`;
}

export function productView(s) {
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

function messageView(m, s, shop, face) {
  if (m.isTip === true) return html`<div class="message-tip" data-message-id="${m.id}">${str(m.text)}</div>`;
  const mine = m.mine === true;
  const unsure = m.mine === undefined || m.mine === null;
  const name = mine ? (shop && shop.name) || '我' : m.sender || s.buyer || '联系人';
  let status = '';
  if (mine && shop && shop.mode === 'demo') status = html`<div class="message-status">本地演示</div>`;
  else if (mine && m.delivery === 'sent') status = html`<div class="message-status">已发送</div>`;
  return html`<div class="message${mine ? ' mine' : ''}" data-message-id="${m.id}">${face(mine ? shop && shop.avatarUrl : s.avatarUrl, name)}<div class="message-content"><div class="sender">${name}${unsure ? html`<span class="unsure-tag">身份待确认</span>` : ''}</div>${messageBody(m, shop)}${status}</div></div>`;
}

// The message list as last built: what it was built from, its markup, and each message's markup
// by id. The list is built again only when its messages or what they show beside them changed; a
// message is built again only when its record changed (the same object is taken as it is, a new
// one is compared as text).
const EMPTY_HISTORY = { context: '', shown: [], markup: raw(''), messages: new Map() };

export function messagesView(s, shop) {
  const shown = messagesOf(s);
  const live = shop && shop.mode === 'live';
  const more = live && !(s.messagePage && s.messagePage.hasMore === false);
  const st = desk.historyPaging.state(historyKey(s));
  const speakers = JSON.stringify([shop && shop.mode, shop && shop.name, shop && shop.id, shop && shop.avatarUrl, s.buyer, s.avatarUrl]);
  const context = JSON.stringify([
    conversationKey(s), speakers, more, st.pending, st.error, s.messagesSyncedAt, shown.length ? '' : chat.lastError,
  ]);
  const history = desk.history || EMPTY_HISTORY;
  if (history.context === context && history.shown.length === shown.length && history.shown.every((m, i) => m === shown[i])) {
    return history.markup;
  }
  const footer = moreFooter(st, more, 'chat-more-messages', '更早的消息', '已到最早消息');
  const synced = s.messagesSyncedAt ? html`<div class="history-line">已加载 ${String(shown.length)} 条消息 · 更新于 ${time(s.messagesSyncedAt)}</div>` : '';
  let markup;
  const messages = new Map();
  if (!shown.length) {
    markup = html`${footer}${synced}<div class="history-empty">${chat.lastError ? '消息读取失败，请点右上角重试' : '正在读取最近聊天记录…'}</div>`;
  } else {
    const faces = new Map();
    const face = (url, name) => {
      const k = JSON.stringify([url, name]);
      if (!faces.has(k)) faces.set(k, avatar(url, name));
      return faces.get(k);
    };
    const out = [];
    let previous = null;
    for (const m of shown) {
      const at = Number(m.time) || 0;
      if (previous === null || at - previous > TIME_LINE_GAP_MS) out.push(html`<div class="time-line">${date(at)}</div>`);
      previous = at;
      const id = str(m.id);
      let entry = history.messages.get(id);
      if (!entry || entry.speakers !== speakers
        || (entry.m !== m && (entry.text ??= JSON.stringify(entry.m)) !== JSON.stringify(m))) {
        entry = { m, speakers, text: null, markup: messageView(m, s, shop, face) };
      } else if (entry.m !== m) {
        entry = { ...entry, m };
      }
      if (!messages.has(id)) messages.set(id, entry);
      out.push(entry.markup);
    }
    markup = html`${footer}${synced}${out}`;
  }
  desk.history = { context, shown, markup, messages };
  return markup;
}

export async function loadOlderMessages(retry = false) {
  if (state.page !== 'chat' || chat.running) return;
  const s = selectedSession();
  const shop = s ? account(s.accountId) : null;
  if (!s || !shop || shop.mode !== 'live' || (s.messagePage && s.messagePage.hasMore === false)) return;
  const key = conversationKey(s);
  const asked = epoch();
  const store = desk.historyPaging;
  const marks = desk.historyPrepending;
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
  if (asked === epoch() && store === desk.historyPaging && state.page === 'chat') redraw();
}
