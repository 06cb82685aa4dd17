// The chat desk's conversation pane, drawn and patched by itself: its heading, the product strip,
// the messages with their time lines, the reader's place in them, scrolling to the newest
// message, and loading older messages.
import { account, api, chat, epoch, isSingleChat, productVisual, reload, state } from '../app/frame.js';
import { html, raw } from '../app/html.js';
import { btn, date, demoPicture, empty, money, pictureAddress, productMedia, time } from '../app/view.js';
import { desk, historyKey, itemOf, messagesOf, redraw, selectedSession, str } from './desk.js';
import { captureReading, conversationKey, nearBottom, restoredScrollTop } from './model.js';
import { avatar, drawn, elementsOf, moreFooter, swap } from './small-views.js';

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

// ---- the message list ---------------------------------------------------------------------------

// The list holds its head (the older-messages footer, the "已加载" line, or the empty state) and
// then the messages, in chunks of a few dozen that are laid out and painted only near the view,
// so that what a keystroke or a frame costs does not grow with a long conversation. Each message
// with the time line before it is a unit. A conversation opens with its newest messages (more
// than fill the pane); the older ones are built in later tasks and come in above them, keeping the
// reader's place. Afterwards a redraw compares the messages with those drawn by the snapshot's
// identity of the record, or, for a record that is a new object, by the fields its view shows;
// only the units that changed, came or went are touched.
const FIRST = 20;
const CHUNK = 40;
// The time a task of building older messages takes at most, about; the first one, just after the
// conversation opened (when the seller may scroll or type at once), takes less.
const FILL_MS = 40;
const FIRST_FILL_MS = 8;
// The height a chunk not yet drawn is taken to have, per message.
const ESTIMATE_PX = 76;

const SHOWN_FIELDS = ['id', 'time', 'isTip', 'mine', 'sender', 'text', 'imageUrl', 'delivery'];
const CARD_FIELDS = ['title', 'description', 'button'];
const cardOf = (m) => (m.card && typeof m.card === 'object' ? m.card : null);

function sameMessage(a, b) {
  if (a === b) return true;
  if (SHOWN_FIELDS.some((f) => a[f] !== b[f])) return false;
  const ca = cardOf(a);
  const cb = cardOf(b);
  if (!ca || !cb) return ca === cb;
  return CARD_FIELDS.every((f) => ca[f] === cb[f]);
}

// What every message shows beside its own record: the shop and the buyer.
function speakersOf(s, shop) {
  return [shop && shop.mode, shop && shop.name, shop && shop.id, shop && shop.avatarUrl, s.buyer, s.avatarUrl].map(str).join('\u0000');
}

const timeOf = (m) => Number(m.time) || 0;
const lineBefore = (shown, i) => i === 0 || timeOf(shown[i]) - timeOf(shown[i - 1]) > TIME_LINE_GAP_MS;

function historyHeadView(s, shop, shown) {
  const live = shop && shop.mode === 'live';
  const more = live && !(s.messagePage && s.messagePage.hasMore === false);
  const footer = moreFooter(desk.historyPaging.state(historyKey(s)), more, 'chat-more-messages', '更早的消息', '已到最早消息');
  const synced = s.messagesSyncedAt ? html`<div class="history-line">已加载 ${String(shown.length)} 条消息 · 更新于 ${time(s.messagesSyncedAt)}</div>` : '';
  const none = shown.length ? '' : html`<div class="history-empty">${chat.lastError ? '消息读取失败，请点右上角重试' : '正在读取最近聊天记录…'}</div>`;
  return html`${footer}${synced}${none}`;
}

// The units of shown[from, to): each {id, m, line, markup, nodes}; a unit drawn before (`known`,
// by id) is taken again when its message and its time line are unchanged.
function unitsOf(shown, from, to, s, shop, known = null) {
  const faces = new Map();
  const face = (url, name) => {
    const k = `${str(url)}\u0000${str(name)}`;
    if (!faces.has(k)) faces.set(k, avatar(url, name));
    return faces.get(k);
  };
  const taken = new Set();
  const units = [];
  for (let i = from; i < to; i += 1) {
    const m = shown[i];
    const id = str(m.id);
    const line = lineBefore(shown, i);
    const old = known ? known.get(id) : null;
    if (old && !taken.has(old) && old.line === line && sameMessage(old.m, m)) {
      taken.add(old);
      old.m = m;
      units.push(old);
    } else {
      const markup = html`${line ? html`<div class="time-line">${date(timeOf(m))}</div>` : ''}${messageView(m, s, shop, face)}`;
      units.push({ id, m, line, markup, nodes: null });
    }
  }
  return units;
}

