// The chat desk's rules over workspace records: reply-rule matching, the trade state of a
// conversation, conversation search, quick-reply suggestions, which conversations the list shows
// and in which order, relative times, the certainty of a failed send, and where the message list
// keeps the reader after its content is replaced. Pure functions of their arguments (what they
// look up is kept with the snapshot's kinds, app/derived.js); none touches the page.
import { filterWith, groupOf, groupWith, keysOf, sortWith } from '../app/derived.js';
import { keptWith } from '../app/kept.js';
import { kindOf } from '../app/snapshot.js';
import { conversationKey } from '../app/unread.js';

// The key that names a conversation (the window's, app/unread.js), as the desk's modules take it.
export { conversationKey };

const text = (value) => (value === undefined || value === null ? '' : String(value));
const lower = (value) => text(value).toLocaleLowerCase();

// Unicode White_Space, as the core trims. JavaScript's own trim differs: it keeps U+0085 and
// strips U+FEFF.
const WHITE_SPACE = '\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000';
const EDGE_SPACE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, 'gu');

// The form in which the core compares rule keywords and buyer texts: trimmed of White_Space and
// put through the full, locale-neutral lower-case mapping.
function matchForm(value) {
  return (typeof value === 'string' ? value : text(value)).replace(EDGE_SPACE, '').toLowerCase();
}

export function ruleMatches(rule, input) {
  if (!rule || rule.enabled !== true || !Array.isArray(rule.keywords)) return false;
  const keywords = rule.keywords
    .filter((k) => typeof k === 'string')
    .map(matchForm)
    .filter((k) => k !== '');
  if (keywords.length === 0) return false;
  const needle = matchForm(input);
  if (rule.matchMode === 'exact') return keywords.some((k) => k === needle);
  if (rule.matchMode === 'all') return keywords.every((k) => needle.includes(k));
  return keywords.some((k) => needle.includes(k));
}

const TRADE_RULES = [
  [/退款|退货|售后/, '退款中'],
  [/待付款|等待[\s\S]*付款/, '待付款'],
  [/待发货|等待[\s\S]*发货/, '待发货'],
  [/已发货|待收货|等待[\s\S]*收货/, '已发货'],
  [/成功|完成|评价/, '交易成功'],
  [/关闭|取消/, '交易关闭'],
];

// An order concerns a conversation of its shop when it names the conversation, or its item
// together with its buyer. A conversation without a buyer id relates by its id only, so that it
// does not collect every buyer-less order of the shop.
function relatedByItem(session, order) {
  const itemId = text(order.itemId);
  const buyerId = text(session.buyerId);
  return itemId !== '' && itemId === text(session.itemId) && buyerId !== ''
    && (text(order.buyerId) === buyerId || text(order.peerId) === buyerId);
}

function sameShop(session, record) {
  return text(record.accountId) === text(session.accountId);
}

// The state named by the status of the latest related order, else by the conversation's own
// trade labels.
function stateOfStatus(latest, session) {
  const status = latest ? text(latest.status) : text(session.tradeStatus) || text(session.header?.status);
  for (const [pattern, state] of TRADE_RULES) if (pattern.test(status)) return state;
  return '待下单';
}

export function sessionTradeState(session, orders = []) {
  let latest = null;
  for (const order of Array.isArray(orders) ? orders : []) {
    if (!order || !sameShop(session, order)) continue;
    if (text(order.sessionId) !== text(session.id) && !relatedByItem(session, order)) continue;
    if (!latest || (Number(order.updatedAt) || 0) > (Number(latest.updatedAt) || 0)) latest = order;
  }
  return stateOfStatus(latest, session);
}

// What the questions about one conversation read instead of walking every record, each kept with
// the kind it comes from and carried over a patch by the records that changed (app/derived.js):
// the orders of each shop by the conversation they name, by buyer (buyerId and peerId) and by
// item; the messages of each conversation; the customer notes and SessionMeta records by shop and
// id; the trade states found so far (per conversation record, while the orders stay). Records of
// a group stand in snapshot order, each with its record id (`keysOf`), which orders them. Each is
// read from the kind it comes from (a `Kind`, snapshot.js).
const shopOf = (r) => text(r.accountId);

const ordersNaming = groupWith(shopOf, (o) => [text(o.sessionId)]);

