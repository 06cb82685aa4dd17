// The chat desk's state, one per window (the filter, the side panel's tab, the compose buffers,
// the send attempts, the pictures waiting to be sent, the paging of the list and of each
// conversation, what the regions last drew), its queries of the snapshot, the request of a
// redraw that every region makes, and what the regions do for each other.
import {
  account, data, frame, isDetached, isSingleChat, kindIn, readMarks, render, state, toast,
} from '../app/frame.js';
import { filterWith, groupOf, groupWith } from '../app/derived.js';
import { keptWith } from '../app/kept.js';
import {
  conversationKey, conversationMessages, listedSessions, relatedOrdersIn, ruleMatches,
} from './model.js';
import { ChatPaging } from './paging.js';

export const PAGE = 50;
// Bounds of the walk over the marketplace's staff answer: it is outside input of any shape.
const STAFF_MAX_DEPTH = 12;
const STAFF_MAX_VISITS = 5000;
export const messageOf = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));
// The records of a kind in the snapshot held now, kept while the kind stays.
const present = (held) => held.array().filter(Boolean);

export function records(kind) {
  return keptWith(kindIn(kind), present, null);
}
export const str = (value) => (value === undefined || value === null ? '' : String(value));
// ---- desk state (one per window) -------------------------------------------------------------

// Everything the desk keeps between drawings, in one object that a new sign-in resets in place,
// so that every module reads the state of now through it: the list's filter, the side panel and
// the composer's pop-ups; the selection remembered per shop scope; the paging of the list and of
// each conversation's history; the compose buffers, text send attempts and pictures waiting to be
// sent, by conversation key; the chats a detached window has just handed back (`returning`: a
// conversation key, or "shop:" and the shop id), whose stored drafts are not shown until the
// snapshot after the return arrives; the conversations whose older messages are loading and when a cycle
// last fetched each one's messages; and what the regions last put on screen (the markup of each
// region, the list's rows and the search they were put there for, the elements of keyed lists,
// the message list) or have built to put there (the messages of a pane being opened).
function freshDesk() {
  return {
    filter: '全部', tab: 'quick', panel: false, group: '全部', query: '', emoji: false, suggestionIndex: 0, dismissed: false,
    accountSessions: new Map(),
    paging: new ChatPaging(PAGE),
    historyPaging: new ChatPaging(PAGE),
    composeBuffers: new Map(),
    returning: new Set(),
    sendAttempts: new Map(),
    mediaBuffers: new Map(),
    historyPrepending: new Set(),
    historyUpdated: new Map(),
    regions: new Map(),
    rows: new Map(),
    rowsSearch: '',
    keyed: new Map(),
    history: null,
    opening: null,
  };
}

export const desk = freshDesk();

// Drops the state above for a new sign-in; the object stays the same.
export function resetDesk() {
  Object.assign(desk, freshDesk());
}

// How a region asks for the desk to be drawn again after a change of state: the frame draws the
// window, which redraws the desk by its regions (redraw.js's `redrawRegions`) and waits for an
// open input-method composition.
export function requestRedraw() {
  render();
}

// What `build` makes to put on screen, or null: everything is built before anything is put on
// screen, so a record of unexpected shape leaves the desk as it was, and the seller is told.
export function prepared(build) {
  try {
    return build();
  } catch {
    displayFailed();
    return null;
  }
}

// Tells the seller that what the desk was to show could not be drawn and stays as it was.
export function displayFailed() {
  toast('页面显示失败，已保留当前内容', true);
}

// ---- what the regions do for each other ---------------------------------------------------------

// What a region does when another asks, handed in by page.js as the desk is made: the regions
// reach each other through these, never by importing each other. The composer focuses its editor
// and puts text into it (in place of its text, or at the caret); the message list takes the view
// to the newest message.
export const regionCalls = {
  focusEditor: async () => {},
  insertText: () => {},
  scrollToLatest: async () => {},
};

// ---- snapshot queries of the desk -------------------------------------------------------------

// The mode the desk lists: a detached window follows its own shop (a demo shop's window would
// otherwise list nothing, since the sign-in start sets the live mode).
export function deskMode() {
  if (isDetached()) {
    const shop = account(frame.windowContext.accountId);
    if (shop && (shop.mode === 'demo' || shop.mode === 'live')) return shop.mode;
  }
  return state.mode;
}

export const modeShops = () => records('accounts').filter((a) => a.mode === deskMode());
export const scopeShops = () => modeShops().filter((a) => state.account === 'all' || a.id === state.account);