// Makes the nodes of the units that have none, all in one go; false when the markup did not
// give one node per time line and message.
function makeNodes(units) {
  const fresh = units.filter((u) => !u.nodes);
  if (!fresh.length) return true;
  const made = elementsOf(html`${fresh.map((u) => u.markup)}`);
  if (made.length !== fresh.reduce((n, u) => n + (u.line ? 2 : 1), 0)) return false;
  let at = 0;
  for (const u of fresh) {
    const count = u.line ? 2 : 1;
    u.nodes = made.slice(at, at + count);
    at += count;
  }
  return true;
}

// A chunk that changes height above the view (drawn at last at its own height rather than the
// estimate, a picture that loaded) would move what the reader sees: the view moves with it, after
// the layout and before the frame is drawn. At the newest message the view stays there. Each
// message list has its own observer of its chunks, let go with the list.
const chunkHeights = new WeakMap();

function chunksResized(list, entries) {
  if (!list.isConnected) return;
  const box = list.getBoundingClientRect();
  let shift = 0;
  for (const { target: chunk } of entries) {
    const r = chunk.getBoundingClientRect();
    const before = chunkHeights.get(chunk);
    chunkHeights.set(chunk, r.height);
    if (before === undefined || list.followLatest || chunk.parentElement !== list) continue;
    // Where its bottom stood before it changed (those above it that changed moved it already).
    if (r.top - shift - box.top + before <= 0) shift += r.height - before;
  }
  if (list.followLatest) list.scrollTop = list.scrollHeight;
  else if (shift) list.scrollTop += shift;
}

function watchChunks(list) {
  return typeof ResizeObserver === 'function' ? new ResizeObserver((entries) => chunksResized(list, entries)) : null;
}

function newChunk(count, st) {
  const chunk = document.createElement('div');
  chunk.className = 'message-chunk';
  chunk.style.containIntrinsicBlockSize = `auto ${count * ESTIMATE_PX}px`;
  if (st.watch) st.watch.observe(chunk);
  return chunk;
}

// Lays chunks out in full until they have been drawn once (and remember their height).
function placing(chunks) {
  for (const chunk of chunks) chunk.classList.add('placing');
  frameWait().then(frameWait).then(() => {
    for (const chunk of chunks) chunk.classList.remove('placing');
  });
}

// The units in new chunks of CHUNK units, in order.
function chunksOf(units, st) {
  const chunks = [];
  for (let i = 0; i < units.length; i += CHUNK) {
    const part = units.slice(i, i + CHUNK);
    const chunk = newChunk(part.length, st);
    for (const u of part) chunk.append(...u.nodes);
    chunks.push(chunk);
  }
  return chunks;
}

// The reader's place in the list: the view, and the first message whose lower edge lies below the
// list's upper edge (looked for in the first chunk that reaches into the view), in the list's
// content coordinates.
function readingOf(list, prepending) {
  const box = list.getBoundingClientRect();
  const view = { scrollTop: list.scrollTop, clientHeight: list.clientHeight, scrollHeight: list.scrollHeight };
  let anchor = null;
  for (const chunk of list.querySelectorAll(':scope > .message-chunk')) {
    if (chunk.getBoundingClientRect().bottom <= box.top) continue;
    for (const el of chunk.querySelectorAll('[data-message-id]')) {
      const r = el.getBoundingClientRect();
      if (r.bottom > box.top) {
        anchor = { id: el.getAttribute('data-message-id'), top: r.top - box.top + list.scrollTop, height: r.height };
        break;
      }
    }
    break;
  }
  return captureReading(view, anchor ? [anchor] : [], prepending);
}

function placeOf(list, reading) {
  const view = { scrollTop: list.scrollTop, clientHeight: list.clientHeight, scrollHeight: list.scrollHeight };
  const el = reading.anchorId === null ? null : list.querySelector(`[data-message-id="${CSS.escape(reading.anchorId)}"]`);
  const messages = [];
  if (el) {
    const r = el.getBoundingClientRect();
    messages.push({ id: reading.anchorId, top: r.top - list.getBoundingClientRect().top + list.scrollTop, height: r.height });
  }
  return restoredScrollTop(reading, view, messages);
}