const ordersOfBuyers = groupWith(shopOf, (o) => {
  const buyerId = text(o.buyerId);
  const peerId = text(o.peerId);
  const keys = buyerId !== '' ? [buyerId] : [];
  if (peerId !== '' && peerId !== buyerId) keys.push(peerId);
  return keys;
});

const ordersOfItems = groupWith(shopOf, (o) => (text(o.itemId) !== '' ? [text(o.itemId)] : undefined));

const messageGroups = groupWith(shopOf, (m) => [text(m.sessionId)]);

// The first record of a kind by shop and id, compared as texts.
const byShopAndId = groupWith(shopOf, (r) => [text(r.id)]);

function firstByShopAndId(kind, shop, id) {
  return groupOf(byShopAndId(kind), shop, id)[0];
}

// A message's text, lower-cased once per record (the search).
const lowered = new WeakMap();
function lowerText(m) {
  let t = lowered.get(m);
  if (t === undefined) {
    t = lower(m.text);
    lowered.set(m, t);
  }
  return t;
}

// The stored messages of a conversation, in snapshot order (shared: never change it).
function messagesOf(messages, session) {
  return groupOf(messageGroups(messages), text(session.accountId), text(session.id));
}

export function conversationMessages(snapshot, session) {
  return messagesOf(kindOf(snapshot, 'messages'), session);
}

// The orders of the conversation's shop that name it, and those of its buyer by buyerId or peerId;
// each list in snapshot order (an order may stand in both).
function namingOrBuyerOrders(orders, session) {
  const shop = text(session.accountId);
  const naming = groupOf(ordersNaming(orders), shop, text(session.id));
  const buyerId = text(session.buyerId);
  const buyers = buyerId === '' ? [] : groupOf(ordersOfBuyers(orders), shop, buyerId);
  return { naming, buyers };
}

// The trade state of a conversation of `snapshot`, as sessionTradeState over the snapshot's
// orders answers it, from the groups (remembered per conversation record while the orders stay).
export function tradeStateIn(snapshot, session) {
  return tradeStateOf(kindOf(snapshot, 'orders'), session);
}

const tradeStatesFound = () => new WeakMap(); // conversation record -> its trade state

function tradeStateOf(orders, session) {
  const states = keptWith(orders, tradeStatesFound, null);
  const known = states.get(session);
  if (known) return known;
  const { naming, buyers } = namingOrBuyerOrders(orders, session);
  const itemId = text(session.itemId);
  let latest = null;
  let latestAt = 0;
  let latestKey = 0;
  // The latest by time; of equal times, the first in snapshot order.
  const consider = (o, key) => {
    const at = Number(o.updatedAt) || 0;
    if (!latest || at > latestAt || (at === latestAt && key < latestKey)) {
      latest = o;
      latestAt = at;
      latestKey = key;
    }
  };
  const namingKeys = keysOf(naming);
  naming.forEach((o, i) => consider(o, namingKeys[i]));
  if (itemId !== '') {
    const buyerKeys = keysOf(buyers);
    buyers.forEach((o, i) => {
      if (text(o.itemId) === itemId) consider(o, buyerKeys[i]);
    });
  }
  const state = stateOfStatus(latest, session);
  states.set(session, state);
  return state;
}

// The orders the desk's side panel shows for a conversation: those of its shop that name it,
// those of its buyer (by buyerId or peerId), and those of its item bought under its buyer's name;
// in snapshot order.
export function relatedOrdersIn(snapshot, session) {
  const orders = kindOf(snapshot, 'orders');
  const shop = text(session.accountId);
  const found = new Map(); // order -> its record id
  const take = (group) => {
    const keys = keysOf(group);
    group.forEach((o, i) => found.set(o, keys[i]));
  };
  if (text(session.id) !== '') take(groupOf(ordersNaming(orders), shop, text(session.id)));
  take(namingOrBuyerOrders(orders, session).buyers);
  if (text(session.itemId) !== '') {
    const item = groupOf(ordersOfItems(orders), shop, text(session.itemId));
    const keys = keysOf(item);
    item.forEach((o, i) => {
      if (text(o.buyer) === text(session.buyer)) found.set(o, keys[i]);
    });
  }
  return [...found].sort((a, b) => a[1] - b[1]).map(([o]) => o);
}

