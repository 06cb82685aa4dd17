// The conversation pane's message list, drawn and patched by itself: the messages with their time
// lines, in chunks that are laid out and painted only near the view; a conversation opened at its
// newest messages, the older ones built in later tasks (the background fill); the update that
// brings the list up to the snapshot wherever messages came, went or changed; the reader's place
// kept through all of it, and scrolling to the newest message.
//
// Everything that reads a record is built before anything goes on screen (`messagesOpening`,
// `messagesUpdate` build, the functions they answer put), so a record the view cannot draw leaves
// the list as it was, under the desk's one guard.
import { account } from '../app/frame.js';
import { html } from '../app/html.js';
import { btn, date, demoPicture, pictureAddress, productMedia } from '../app/view.js';
import { desk, displayFailed, messagesOf, selectedSession, str } from './desk.js';
import { captureReading, conversationKey, nearBottom, restoredScrollTop } from './model.js';
import { avatar, elementsOf } from './small-views.js';

const TIME_LINE_GAP_MS = 300_000;
// A conversation opens with its newest FIRST messages (more than fill the pane); the messages
// stand in chunks of CHUNK.
const FIRST = 20;
const CHUNK = 40;
// The time a task of the background fill takes at most, about; the first one, just after the
// conversation opened (when the seller may scroll or type at once), takes less.
const FILL_MS = 40;
const FIRST_FILL_MS = 8;
// The height a chunk not yet drawn is taken to have, per message.
const ESTIMATE_PX = 76;

// ---- one message --------------------------------------------------------------------------------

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

// A message drawn before is taken again when the record is the same, or, for a record that is a
// new object, when the fields its view shows are.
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

// ---- units: a message with the time line before it --------------------------------------------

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

// Whether `units` still stand for shown[from, from + units.length) as they were built.
function stillStanding(units, shown, from) {
  return from >= 0 && from + units.length <= shown.length && units.every((u, i) => {
    const m = shown[from + i];
    return u.id === str(m.id) && u.line === lineBefore(shown, from + i) && sameMessage(u.m, m);
  });
}

// Makes the nodes of the units that have none, all in one go, off the page; false when the markup
// did not give one node per time line and message.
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

// ---- chunks -------------------------------------------------------------------------------------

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

// Lays chunks out in full until they have been drawn once.
function placing(chunks) {
  for (const chunk of chunks) chunk.classList.add('placing');
  frameWait().then(frameWait).then(() => {
    for (const chunk of chunks) chunk.classList.remove('placing');
  });
}

// Notes the heights new chunks above the view were placed by: one drawn later at another height
// moves the view again.
function placedBy(chunks) {
  for (const chunk of chunks) chunkHeights.set(chunk, chunk.getBoundingClientRect().height);
}

// ---- the reader's place -------------------------------------------------------------------------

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

// ---- opening a conversation ---------------------------------------------------------------------

// What the list draws of a conversation from scratch, built now: its newest messages, with their
// nodes made off the page; the older ones (`owed`) are left to the background fill.
export function messagesOpening(s, shop) {
  const shown = messagesOf(s);
  const from = Math.max(0, shown.length - FIRST);
  const units = unitsOf(shown, from, shown.length, s, shop);
  if (!makeNodes(units)) throw new Error('message of unexpected markup');
  return { key: conversationKey(s), speakers: speakersOf(s, shop), units, owed: from > 0 };
}

// Puts an opening in the list in place of what it showed; with `reading`, the reader's place is
// kept. The list's state (`desk.history`): the list, the conversation, the speakers drawn, the
// units drawn in order, whether stored messages before them are left to the fill (`owed`), whether
// the fill runs, and the observer of its chunks.
function putOpening(list, opening, reading = null) {
  for (const chunk of list.querySelectorAll(':scope > .message-chunk')) chunk.remove();
  if (desk.history && desk.history.watch) desk.history.watch.disconnect();
  const st = {
    list, key: opening.key, speakers: opening.speakers, units: opening.units, owed: opening.owed, filling: false, watch: watchChunks(list),
  };
  desk.history = st;
  // What opens in view is laid out at once, at its own height.
  const chunks = chunksOf(st.units, st);
  placing(chunks);
  list.append(...chunks);
  if (reading) restore(list, reading);
  if (st.owed) fillLater(st);
}

// Once the pane is on screen: the messages of an opening built with it.
export function messagesOpened(opening) {
  const list = document.getElementById('desk-messages');
  if (list) putOpening(list, opening);
}

// Where the units drawn start in `shown`: at its first message, unless older ones are left to the
// fill, then where the first drawn stands (-1 when it is no longer there).
function drawnFrom(st, shown) {
  if (!st.owed) return 0;
  const first = st.units[0].id;
  for (let i = 0; i < shown.length; i += 1) if (str(shown[i].id) === first) return i;
  return -1;
}

// Whether older stored messages of the list are still being drawn.
export function stillFilling(list) {
  const st = desk.history;
  return Boolean(st && st.list === list && st.filling);
}

const nextTask = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(0);
});