// Puts the reader back: at the newest message when they were there, else with the same message at
// the same place, and again once what came in has been drawn at its own size.
function restore(list, reading) {
  list.followLatest = reading.atBottom;
  if (reading.atBottom) {
    list.scrollTop = list.scrollHeight;
    scrollToLatest();
    return;
  }
  list.scrollTop = placeOf(list, reading);
  componentsSettled(list).then(frameWait).then(frameWait).then(() => {
    if (list.isConnected && !list.followLatest) list.scrollTop = placeOf(list, reading);
  });
}

// Draws the messages of a conversation into the list from scratch: its newest ones now, the older
// ones in later tasks. With `reading`, the reader's place is kept.
function openMessages(list, s, shop, reading = null) {
  const shown = messagesOf(s);
  for (const chunk of list.querySelectorAll(':scope > .message-chunk')) chunk.remove();
  if (desk.history && desk.history.watch) desk.history.watch.disconnect();
  const from = Math.max(0, shown.length - FIRST);
  const units = unitsOf(shown, from, shown.length, s, shop);
  const st = {
    list, key: conversationKey(s), speakers: speakersOf(s, shop), units, filling: false, changes: 0, watch: watchChunks(list),
  };
  desk.history = st;
  if (!makeNodes(units)) throw new Error('message of unexpected markup');
  // What opens in view is laid out at once, at its own height.
  const chunks = chunksOf(units, st);
  placing(chunks);
  list.append(...chunks);
  if (reading) restore(list, reading);
  if (from > 0) fillLater(st);
}

// Where the units drawn stand in `shown`: after its first `from` messages; -1 when the first of
// them is no longer there.
function drawnFrom(st, shown) {
  if (!st.units.length) return shown.length;
  const first = st.units[0].id;
  for (let i = 0; i < shown.length; i += 1) if (str(shown[i].id) === first) return i;
  return -1;
}

// Whether older stored messages of the list are still being drawn.
function stillFilling(list) {
  const st = desk.history;
  return Boolean(st && st.list === list && st.filling);
}

const nextTask = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});

// Adds the older stored messages above those drawn: they are built a chunk at a time in tasks of
// about FILL_MS each, off the page (so nothing on screen changes, and no frame has to be drawn,
// until they are all there), then put in place at once, keeping the reader's place.
async function fillLater(st) {
  st.filling = true;
  let built = [];
  let units = [];
  let seen = st.changes;
  try {
    // Not before the frame with the newest messages has been drawn.
    await frameWait();
    for (;;) {
      await nextTask();
      const s = selectedSession();
      if (desk.history !== st || !st.list.isConnected || !s || conversationKey(s) !== st.key) return;
      // What was built before the messages on screen changed is built again.
      if (st.changes !== seen) {
        built = [];
        units = [];
        seen = st.changes;
      }
      const shown = messagesOf(s);
      let from = drawnFrom(st, shown);
      if (from < 0) return;
      from -= units.length;
      const shop = account(s.accountId);
      const started = performance.now();
      const budget = built.length ? FILL_MS : FIRST_FILL_MS;
      while (from > 0 && performance.now() - started < budget) {
        const part = unitsOf(shown, Math.max(0, from - CHUNK), from, s, shop);
        if (!makeNodes(part)) return;
        built = [...chunksOf(part, st), ...built];
        units = [...part, ...units];
        from -= part.length;
      }
      if (from > 0) continue;
      const { list } = st;
      const follow = list.followLatest === true;
      const height = list.scrollHeight;
      const top = list.scrollTop;
      list.querySelector(':scope > .history-head').after(...built);
      st.units = [...units, ...st.units];
      list.scrollTop = follow ? list.scrollHeight : top + list.scrollHeight - height;
      // The heights the view was placed by: a chunk drawn later at another height moves it again.
      for (const chunk of built) chunkHeights.set(chunk, chunk.getBoundingClientRect().height);
      return;
    }
  } finally {
    st.filling = false;
  }
}