// The conversations of a shop (those its `sessionIds` list names, when it has one), kept with
// the conversations and carried over a change by those that changed: one list for each shop,
// kept while the shop's list of conversations reads the same.
const listSigns = new WeakMap(); // shop record -> text of its conversation list
const ofShops = new Map(); // shop id -> {sessions: its list (`filterWith`), sign, ids: the list as a set}
const ofShop = (s, shopId, ids) => s.accountId === shopId && (ids === null || ids.has(str(s.id)));

export function sessionsOfShop(shop) {
  const listed = Array.isArray(shop.sessionIds);
  let sign = listSigns.get(shop);
  if (sign === undefined) listSigns.set(shop, (sign = listed ? JSON.stringify(shop.sessionIds.map(str)) : ''));
  let of = ofShops.get(shop.id);
  if (!of) ofShops.set(shop.id, (of = { sessions: filterWith(ofShop), sign: null, ids: null }));
  if (of.sign !== sign) {
    of.sign = sign;
    of.ids = listed ? new Set(shop.sessionIds.map(str)) : null;
  }
  return of.sessions(kindIn('sessions'), shop.id, of.ids);
}

// The list's paging key: its mode, shop scope and filter. The search is not in it: a search shows
// as many rows as the list was paged to, so a character costs what it changes on screen, and
// erasing the search gives back the list as far as it was paged.
export const listKey = () => ['sessions', deskMode(), state.account, desk.filter].join('|');
export const historyKey = (s) => ['messages', s.accountId, s.id].join('|');

// Lookups over the snapshot held now, kept with the kinds they come from and carried over a
// change by the records that changed: records by shop (and by id, or by the conversation they
// belong to), and the conversations by their key.
const UNKEYED = '';

const byShop = groupWith((r) => r.accountId, () => [UNKEYED]);
const byShopAndId = groupWith((r) => r.accountId, (r) => [r.id]);
const byConversation = groupWith((r) => r.accountId, (r) => [r.sessionId]);

const ownOf = (kind, shopId) => groupOf(byShop(kindIn(kind)), shopId, UNKEYED);
const firstOf = (kind, shopId, id) => groupOf(byShopAndId(kindIn(kind)), shopId, id)[0];

const byKeyOf = groupWith(() => UNKEYED, (s) => [conversationKey(s)]);
const byKey = () => byKeyOf(kindIn('sessions'));

export function findSession(key) {
  return groupOf(byKey(), UNKEYED, key)[0] || null;
}

// The unread count the list shows for a conversation (the frame's read marks).
const unreadShown = (s) => readMarks.unreadCount(s);

// The conversations listed for the snapshot, view and read marks of the last ask.
let lastListing = { data: null, view: '', marks: -1, sessions: [] };

function listing() {
  const single = isSingleChat();
  const view = single
    ? `single|${frame.windowContext.accountId}|${frame.windowContext.sessionId}`
    : [deskMode(), state.account, state.search, desk.filter].join('\u0000');
  const marks = readMarks.count();
  const last = lastListing;
  if (last.data === data && last.view === view && last.marks === marks) return last.sessions;
  let sessions;
  if (single) {
    const { accountId, sessionId } = frame.windowContext;
    sessions = records('sessions').filter((s) => s.accountId === accountId && s.id === sessionId);
  } else {
    sessions = listedSessions(data, {
      mode: deskMode(), account: state.account, search: state.search, filter: desk.filter,
      unread: unreadShown, unreadKey: String(marks),
    });
  }
  lastListing = { data, view, marks, sessions };
  return sessions;
}

// The first place of a conversation key among the conversations listed, or -1.
function placeOf(sessions, key) {
  const group = groupOf(byKey(), UNKEYED, key);
  if (group.length === 0) return -1;
  // One record with that key: it is found by itself.
  if (group.length === 1) return sessions.indexOf(group[0]);
  return sessions.findIndex((s) => conversationKey(s) === key);
}

// The conversations listed, the selection (which also settles `state.session`) and its shop.
export function model() {
  const sessions = listing();
  let index = placeOf(sessions, state.session);
  if (index < 0) index = sessions.length ? 0 : -1;
  const selected = index >= 0 ? sessions[index] : null;
  state.session = selected ? conversationKey(selected) : '';
  return { sessions, selected, index, shop: selected ? account(selected.accountId) : null };
}

