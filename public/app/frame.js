// What every page of a window shares: the view state, the workspace snapshot, the request bridge,
// the snapshot queries, the read marks, the request for a drawing of the window, dialogs,
// confirmations and toasts, the shop chooser, the small views the pages share, and the sign-in
// epoch that keeps an answer asked for one product user from being drawn for another.
import { closeDialog, notify, showDialog } from '../vendor/components.js';
import { html, raw } from './html.js';
import { art, btn, demoPicture, icon, pictureAddress, productMedia } from './view.js';
import { filterWith, groupOf, groupWith } from './derived.js';
import { keptWith } from './kept.js';
import { HeldSnapshot, kindOf } from './snapshot.js';
import { ReadMarks } from './unread.js';

// ---- drawing -------------------------------------------------------------------------------

// The window is drawn by the router (roof/router.js), which stands above every page and hands
// its drawing in when it loads; the frame, the pages and the feature modules ask for it here.
let drawWindow = () => {};

export function drawWindowWith(draw) {
  drawWindow = draw;
}

// Whatever follows what the window shows (the roof's timers), told after every drawing.
let afterDraw = () => {};

export function afterDrawWith(follow) {
  afterDraw = follow;
}

// Draws the window for the current state (the chat desk by its regions when it is on screen).
export function render() {
  drawWindow();
  afterDraw();
}

// ---- view state and snapshot ---------------------------------------------------------------

function storedMode() {
  try {
    const mode = localStorage.getItem('mode');
    return mode === 'live' || mode === 'demo' ? mode : 'demo';
  } catch {
    return 'demo';
  }
}

export const state = {
  page: 'home',
  mode: storedMode(),
  account: 'all',
  search: '',
  session: '',
  orderStatus: '全部',
  itemPage: 1,
};

export function emptyData() {
  return {
    accounts: [], sessions: [], messages: [], orders: [], items: [], rules: [], drafts: [], logs: [],
    rentalSettings: [], rentalDevices: [], rentals: [],
  };
}

export let data = emptyData();

export function setData(next) {
  data = next;
}

// Frame variables of this window.
export const frame = {
  busy: false,
  windowContext: null,
  loginState: { phase: 'idle', attempt: '', revision: -1, message: '' },
  handledLogin: '',
  // The revision of a failed or timed-out login whose banner the seller closed (-1: none).
  closedLogin: -1,
  pendingChoice: null,
  pendingConfirm: null,
  suppressClickUntil: 0,
  // Snapshot reloads begun in this window, and the count when a workspace-changed fell due
  // while an action or a chat refresh ran (-1: none owed).
  reloads: 0,
  owedAfter: -1,
};

// Handlers that pages of other modules give the frame: the marketplace login status pushed by
// the core (`login-status`, and the answer of `login_status` at start-up).
export const hooks = {
  loginStatus: null,
};

// The chat refresh as the frame sees it; the chat desk runs the refresh itself.
export const chat = {
  running: false,
  lastAt: 0,
  lastError: '',
};

// The feature modules of this window, made at start-up; a module whose work has not landed
// stays null and the frame leaves out what it would draw.
export const features = {
  updateNotice: null,
  marketing: null,
  productAuth: null,
  community: null,
  rental: null,
  desk: null,
};

export const isDetached = () => frame.windowContext != null;
export const isSingleChat = () => Boolean(frame.windowContext && frame.windowContext.sessionId);
export const isMainWindow = () => !isDetached();

export function connected() {
  return Boolean(features.productAuth && features.productAuth.connected());
}

// Whether the update notice may open its dialog now: the main window, a signed-in user, no action
// running, no dialog open.
export function canNotify() {
  return isMainWindow() && connected() && !frame.busy && !document.querySelector('#modal wa-dialog');
}

export function storeMode(mode) {
  try {
    localStorage.setItem('mode', mode);
  } catch {
    // Storage may be unavailable; the mode then lasts as long as the window.
  }
}

export function storedChatAccount(mode) {
  try {
    return localStorage.getItem(`chat-account-${mode}`) || '';
  } catch {
    return '';
  }
}

// ---- sign-in epoch -------------------------------------------------------------------------

// Advances on every product sign-in change, A to B included. An answer asked for under an older
// epoch is never handed to the code that waits for it.
let signInEpoch = 0;

export const epoch = () => signInEpoch;

export function advanceEpoch() {
  signInEpoch += 1;
  held.drop();
}

export class StaleAnswer extends Error {
  constructor(action) {
    super(`answer of ${action} belongs to an earlier sign-in`);
    this.name = 'StaleAnswer';
  }
}

export const isStale = (error) => error instanceof StaleAnswer;

// The failure of a request that the core refused for want of a product session; it has locked
// the window already, and the user is told once.
class SignInLost extends Error {
  constructor() {
    super('登录已失效，请重新扫码');
    this.name = 'SignInLost';
  }
}

// ---- request bridge ------------------------------------------------------------------------

export const OUTSIDE_CLIENT = '请在栗舍桌面客户端中打开此界面';

