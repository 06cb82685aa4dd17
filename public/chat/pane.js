// The chat desk's conversation pane, drawn and patched by itself: its heading, the product strip,
// the head of its message list (the older-messages footer, the "已加载" line, the empty state),
// and loading older messages. The message list itself is messages.js.
import { account, api, chat, epoch, isSingleChat, productVisual, reload, state } from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { btn, empty, money, time } from '../app/view.js';
import { desk, historyKey, itemOf, messagesOf, redraw, selectedSession } from './desk.js';
import {
  messagesOpened, messagesOpening, messagesUpdate, scrolled, scrollToLatest, stillFilling,
} from './messages.js';
import { conversationKey } from './model.js';
import { avatar, drawn, moreFooter, swap } from './small-views.js';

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

function historyHeadView(s, shop, shown) {
  const live = shop && shop.mode === 'live';
  const more = live && !(s.messagePage && s.messagePage.hasMore === false);
  const footer = moreFooter(desk.historyPaging.state(historyKey(s)), more, 'chat-more-messages', '更早的消息', '已到最早消息');
  const synced = s.messagesSyncedAt ? html`<div class="history-line">已加载 ${String(shown.length)} 条消息 · 更新于 ${time(s.messagesSyncedAt)}</div>` : '';
  const none = shown.length ? '' : html`<div class="history-empty">${chat.lastError ? '消息读取失败，请点右上角重试' : '正在读取最近聊天记录…'}</div>`;
  return html`${footer}${synced}${none}`;
}

// ---- the pane as the desk draws it ------------------------------------------------------------

// The pane of the selected conversation for a full drawing (of the desk, or of the pane when the
// selection changed), without its composer; its messages are built with it and drawn by
// `paneOpened` once the pane is on screen. The empty state when none is selected.
export function paneView(m) {
  desk.opening = null;
  if (!m.selected) {
    for (const id of ['desk-pane-head', 'desk-product', 'desk-history-head']) drawn(id, undefined);
    return html`<div class="pane-empty">${empty('选择一个会话', '在左侧查看最近消息')}</div>`;
  }
  const s = m.selected;
  desk.opening = messagesOpening(s, m.shop);
  return html`<div class="pane-head" id="desk-pane-head">${drawn('desk-pane-head', paneHeadView(s, m.shop))}</div><div class="pane-product" id="desk-product">${drawn('desk-product', productView(s))}</div><div class="message-list" id="desk-messages"><div class="history-head" id="desk-history-head">${drawn('desk-history-head', historyHeadView(s, m.shop, messagesOf(s)))}</div></div>`;
}

// Once the pane is on screen: its messages, at the newest.
export function paneOpened(m) {
  const { opening } = desk;
  desk.opening = null;
  if (!opening || !m.selected || opening.key !== conversationKey(m.selected)) return;
  messagesOpened(opening);
  scrollToLatest();
}

// What brings the pane of the conversation on screen up to date, keeping the reader's place.
export function paneUpdate(m) {
  const s = m.selected;
  if (!s) return () => {};
  const head = paneHeadView(s, m.shop);
  const product = productView(s);
  const history = historyHeadView(s, m.shop, messagesOf(s));
  const messages = messagesUpdate(s, m.shop);
  return () => {
    swap('desk-pane-head', head);
    swap('desk-product', product);
    swap('desk-history-head', history);
    messages();
  };
}

// ---- older messages ---------------------------------------------------------------------------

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

// The reader's place follows every scroll; near the top (or the wheel turning up there) older
// messages load.
document.addEventListener('scroll', (event) => {
  const el = event.target;
  if (!(el instanceof Element) || el.id !== 'desk-messages') return;
  scrolled(el);
  // Stored messages still being drawn come before any older ones are asked for.
  if (stillFilling(el)) return;
  if (el.scrollTop < 80 && el.scrollHeight - el.clientHeight > 100 && !el.followLatest) loadOlderMessages();
}, true);

document.addEventListener('wheel', (event) => {
  const messages = event.target instanceof Element ? event.target.closest('#desk-messages') : null;
  if (messages && event.deltaY < 0 && messages.scrollTop < 80 && !stillFilling(messages)) loadOlderMessages();
}, { passive: true });