export function selectedSession() {
  return model().selected;
}

// The item record of the conversation's product, or null.
export function itemRecordOf(session) {
  return (str(session.itemId) !== '' && firstOf('items', session.accountId, session.itemId)) || null;
}

export function itemOf(session) {
  const header = session.header && typeof session.header === 'object' ? session.header : {};
  const item = itemRecordOf(session);
  if (item) return { ...item, imageUrl: header.imageUrl || item.imageUrl || session.itemImageUrl };
  if (session.itemImageUrl) {
    return {
      id: session.itemId, accountId: session.accountId, imageUrl: header.imageUrl || session.itemImageUrl,
      title: session.itemTitle || '会话关联商品',
    };
  }
  return null;
}

export function chatSettings(shopId) {
  const found = records('chatSettings').find((c) => c.accountId === shopId || c.id === shopId);
  return { suggest: found ? found.suggest !== false : true, sound: found ? found.sound === true : false };
}

export function metaOf(session) {
  return firstOf('sessionMeta', session.accountId, session.id) || null;
}

export function replyable(session, shop) {
  if (!session || !shop) return false;
  if (shop.mode === 'demo') return true;
  return session.source === 'im' && session.sessionType === 1 && session.userType === 0
    && session.peerType === 0 && session.notification !== true;
}

// A conversation's messages oldest first (ties in snapshot order): those its `recentMessageIds`
// name when it has that list, or all of them. Kept per conversation record while its stored
// messages stay the same list; do not change it.
const sortedMessages = new WeakMap(); // stored messages -> WeakMap(session -> {all, recent})

export function messagesOf(session, all = false) {
  const stored = conversationMessages(data, session);
  let bySession = sortedMessages.get(stored);
  if (!bySession) sortedMessages.set(stored, (bySession = new WeakMap()));
  let both = bySession.get(session);
  if (!both) bySession.set(session, (both = {}));
  const which = all ? 'all' : 'recent';
  if (!both[which]) {
    const ids = !all && Array.isArray(session.recentMessageIds) ? new Set(session.recentMessageIds.map(str)) : null;
    both[which] = stored
      .filter((m) => !ids || ids.has(str(m.id)))
      .map((m, i) => ({ m, i }))
      .sort((a, b) => ((Number(a.m.time) || 0) - (Number(b.m.time) || 0)) || (a.i - b.i))
      .map((x) => x.m);
  }
  return both[which];
}

function storedDraft(session) {
  const own = ownOf('drafts', session.accountId);
  const d = own.find((x) => x.id === session.id || x.sessionId === session.id);
  return d && typeof d.text === 'string' ? d.text : '';
}

// The text sends of a conversation that the core's outbox holds as unsettled, as the snapshot
// lists them (`unsettledSends`: the outbox entries {id (the request id), accountId, sessionId,
// text, status}; a picture send also carries its `image`).
export function unsettledSends(session) {
  const entries = groupOf(byConversation(kindIn('unsettledSends')), session.accountId, session.id);
  return entries.filter((e) => (e.image === undefined || e.image === null) && typeof e.text === 'string');
}

// Whether a detached window has just handed the conversation back and the snapshot that holds
// the draft it stored has not arrived yet: what this window holds of its draft may be text the
// seller deleted there.
export function returning(key, session) {
  return desk.returning.has(key) || desk.returning.has(`shop:${session.accountId}`);
}

// The editor's text: the compose buffer, else the stored draft (none while the chat is returning).
export function editorText(key, session) {
  if (desk.composeBuffers.has(key)) return desk.composeBuffers.get(key);
  return returning(key, session) ? '' : storedDraft(session);
}

export function quickRows(shopId) {
  const replies = records('quickReplies').filter((q) => q.accountId === shopId).map((q) => ({
    id: str(q.id), name: str(q.name), text: str(q.text), group: str(q.group), shortcut: str(q.shortcut), rule: false,
  }));
  const rules = records('rules').filter((r) => r.accountId === shopId && r.enabled === true).map((r) => ({
    id: `rule:${str(r.id)}`, name: str(r.name), text: str(r.reply), group: '规则回复', shortcut: '',
    keywords: Array.isArray(r.keywords) ? r.keywords : [], rule: true,
  }));
  return [...replies, ...rules];
}

export function ruleMatchesOf(session) {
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

// The orders the side panel shows for a conversation (the model's per-snapshot index).
export function relatedOrders(session) {
  return relatedOrdersIn(data, session);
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