function bridge() {
  const b = window.__STALLHAND__;
  return b && typeof b.invoke === 'function' ? b : null;
}

export function hasBridge() {
  return bridge() !== null;
}

function messageOf(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// The request as the core answers it; an "AUTH_REQUIRED:" failure locks the window first.
export async function request(action, payload = {}) {
  const b = bridge();
  if (!b) throw new Error(OUTSIDE_CLIENT);
  try {
    return await b.invoke('request', { action, payload });
  } catch (error) {
    const message = messageOf(error);
    if (message.startsWith('AUTH_REQUIRED:')) {
      if (features.productAuth) await features.productAuth.lock();
      throw new SignInLost();
    }
    throw new Error(message);
  }
}

// The request of the pages: an answer that arrives after a product sign-in change rejects with
// StaleAnswer, so nothing that waited for it runs for the new user. `snapshot` answers the
// window's snapshot brought up to date (below).
export async function api(action, payload = {}) {
  if (action === 'snapshot') return askSnapshot(signInEpoch);
  const asked = signInEpoch;
  let value;
  try {
    value = await request(action, payload);
  } catch (error) {
    if (asked !== signInEpoch && !(error instanceof SignInLost)) throw new StaleAnswer(action);
    throw error;
  }
  if (asked !== signInEpoch) throw new StaleAnswer(action);
  return value;
}

// ---- the held snapshot ---------------------------------------------------------------------

// What the core last answered this window's `snapshot`: once it holds a revision, the core
// answers only what changed since, and the window patches what it holds.
const held = new HeldSnapshot();

// Drops the held snapshot: the next reload reads the whole workspace.
export function forgetSnapshot() {
  held.drop();
}

async function snapshotAnswer(asked, question) {
  let answer;
  try {
    answer = await request('snapshot', question);
  } catch (error) {
    if (asked !== signInEpoch && !(error instanceof SignInLost)) throw new StaleAnswer('snapshot');
    held.drop();
    throw error;
  }
  if (asked !== signInEpoch) throw new StaleAnswer('snapshot');
  return held.take(answer, question);
}

// The snapshot as the core has it now, asked for under the sign-in epoch `asked`. Changes that
// cannot be applied (an answer not understood, or not counting from what is held) are asked for
// again as the whole workspace.
async function askSnapshot(asked) {
  const patched = await snapshotAnswer(asked, held.question());
  if (patched !== null) return patched;
  return snapshotAnswer(asked, {});
}

// ---- snapshot queries ----------------------------------------------------------------------

const records = (kind) => (Array.isArray(data[kind]) ? data[kind] : []);

// A kind of the snapshot held now, as the pages work things out from it (snapshot.js, derived.js).
export const kindIn = (kind) => kindOf(data, kind);

// The first record of a kind with this shop and id.
const byShopAndId = groupWith((r) => r.accountId, (r) => [r.id]);

export function recordOf(kind, accountId, id) {
  return groupOf(byShopAndId(kindIn(kind)), accountId, id)[0];
}

export function account(id) {
  return records('accounts').find((a) => a && a.id === id);
}

export function visibleAccounts() {
  return records('accounts').filter((a) => a && a.mode === state.mode);
}

// Each shop of a mode, with its conversation list as a set when the shop's record has one (a
// live shop lists hundreds; a lookup per conversation must not walk them all), and a text that
// says which shops and lists they are. While that text stays, so does the map: a shop's record
// that changed in other ways (a sync's time) leaves what is in view as it was.
let lastShops = null;

function shopsOfMode(accounts, mode) {
  const visible = accounts.array().filter((a) => a && a.mode === mode);
  const sign = JSON.stringify(visible.map((a) => [a.id, Array.isArray(a.sessionIds) ? a.sessionIds : null]));
  if (lastShops === null || lastShops.sign !== sign) {
    lastShops = { shops: new Map(visible.map((a) => [a.id, Array.isArray(a.sessionIds) ? new Set(a.sessionIds) : null])), sign };
  }
  return lastShops.shops;
}

// Whether a record of `kind` is in view: its shop is one of `shops` (those of the mode) and in
// `scope`, and for `sessions`, in its shop's conversation list when the shop has one.
const inView = filterWith((r, kind, shops, scope) => {
  if (!shops.has(r.accountId)) return false;
  if (scope !== 'all' && r.accountId !== scope) return false;
  const ids = kind === 'sessions' ? shops.get(r.accountId) : null;
  return ids === null || ids.has(r.id);
});

// The records of a kind in view: the same array as long as the kind, the shops of the mode and
// the shop filter stay as they were, and after a change of the kind, the list before it with the
// records that changed (callers never change it).
export function list(kind) {
  const shops = keptWith(kindIn('accounts'), shopsOfMode, null, state.mode);
  return inView(kindIn(kind), kind, shops, state.account);
}

// The texts a search looks in, lower-cased once per record.
const SEARCHED = ['title', 'buyer', 'name', 'id', 'lastText'];
const searchTexts = new WeakMap();

export function searchedTexts(record) {
  let texts = searchTexts.get(record);
  if (!texts) {
    texts = [];
    for (const key of SEARCHED) if (typeof record[key] === 'string') texts.push(record[key].toLowerCase());
    searchTexts.set(record, texts);
  }
  return texts;
}

export const matchesSearch = (record, needle) => searchedTexts(record).some((t) => t.includes(needle));

export function filtered(kind) {
  const needle = state.search.toLowerCase();
  const rows = list(kind);
  if (!needle) return rows;
  return rows.filter((r) => matchesSearch(r, needle));
}

// The conversations this window has marked read, and the unread count it shows for each: the
// chat desk marks them, the desk, the navigation and the home page read them.
export const readMarks = new ReadMarks(() => kindIn('sessions'), (s) => recordOf('sessions', s.accountId, s.id));

// ---- product picture -----------------------------------------------------------------------

// The conversations that show an item's picture, by shop and item.
const itemPictures = groupWith((s) => s.accountId, (s) => (s.itemImageUrl ? [s.itemId] : undefined));

export function productVisual(record) {
  const r = record || {};
  const itemId = r.itemId || r.id;
  // The first address that is there; the snapshot is searched only when the record has none.
  const usable = (text) => typeof text === 'string' && text !== '';
  let candidate = r.imageUrl;
  if (!usable(candidate)) {
    const item = recordOf('items', r.accountId, itemId);
    candidate = item && item.imageUrl;
  }
  if (!usable(candidate)) {
    candidate = groupOf(itemPictures(kindIn('sessions')), r.accountId, itemId)[0]?.itemImageUrl;
  }
  if (!usable(candidate)) candidate = undefined;
  let address = pictureAddress(candidate);
  const shop = account(r.accountId);
  if (!address && shop && shop.mode === 'demo') {
    address = demoPicture(candidate);
    if (!address) return art(r.art, 'product-media product-art');
  }
  return productMedia(address, r.title);
}

// A product picture that fails to load gives way to its fallback.
document.addEventListener('error', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement) || !img.classList.contains('product-photo')) return;
  const holder = img.closest('.product-media');
  if (holder) holder.classList.add('image-failed');
  img.hidden = true;
}, true);