// What brings the messages on screen up to date: the units that changed, came or went, worked out
// now against those drawn, and put on screen (keeping the reader's place) when it runs.
function messagesUpdate(s, shop) {
  const list = document.getElementById('desk-messages');
  if (!list) return () => {};
  const st = desk.history;
  const prepending = desk.historyPrepending.has(conversationKey(s));
  const again = () => openMessages(list, s, shop, readingOf(list, prepending));
  if (!st || st.list !== list || st.key !== conversationKey(s) || st.speakers !== speakersOf(s, shop)) return again;
  const shown = messagesOf(s);
  const from = drawnFrom(st, shown);
  if (from < 0) return again;
  const old = st.units;
  const units = unitsOf(shown, from, shown.length, s, shop, new Map(old.map((u) => [u.id, u])));
  let head = 0;
  while (head < old.length && head < units.length && old[head] === units[head]) head += 1;
  let tail = 0;
  while (tail < old.length - head && tail < units.length - head && old[old.length - 1 - tail] === units[units.length - 1 - tail]) tail += 1;
  if (head === old.length && head === units.length) return () => {};
  const going = old.slice(head, old.length - tail);
  const coming = units.slice(head, units.length - tail);
  const next = tail ? old[old.length - tail] : null;
  return () => {
    const reading = readingOf(list, prepending);
    if (!makeNodes(coming)) {
      openMessages(list, s, shop, reading);
      return;
    }
    const staying = new Set(coming);
    for (const u of going) {
      if (staying.has(u)) continue;
      const chunk = u.nodes[0].parentNode;
      for (const node of u.nodes) node.remove();
      if (chunk && chunk !== list && !chunk.firstChild) chunk.remove();
    }
    if (next) {
      for (const u of coming) next.nodes[0].before(...u.nodes);
    } else {
      // New messages at the end fill the last chunk, then new ones.
      let last = list.querySelector(':scope > .message-chunk:last-child');
      let room = last ? CHUNK - last.querySelectorAll(':scope > [data-message-id]').length : 0;
      for (const u of coming) {
        if (room <= 0) {
          last = newChunk(Math.min(CHUNK, coming.length), st);
          list.append(last);
          room = CHUNK;
        }
        last.append(...u.nodes);
        room -= 1;
      }
    }
    st.units = units;
    st.changes += 1;
    restore(list, reading);
  };
}

// ---- the pane as the desk draws it ------------------------------------------------------------

// The pane of the selected conversation for a full drawing (of the desk, or of the pane when the
// selection changed), without its composer and with no messages yet (`paneOpened` draws them);
// the empty state when none is selected.
export function paneView(m) {
  if (!m.selected) {
    for (const id of ['desk-pane-head', 'desk-product', 'desk-history-head']) drawn(id, undefined);
    return html`<div class="pane-empty">${empty('选择一个会话', '在左侧查看最近消息')}</div>`;
  }
  const s = m.selected;
  return html`<div class="pane-head" id="desk-pane-head">${drawn('desk-pane-head', paneHeadView(s, m.shop))}</div><div class="pane-product" id="desk-product">${drawn('desk-product', productView(s))}</div><div class="message-list" id="desk-messages"><div class="history-head" id="desk-history-head">${drawn('desk-history-head', historyHeadView(s, m.shop, messagesOf(s)))}</div></div>`;
}

// Once the pane is on screen: its messages, at the newest.
export function paneOpened(m) {
  const list = document.getElementById('desk-messages');
  if (!list || !m.selected) return;
  openMessages(list, m.selected, m.shop);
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
  await componentsSettled(document.getElementById('desk-pane'));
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
  // Stored messages still being drawn come before any older ones are asked for.
  if (stillFilling(el)) return;
  if (el.scrollTop < 80 && el.scrollHeight - el.clientHeight > 100 && !el.followLatest) loadOlderMessages();
}, true);

document.addEventListener('wheel', (event) => {
  const messages = event.target instanceof Element ? event.target.closest('#desk-messages') : null;
  if (messages && event.deltaY < 0 && messages.scrollTop < 80 && !stillFilling(messages)) loadOlderMessages();
}, { passive: true });

// A picture that loads late pulls the view down again while it follows the newest message.
document.addEventListener('load', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  const list = img.closest('#desk-messages');
  if (list && list.followLatest) requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
}, true);