export function searchSession(session, query, snapshot) {
  return searchIn(session, query, kindOf(snapshot, 'customers'), kindOf(snapshot, 'orders'), kindOf(snapshot, 'messages'));
}

// The search over a conversation, its customer's note, its orders and its messages, read from
// those kinds.
function searchIn(session, query, customers, orders, messages) {
  if (text(query) === '') return true;
  const needle = lower(text(query).trim());
  const has = (value) => lower(value).includes(needle);
  if (['buyer', 'buyerId', 'id', 'itemId', 'itemTitle', 'lastText'].some((f) => has(session[f]))) return true;
  const shop = text(session.accountId);
  const customer = firstByShopAndId(customers, shop, text(session.buyerId));
  if (customer && (has(customer.name) || has(customer.note) || has(customer.tags))) return true;
  const { naming, buyers } = namingOrBuyerOrders(orders, session);
  const matches = (o) => has(o.id) || has(o.trackingNo) || has(o.logisticsCompany) || has(o.title);
  if (naming.some(matches) || buyers.some(matches)) return true;
  return messagesOf(messages, session).some((m) => lowerText(m).includes(needle));
}

export function quickSuggestions(rows, editorText) {
  const query = lower(text(editorText).replace(/^\//, '').trim());
  const has = (value) => lower(value).includes(query);
  return (Array.isArray(rows) ? rows : [])
    .filter((row) => query === '' || has(row.name) || has(row.text) || has(row.shortcut)
      || (Array.isArray(row.keywords) && row.keywords.some(has)))
    .slice(0, 8);
}

export const FILTERS = Object.freeze(['全部', '未读', '待下单', '待付款', '待发货', '已发货', '退款中', '已处理']);

function metaOf(meta, session) {
  return firstByShopAndId(meta, text(session.accountId), text(session.id));
}

function isPinned(meta, session) {
  return metaOf(meta, session)?.pinned === true || Number(session.topRank) > 0;
}

function recency(session) {
  return Number(session.sortTime) || Number(session.time) || 0;
}

// The conversations of the list for `view` {mode, account, search, filter, unread, unreadKey}:
// pinned first, then newest first; ties keep the snapshot's order. `unread` gives the unread
// count a conversation shows (the window's own read marks), its stored count when not given;
// `unreadKey` changes whenever what `unread` answers for a record may have changed. Worked out in
// steps, each kept with the one before and carried over a change by the conversations that
// changed: those in view, in order, then those the search and the filter let through.
export function listedSessions(snapshot, {
  mode, account = 'all', search = '', filter = '全部', unread = storedUnread, unreadKey = '',
} = {}) {
  if (!snapshot) return [];
  const shops = keptWith(kindOf(snapshot, 'accounts'), shopsOfMode, null, mode);
  const meta = kindOf(snapshot, 'sessionMeta');
  const ranked = ranking(inView(kindOf(snapshot, 'sessions'), shops, account), meta);
  if (text(search) === '' && filter === '全部') return ranked;
  return listed(ranked, meta, search, filter, unread, unreadKey,
    kindOf(snapshot, 'customers'), kindOf(snapshot, 'orders'), kindOf(snapshot, 'messages'));
}

const storedUnread = (s) => Number(s.unread);

// The shops of a mode by id, each with its conversation list as a set when it has one. While the
// shops and lists are the same (a shop's record that changed in other ways, a sync's time), so is
// the map, and what is in view stays as it was (see `list` in app/frame.js).
let lastShops = { sign: null, shops: null };

function shopsOfMode(accounts, mode) {
  const map = new Map();
  for (const a of accounts.array()) {
    if (!a || a.mode !== mode || map.has(text(a.id))) continue;
    map.set(text(a.id), { ids: Array.isArray(a.sessionIds) ? new Set(a.sessionIds.map(text)) : null });
  }
  const sign = JSON.stringify([...map].map(([id, { ids }]) => [id, ids ? [...ids] : null]));
  if (lastShops.sign !== sign) lastShops = { sign, shops: map };
  return lastShops.shops;
}

// The conversations of those shops in the shop scope `account`, each in its shop's list when the
// shop has one.
const inView = filterWith((s, shops, account) => {
  const shop = shops.get(text(s.accountId));
  if (!shop || (account !== 'all' && text(account) !== text(s.accountId))) return false;
  return !shop.ids || shop.ids.has(text(s.id));
});

// Whether a conversation is pinned, once per record while the SessionMeta records stay.
const pinsFound = () => new WeakMap(); // conversation record -> 1 pinned, 0 not

function pinned(meta, s) {
  const pins = keptWith(meta, pinsFound, null);
  let p = pins.get(s);
  if (p === undefined) {
    p = isPinned(meta, s) ? 1 : 0;
    pins.set(s, p);
  }
  return p;
}

// Pinned first, then newest first.
const rankOrder = (a, b, meta) => (pinned(meta, b) - pinned(meta, a)) || (recency(b) - recency(a));
const ranking = sortWith(rankOrder);

// The ranked conversations that the search and the filter let through. `unreadKey` stands for
// what `unread` reads besides the record (the window's read marks): it changes when they do.
const listed = filterWith((s, meta, search, filter, unread, unreadKey, customers, orders, messages) => {
  if (!searchIn(s, search, customers, orders, messages)) return false;
  if (filter === '全部') return true;
  if (filter === '未读') return unread(s) > 0;
  if (filter === '已处理') return metaOf(meta, s)?.done === true;
  return tradeStateOf(orders, s) === filter;
}, rankOrder);

// The selected conversation: the one named by `key`, else the first listed, else none.
export function selectSession(list, key) {
  return list.find((s) => conversationKey(s) === key) || list[0] || null;
}

// Rows drawn: the paging limit, stretched so that the selection stays on screen.
export function shownRowCount(limit, selectedIndex) {
  return Math.max(limit, selectedIndex + 1);
}

const pad2 = (n) => String(n).padStart(2, '0');

export function relativeTime(time, now = Date.now()) {
  const at = Number(time);
  if (!at || !Number.isFinite(at)) return '';
  const age = Math.max(0, now - at);
  if (age < 60_000) return '刚刚';
  if (age < 3_600_000) return `${Math.floor(age / 60_000)}分钟前`;
  if (age < 86_400_000) return `${Math.floor(age / 3_600_000)}小时前`;
  if (age < 172_800_000) return '1天前';
  const d = new Date(at);
  return `${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

// A failed send whose outcome the core cannot tell: the message may have reached the buyer, so
// it is held until the seller has checked.
const UNCERTAIN_WORDS = ['待确认', '回执', '重复发送', '本地保存失败'];

export function isUncertain(errorText) {
  const t = text(errorText);
  return UNCERTAIN_WORDS.some((w) => t.includes(w));
}

// Reading position of the message list. Geometry is in the list's content coordinates: `view`
// {scrollTop, clientHeight, scrollHeight}; `messages` [{id, top, height}] in document order.
export const BOTTOM_SLACK_PX = 60;

export function nearBottom(view) {
  return view.scrollHeight - view.scrollTop - view.clientHeight < BOTTOM_SLACK_PX;
}

// Before the content is replaced: whether the view follows the newest message (never while an
// older page is being prepended) and the first message still visible at the top.
export function captureReading(view, messages, prepending = false) {
  const atBottom = nearBottom(view) && !prepending;
  const anchor = messages.find((m) => m.top + m.height > view.scrollTop);
  return {
    atBottom,
    scrollTop: view.scrollTop,
    anchorId: anchor ? text(anchor.id) : null,
    offset: anchor ? anchor.top - view.scrollTop : 0,
  };
}

// After the content is replaced: the scroll offset that keeps the reader where they were.
export function restoredScrollTop(reading, view, messages) {
  if (reading.atBottom) return Math.max(0, view.scrollHeight - view.clientHeight);
  const anchor = reading.anchorId === null ? null : messages.find((m) => text(m.id) === reading.anchorId);
  return anchor ? anchor.top - reading.offset : reading.scrollTop;
}

// Where the tear-off hint sits for a pointer at (x, y) in a window of `width` by `height`: just
// below and right of the pointer, kept inside the window.
export function hintPosition(x, y, width, height) {
  const left = Math.max(8, Math.min(x + 12, width - 230));
  const top = Math.max(8, Math.min(y + 12, height - 50));
  return { left, top };
}
