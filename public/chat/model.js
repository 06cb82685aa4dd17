// The chat desk's rules over workspace records: reply-rule matching, the trade state of a
// conversation, conversation search, quick-reply suggestions, which conversations the list shows
// and in which order, relative times, the certainty of a failed send, and where the message list
// keeps the reader after its content is replaced. Pure functions of their arguments (the search
// caches an index per snapshot object); none touches the page.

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

// Per snapshot, each part built once on its first use, so that a drawing reads only what it
// needs: the orders of each shop by the conversation they name, by buyer (buyerId and peerId) and
// by item, each list in snapshot order with every order's position (the chips, the search, the
// side panel); the records of each conversation's messages, and their texts lower-cased (the
// search); the customer notes; the SessionMeta records; the trade states found so far. Every
// question about one conversation then reads a few short lists instead of walking every record.
const snapshotIndexes = new WeakMap();

function push(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

function records(snapshot, kind) {
  const list = snapshot[kind];
  return Array.isArray(list) ? list : [];
}

function orderIndex(snapshot) {
  const index = { bySession: new Map(), byBuyer: new Map(), byItem: new Map(), position: new Map() };
  records(snapshot, 'orders').forEach((o, at) => {
    if (!o) return;
    const shop = text(o.accountId);
    index.position.set(o, at);
    push(index.bySession, `${text(o.sessionId)}|${shop}`, o);
    const buyerId = text(o.buyerId);
    const peerId = text(o.peerId);
    if (buyerId !== '') push(index.byBuyer, `${buyerId}|${shop}`, o);
    if (peerId !== '' && peerId !== buyerId) push(index.byBuyer, `${peerId}|${shop}`, o);
    if (text(o.itemId) !== '') push(index.byItem, `${text(o.itemId)}|${shop}`, o);
  });
  return index;
}

function messageIndex(snapshot) {
  const bySession = new Map();
  for (const m of records(snapshot, 'messages')) if (m) push(bySession, `${text(m.sessionId)}|${text(m.accountId)}`, m);
  return bySession;
}

function firstByKey(snapshot, kind) {
  const map = new Map();
  for (const r of records(snapshot, kind)) {
    if (!r) continue;
    const key = `${text(r.id)}|${text(r.accountId)}`;
    if (!map.has(key)) map.set(key, r);
  }
  return map;
}

function snapshotIndex(snapshot) {
  let index = snapshotIndexes.get(snapshot);
  if (index) return index;
  const parts = new Map();
  const part = (name, build) => () => {
    if (!parts.has(name)) parts.set(name, build());
    return parts.get(name);
  };
  index = {
    orders: part('orders', () => orderIndex(snapshot)),
    messages: part('messages', () => messageIndex(snapshot)),
    texts: part('texts', () => new Map([...index.messages()].map(([key, list]) => [key, list.map((m) => lower(m.text))]))),
    customers: part('customers', () => firstByKey(snapshot, 'customers')),
    meta: part('meta', () => firstByKey(snapshot, 'sessionMeta')),
    tradeStates: new WeakMap(),
  };
  snapshotIndexes.set(snapshot, index);
  return index;
}

// The stored messages of a conversation, in snapshot order.
export function conversationMessages(snapshot, session) {
  return snapshotIndex(snapshot).messages().get(conversationKey(session)) || [];
}

// The orders of the conversation's shop that name it, and those of its buyer by buyerId or peerId;
// each list in snapshot order (an order may stand in both).
function namingOrBuyerOrders(index, session) {
  const shop = text(session.accountId);
  const naming = index.bySession.get(`${text(session.id)}|${shop}`) || [];
  const buyerId = text(session.buyerId);
  const buyers = buyerId === '' ? [] : index.byBuyer.get(`${buyerId}|${shop}`) || [];
  return { naming, buyers };
}

// The trade state of a conversation of `snapshot`, as sessionTradeState over the snapshot's
// orders answers it, from the index (remembered per conversation record).
export function tradeStateIn(snapshot, session) {
  const index = snapshotIndex(snapshot);
  const known = index.tradeStates.get(session);
  if (known) return known;
  const orders = index.orders();
  const { naming, buyers } = namingOrBuyerOrders(orders, session);
  const itemId = text(session.itemId);
  let latest = null;
  let latestAt = 0;
  let latestPosition = 0;
  const consider = (o) => {
    const at = Number(o.updatedAt) || 0;
    const position = orders.position.get(o);
    if (!latest || at > latestAt || (at === latestAt && position < latestPosition)) {
      latest = o;
      latestAt = at;
      latestPosition = position;
    }
  };
  naming.forEach(consider);
  if (itemId !== '') for (const o of buyers) if (text(o.itemId) === itemId) consider(o);
  const state = stateOfStatus(latest, session);
  index.tradeStates.set(session, state);
  return state;
}

// The orders the desk's side panel shows for a conversation: those of its shop that name it,
// those of its buyer (by buyerId or peerId), and those of its item bought under its buyer's name;
// in snapshot order.
export function relatedOrdersIn(snapshot, session) {
  const index = snapshotIndex(snapshot).orders();
  const shop = text(session.accountId);
  const found = new Set();
  if (text(session.id) !== '') for (const o of index.bySession.get(`${text(session.id)}|${shop}`) || []) found.add(o);
  const { buyers } = namingOrBuyerOrders(index, session);
  for (const o of buyers) found.add(o);
  if (text(session.itemId) !== '') {
    for (const o of index.byItem.get(`${text(session.itemId)}|${shop}`) || []) {
      if (text(o.buyer) === text(session.buyer)) found.add(o);
    }
  }
  return [...found].sort((a, b) => index.position.get(a) - index.position.get(b));
}

export function searchSession(session, query, snapshot) {
  if (text(query) === '') return true;
  const needle = lower(text(query).trim());
  const has = (value) => lower(value).includes(needle);
  if (['buyer', 'buyerId', 'id', 'itemId', 'itemTitle', 'lastText'].some((f) => has(session[f]))) return true;
  if (!snapshot || typeof snapshot !== 'object') return false;
  const index = snapshotIndex(snapshot);
  const shop = text(session.accountId);
  const customer = index.customers().get(`${text(session.buyerId)}|${shop}`);
  if (customer && (has(customer.name) || has(customer.note) || has(customer.tags))) return true;
  const { naming, buyers } = namingOrBuyerOrders(index.orders(), session);
  const matches = (o) => has(o.id) || has(o.trackingNo) || has(o.logisticsCompany) || has(o.title);
  if (naming.some(matches) || buyers.some(matches)) return true;
  const texts = index.texts().get(`${text(session.id)}|${shop}`) || [];
  return texts.some((t) => t.includes(needle));
}

export function quickSuggestions(rows, editorText) {
  const query = lower(text(editorText).replace(/^\//, '').trim());
  const has = (value) => lower(value).includes(query);
  return (Array.isArray(rows) ? rows : [])
    .filter((row) => query === '' || has(row.name) || has(row.text) || has(row.shortcut)
      || (Array.isArray(row.keywords) && row.keywords.some(has)))
    .slice(0, 8);
}

// The key that names a conversation across the desk: its id and its shop.
export function conversationKey(session) {
  return `${text(session.id)}|${text(session.accountId)}`;
}

export const FILTERS = Object.freeze(['全部', '未读', '待下单', '待付款', '待发货', '已发货', '退款中', '已处理']);

function metaOf(snapshot, session) {
  return snapshotIndex(snapshot).meta().get(`${text(session.id)}|${text(session.accountId)}`);
}

function isPinned(snapshot, session) {
  return metaOf(snapshot, session)?.pinned === true || Number(session.topRank) > 0;
}

function recency(session) {
  return Number(session.sortTime) || Number(session.time) || 0;
}

// The conversations of the list for `view` {mode, account, search, filter, unread}: pinned first,
// then newest first; ties keep the snapshot's order. `unread` gives the unread count a
// conversation shows (the window's own read marks), its stored count when not given.
export function listedSessions(snapshot, {
  mode, account = 'all', search = '', filter = '全部', unread = (s) => Number(s.unread),
} = {}) {
  if (!snapshot) return [];
  const shops = new Map();
  for (const a of snapshot.accounts || []) {
    if (!a || a.mode !== mode || shops.has(text(a.id))) continue;
    shops.set(text(a.id), { ids: Array.isArray(a.sessionIds) ? new Set(a.sessionIds.map(text)) : null });
  }
  const listed = (snapshot.sessions || []).filter((s) => {
    if (!s) return false;
    const shop = shops.get(text(s.accountId));
    if (!shop || (account !== 'all' && text(account) !== text(s.accountId))) return false;
    if (shop.ids && !shop.ids.has(text(s.id))) return false;
    if (!searchSession(s, search, snapshot)) return false;
    if (filter === '全部') return true;
    if (filter === '未读') return unread(s) > 0;
    if (filter === '已处理') return metaOf(snapshot, s)?.done === true;
    return tradeStateIn(snapshot, s) === filter;
  });
  const ranked = listed.map((s, i) => ({ s, i, pinned: isPinned(snapshot, s), at: recency(s) }));
  ranked.sort((a, b) => (b.pinned - a.pinned) || (b.at - a.at) || (a.i - b.i));
  return ranked.map((r) => r.s);
}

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