// ---- toasts, dialogs, confirmations --------------------------------------------------------

export function toast(message, error = false) {
  notify(message, { error });
}

export function modal(title, body, buttons = raw('')) {
  return showDialog({ title, body, footer: buttons });
}

export function closeModal() {
  closeDialog();
}

export function confirm(title, description, fn) {
  frame.pendingConfirm = fn;
  modal(title, html`<p class="confirm-copy">${description}</p>`,
    html`${btn('close-modal', '取消')}${btn('confirm-operation', '确认', '', {}, 'primary')}`);
}

// ---- small views the pages share -----------------------------------------------------------

export function storeTag(id) {
  const shop = account(id);
  return html`<span class="shop-tag">${icon('store')}${shop ? shop.name : '未知账号'}</span>`;
}

// The page search field of the orders, items and chat pages; the frame's input listener keeps
// what is typed in `state.search`.
export function search(placeholder) {
  return html`<label class="search">${icon('search')}<input id="search" value="${state.search}" placeholder="${placeholder}" aria-label="${placeholder}"></label>`;
}

// `fixed`: the select is shown but cannot be changed (a record that never moves to another shop).
export function accountSelect(selected, fixed = false) {
  const shops = visibleAccounts();
  return html`<label class="field">选择店铺<select id="form-account" ${fixed ? 'disabled' : ''}>${shops.map((a) =>
    html`<option value="${a.id}" ${a.id === selected ? 'selected' : ''}>${a.name}</option>`)}</select></label>`;
}

// `canRun`: whether the action can run for a shop; when the seller is asked, the chooser starts
// on the first shop where it can (every shop of the mode stays listed).
export async function chooseAccount(fn, explicit, canRun = () => true) {
  const shops = visibleAccounts();
  let id = explicit || '';
  if (!id && state.account !== 'all') id = state.account;
  if (!id && shops.length === 1) id = shops[0].id;
  if (id) return fn(id);
  if (shops.length === 0) {
    toast('请先添加真实账号', true);
    state.page = 'accounts';
    render();
    return undefined;
  }
  frame.pendingChoice = fn;
  const first = shops.find((a) => canRun(a.id));
  modal('选择操作店铺', accountSelect(first ? first.id : ''), btn('confirm-account', '继续', '', {}, 'primary'));
  return undefined;
}

// ---- reload --------------------------------------------------------------------------------

export async function reload() {
  if (!connected()) {
    render();
    return;
  }
  const asked = signInEpoch;
  frame.reloads += 1;
  const snapshot = await askSnapshot(asked);
  // A sign-in change meanwhile (a sign-out, or another user) makes this answer someone else's;
  // whoever waits for this reload must not go on either.
  if (asked !== signInEpoch || !connected()) throw new StaleAnswer('snapshot');
  data = snapshot && typeof snapshot === 'object' ? snapshot : emptyData();
  if (state.account !== 'all' && !visibleAccounts().some((a) => a.id === state.account)) state.account = 'all';
  render();
}
