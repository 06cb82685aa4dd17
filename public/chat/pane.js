// The chat desk's conversation pane, drawn and patched by itself: its heading, the product strip,
// the messages with their time lines, the reader's place in them, scrolling to the newest
// message, and loading older messages.
import { account, api, chat, epoch, isSingleChat, productVisual, reload, state } from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { btn, date, demoPicture, empty, money, pictureAddress, productMedia, time } from '../app/view.js';
import { desk, historyKey, itemOf, messagesOf, redraw, selectedSession, str } from './desk.js';
import { captureReading, conversationKey, nearBottom, restoredScrollTop } from './model.js';
import { avatar, drawn, moreFooter, swap } from './small-views.js';

const TIME_LINE_GAP_MS = 300_000;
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

function messagesView(s, shop) {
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

// ---- the pane as the desk draws it ------------------------------------------------------------

// The pane of the selected conversation for a full drawing (of the desk, or of the pane when the
// selection changed), without its composer; the empty state when none is selected.
export function paneView(m) {
  if (!m.selected) {
    for (const id of ['desk-pane-head', 'desk-product', 'desk-messages']) drawn(id, undefined);
    return html`<div class="pane-empty">${empty('选择一个会话', '在左侧查看最近消息')}</div>`;
  }
  const s = m.selected;
  return html`<div class="pane-head" id="desk-pane-head">${drawn('desk-pane-head', paneHeadView(s, m.shop))}</div><div class="pane-product" id="desk-product">${drawn('desk-product', productView(s))}</div><div class="message-list" id="desk-messages">${drawn('desk-messages', messagesView(s, m.shop))}</div>`;
}

// What brings the pane of the conversation on screen up to date, keeping the reader's place.
export function paneUpdate(m) {
  const s = m.selected;
  if (!s) return () => {};
  const head = paneHeadView(s, m.shop);
  const product = productView(s);
  const messages = messagesView(s, m.shop);
  return () => {
    swap('desk-pane-head', head);
    swap('desk-product', product);
    patchMessages(messages, conversationKey(s));
  };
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

function patchMessages(markup, key) {
  const list = document.getElementById('desk-messages');
  if (!list || desk.regions.get('desk-messages') === String(markup)) return;
  const before = messageGeometry(list);
  const reading = captureReading(before.view, before.messages, desk.historyPrepending.has(key));
  list.followLatest = reading.atBottom;
  // A reader among older messages keeps their place: the new content is laid out in full (not at
  // estimated heights) until it has been drawn once and its messages remember their heights.
  if (!reading.atBottom) list.classList.add('placing');
  swap('desk-messages', markup);
  const after = messageGeometry(list);
  list.scrollTop = restoredScrollTop(reading, after.view, after.messages);
  // Components inside the new content may still change size once drawn: place it again then.
  if (reading.atBottom) {
    scrollToLatest();
  } else {
    componentsSettled(list).then(frameWait).then(frameWait).then(() => {
      if (!list.isConnected) return;
      const settled = messageGeometry(list);
      list.scrollTop = restoredScrollTop(reading, settled.view, settled.messages);
      list.classList.remove('placing');
    });
  }
}

// The kit's elements that the adapter makes.
const KIT = 'wa-button, wa-input, wa-textarea, wa-select, wa-option, wa-switch, wa-number-input';

async function componentsSettled(root) {
  if (!root) return;
  const pending = [...root.querySelectorAll(KIT)].filter((el) => el.updateComplete).map((el) => el.updateComplete);
  await Promise.all(pending);
}

const frameWait = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

const atEnd = (list) => list.scrollHeight - list.clientHeight - list.scrollTop <= 1;

// Messages out of view are laid out at an estimated height until they come into view, so the end
// may move once the last ones are drawn: while the view follows the newest message it goes to the
// end again, a few frames at most.
export async function scrollToLatest() {
  const list = document.getElementById('desk-messages');
  if (!list) return;
  list.followLatest = true;
  await componentsSettled(document.getElementById('inbox'));
  await frameWait();
  await frameWait();
  for (let i = 0; i < 4 && list.isConnected && list.followLatest; i += 1) {
    list.scrollTop = list.scrollHeight;
    // Messages that came into view are drawn at their own height a frame after they did.
    await frameWait();
    await frameWait();
    if (atEnd(list)) break;
  }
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
  el.followLatest = nearBottom({ scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight });
  if (el.scrollTop < 80 && el.scrollHeight - el.clientHeight > 100 && !el.followLatest) loadOlderMessages();
}, true);

document.addEventListener('wheel', (event) => {
  const messages = event.target instanceof Element ? event.target.closest('#desk-messages') : null;
  if (messages && event.deltaY < 0 && messages.scrollTop < 80) loadOlderMessages();
}, { passive: true });

// A picture that loads late pulls the view down again while it follows the newest message.
document.addEventListener('load', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  const list = img.closest('#desk-messages');
  if (list && list.followLatest) requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
}, true);