// The background fill: the stored messages older than those drawn are built a chunk at a time in
// tasks of about FILL_MS each, off the page (so nothing on screen changes, and no frame has to be
// drawn, until they are all there), then put in place at once, keeping the reader's place. What
// was built is built again when the messages it stands for changed meanwhile; messages that come
// above those drawn while it runs are its to draw.
async function fillLater(st) {
  st.filling = true;
  let built = [];
  let units = [];
  try {
    // Not before the frame with the newest messages has been drawn.
    await frameWait();
    for (;;) {
      await nextTask();
      const s = selectedSession();
      if (desk.history !== st || !st.owed || !st.list.isConnected || !s || conversationKey(s) !== st.key) return;
      const shown = messagesOf(s);
      const top = drawnFrom(st, shown);
      if (top < 0) return;
      let from = top - units.length;
      if (!stillStanding(units, shown, from)) {
        if (st.watch) for (const chunk of built) st.watch.unobserve(chunk);
        built = [];
        units = [];
        from = top;
      }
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
      const scrolled = list.scrollTop;
      list.querySelector(':scope > .history-head').after(...built);
      st.units = [...units, ...st.units];
      st.owed = false;
      list.scrollTop = follow ? list.scrollHeight : scrolled + list.scrollHeight - height;
      placedBy(built);
      return;
    }
  } catch {
    // A record the view cannot draw: what is on screen stays, and the seller is told.
    displayFailed();
  } finally {
    st.filling = false;
  }
}

// ---- bringing the list up to date ---------------------------------------------------------------

// Puts `units` before `next` (a unit on screen): in its chunk, or, when it starts its chunk, in
// chunks of their own before it (so pages of older messages do not grow one chunk without end).
function putBefore(list, st, next, units) {
  const chunk = next.nodes[0].parentNode;
  if (chunk.firstChild !== next.nodes[0]) {
    for (const u of units) next.nodes[0].before(...u.nodes);
    return [];
  }
  const chunks = chunksOf(units, st);
  chunk.before(...chunks);
  return chunks;
}

// Puts `units` at the end of the list: they fill the last chunk, then new ones.
function putAtEnd(list, st, units) {
  let last = list.querySelector(':scope > .message-chunk:last-child');
  let room = last ? CHUNK - last.querySelectorAll(':scope > [data-message-id]').length : 0;
  for (const u of units) {
    if (room <= 0) {
      last = newChunk(Math.min(CHUNK, units.length), st);
      list.append(last);
      room = CHUNK;
    }
    last.append(...u.nodes);
    room -= 1;
  }
}

// What brings the list up to the snapshot: the units that changed, came or went, worked out now
// against those drawn (their nodes made off the page), and put on screen, keeping the reader's
// place, when it runs. Messages before those drawn are drawn too, unless the fill is still to
// draw them; a list that had none opens as a conversation does.
export function messagesUpdate(s, shop) {
  const list = document.getElementById('desk-messages');
  if (!list) return () => {};
  const st = desk.history;
  const prepending = desk.historyPrepending.has(conversationKey(s));
  const reopen = () => {
    const opening = messagesOpening(s, shop);
    return () => putOpening(list, opening, readingOf(list, prepending));
  };
  if (!st || st.list !== list || st.key !== conversationKey(s) || st.speakers !== speakersOf(s, shop)) return reopen();
  const shown = messagesOf(s);
  if (!st.units.length) return shown.length ? reopen() : () => {};
  const from = drawnFrom(st, shown);
  if (from < 0) return reopen();
  const old = st.units;
  const units = unitsOf(shown, from, shown.length, s, shop, new Map(old.map((u) => [u.id, u])));
  let head = 0;
  while (head < old.length && head < units.length && old[head] === units[head]) head += 1;
  let tail = 0;
  while (tail < old.length - head && tail < units.length - head && old[old.length - 1 - tail] === units[units.length - 1 - tail]) tail += 1;
  if (head === old.length && head === units.length) return () => {};
  const going = old.slice(head, old.length - tail);
  const coming = units.slice(head, units.length - tail);
  if (!makeNodes(coming)) return reopen();
  return () => {
    const reading = readingOf(list, prepending);
    const staying = new Set(coming);
    const left = new Set(going.map((u) => u.nodes[0].parentNode));
    for (const u of going) if (!staying.has(u)) for (const node of u.nodes) node.remove();
    let above = [];
    if (tail) above = putBefore(list, st, old[old.length - tail], coming);
    else putAtEnd(list, st, coming);
    // Chunks that messages going or moving left empty go too.
    for (const chunk of left) {
      if (chunk && chunk !== list && !chunk.firstChild) {
        if (st.watch) st.watch.unobserve(chunk);
        chunk.remove();
      }
    }
    st.units = units;
    placedBy(above);
    restore(list, reading);
  };
}

// ---- scrolling ----------------------------------------------------------------------------------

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

// A scroll of the list: the view follows the newest message while it is near the bottom.
export function scrolled(list) {
  list.followLatest = nearBottom({ scrollTop: list.scrollTop, clientHeight: list.clientHeight, scrollHeight: list.scrollHeight });
}

// A picture that loads late pulls the view down again while it follows the newest message.
document.addEventListener('load', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  const list = img.closest('#desk-messages');
  if (list && list.followLatest) requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
}, true);
