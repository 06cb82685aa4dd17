// The main module of every window of the interface (the main window and each detached chat
// window): it makes the feature modules, installs the document listeners, the core events and the
// timers, and starts the window. With the router (router.js) and the home page (home.js) it is
// the roof of the interface: it imports the areas (pages/, chat/, rental/, account/, forum/,
// banners/, updates/), and no area imports it.
//
// Feature modules plug in here: a page module gives its page a view (`definePage`) and its
// buttons their handlers (`defineActions`, `defineActionPrefix`); a feature module is made below
// and kept in `features`, where the frame and the router look for it:
//   features.updateNotice  entry(), action(name, el), start()
//   features.marketing     home(), action(name, el), init()
//   features.community     page(), action(name, el)            (page hidden by SHOW_COMMUNITY)
//   features.rental        enabled(id), page(), devicesPage(), layout(), redraw(), accountControl(shop),
//                          summary(order), orderButton(order), action(name, el), change(event)
//   features.desk          the chat desk: view(), onScreen(), redrawRegions(), afterMount(),
//                          click(el, event), change(event), input(event), refresh(), reset(),
//                          chatReturn(payload), takeCloseRequest()
import { mount } from '../vendor/components.js';
import { html } from '../app/html.js';
import { defineActionPrefix, defineActions, handlerOf } from '../app/dispatch.js';
import {
  account, advanceEpoch, afterDrawWith, api, canNotify, chat, chooseAccount, closeModal, confirm, connected, data,
  emptyData, features, frame, hasBridge, hooks, isDetached, kindIn, isMainWindow, isSingleChat, isStale, list,
  modal, OUTSIDE_CLIENT, productVisual, reload, render, request, setData, state, storeMode, storedChatAccount,
  storeTag, toast, visibleAccounts,
} from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import { conversationKey } from '../app/unread.js';
import { forgetChatDrawing, renderRows } from './router.js';
import { isComposing } from '../app/typing.js';
import { btn, empty, esc } from '../app/view.js';
import { createProductAuthUI } from '../account/product-auth.js';
import { createRentalUI } from '../rental/board.js';
import { createRefreshTick } from '../chat/refresh-tick.js';
import { createCommunityUI } from '../forum/community.js';
import { createMarketingUI } from '../banners/marketing.js';
import { createUpdateNotice } from '../updates/update-notice.js';
// Pages that give themselves a view and their buttons handlers when loaded.
import '../pages/accounts.js';
import '../pages/logs.js';
import '../chat/page.js';
import '../pages/orders.js';
import '../pages/items.js';
import '../pages/rules.js';

const bridge = window.__STALLHAND__;
const label = bridge && bridge.window ? bridge.window.label : 'main';
const listen = (event, callback) => (bridge && typeof bridge.listen === 'function'
  ? bridge.listen(event, ({ payload }) => callback(payload))
  : Promise.resolve(() => {}));

const messageOf = (error) => (typeof error === 'string' ? error : (error && error.message) || String(error));

// ---- feature modules -----------------------------------------------------------------------

features.updateNotice = createUpdateNotice({ api: request, button: btn, modal, closeModal, toast, canNotify });

features.marketing = createMarketingUI({
  api,
  btn,
  render: () => render(),
  state: () => state,
  connected: () => connected(),
});

features.productAuth = createProductAuthUI({
  api: request,
  button: btn,
  modal,
  closeModal,
  toast,
  esc,
  onRender: () => render(),
  manageProfile: () => isMainWindow(),
  onChange: (status) => signInChanged(status),
});

features.rental = createRentalUI({
  $: (selector) => document.querySelector(selector),
  esc, btn, modal, closeModal, api, reload, toast, confirm, chooseAccount, render, storeTag, empty,
  account, visibleAccounts, list, productVisual, kindIn,
  data: () => data,
  state: () => state,
});
definePage('rental', () => features.rental.page());
definePage('devices', () => features.rental.devicesPage());
defineActionPrefix('rental-', (el, name) => features.rental.action(name, el));

features.community = createCommunityUI({
  $: (selector) => document.querySelector(selector),
  btn,
  modal,
  closeModal,
  api,
  toast,
  confirm,
  render: () => render(),
  state: () => state,
});
definePage('community', () => features.community.page());
defineActionPrefix('community-', (el, name) => features.community.action(name, el));

// ---- reloads that fall due while something runs --------------------------------------------

function quietReload() {
  reload().catch(() => {});
}

// A workspace-changed that fell due while an action or a chat refresh ran reloads once when
// they have ended, unless a reload began after it anyway.
function settleOwedReload() {
  if (frame.owedAfter < 0 || frame.busy || chat.running) return;
  const owed = frame.reloads === frame.owedAfter;
  frame.owedAfter = -1;
  if (owed) quietReload();
}

let debounce = null;
function workspaceChanged(payload) {
  if (payload && payload.source === label) return;
  clearTimeout(debounce);
  debounce = setTimeout(() => {
    debounce = null;
    if (frame.busy || chat.running) {
      frame.owedAfter = frame.reloads;
      return;
    }
    quietReload();
  }, 300);
}

// ---- chat refresh --------------------------------------------------------------------------

// `options` {sessions, force}; an automatic refresh is dropped while a cycle runs, any other one
// runs right after it.
export async function startChatRefresh(options = {}, automatic = false) {
  const desk = features.desk;
  if (!desk || !connected()) return;
  try {
    await desk.refresh(options, automatic);
  } catch {
    // The desk keeps its own last error.
  } finally {
    settleOwedReload();
  }
}

const chatTick = createRefreshTick(startChatRefresh);
afterDrawWith(chatTick.arm);
document.addEventListener('visibilitychange', chatTick.visibilityChanged);

// ---- product sign-in change ----------------------------------------------------------------

const ownSessionKey = () => (isSingleChat()
  ? conversationKey({ id: frame.windowContext.sessionId, accountId: frame.windowContext.accountId }) : '');

async function signInChanged(status) {
  advanceEpoch();
  const signedIn = Boolean(status && status.connected === true);
  if (features.desk) features.desk.reset();
  state.session = signedIn ? ownSessionKey() : '';
  state.account = isDetached() ? frame.windowContext.accountId : 'all';
  state.search = '';
  forgetChatDrawing();
  setData(emptyData());
  if (!signedIn) {
    state.page = 'home';
    render();
    return;
  }
  state.mode = 'live';
  storeMode('live');
  if (isDetached()) state.page = 'chat';
  mount(document.querySelector('#app'), html`<section class="auth-gate"><p class="auth-status" role="status">正在打开工作台…</p></section>`);
  try {
    await reload();
  } catch (error) {
    if (isStale(error)) return;
    throw error;
  }
  if (isMainWindow() && features.marketing) features.marketing.init();
}

// ---- the frame's own actions and the router's ----------------------------------------------

defineActions({
  'close-modal': async () => closeModal(),
  'confirm-account': async () => {
    const fn = frame.pendingChoice;
    frame.pendingChoice = null;
    const select = document.getElementById('form-account');
    const id = select ? select.value : '';
    closeModal();
    if (fn) await fn(id);
  },
  'confirm-operation': async () => {
    const fn = frame.pendingConfirm;
    frame.pendingConfirm = null;
    closeModal();
    if (fn) await fn();
  },
  'switch-live': async () => {
    state.mode = 'live';
    storeMode('live');
    state.account = 'all';
    state.page = 'accounts';
    render();
  },
  'go-accounts': async () => {
    state.page = 'accounts';
    render();
  },
  refresh: async () => {
    await reload();
    toast('已读取最新本地数据');
  },
});

async function dispatch(name, el) {
  if (features.updateNotice && await features.updateNotice.action(name, el)) return;
  if (await features.productAuth.action(name, el)) return;
  if (!connected()) {
    render();
    return;
  }
  if (features.marketing && await features.marketing.action(name, el)) return;
  const handler = handlerOf(name);
  if (handler) await handler(el, name);
}

// ---- document listeners --------------------------------------------------------------------

const SIGNED_OUT_ACTIONS = new Set(['product-login', 'product-account', 'close-modal']);
const DESK_ATTRIBUTES = ['data-desk-launch', 'data-desk-tab', 'data-trade-filter', 'data-chat-account', 'data-emoji', 'data-suggest'];

async function runAction(el, name) {
  if (frame.busy) return;
  frame.busy = true;
  el.disabled = true;
  document.body.classList.add('busy');
  try {
    await dispatch(name, el);
  } catch (error) {
    if (!isStale(error)) toast(messageOf(error), true);
  } finally {
    frame.busy = false;
    el.disabled = false;
    document.body.classList.remove('busy');
    settleOwedReload();
  }
}

document.addEventListener('click', (event) => {
  const el = event.target instanceof Element ? event.target.closest('wa-button, wa-switch') : null;
  if (!el || el.disabled || el.hasAttribute('disabled') || Date.now() < frame.suppressClickUntil) return;
  const name = el.getAttribute('data-action');
  if (!connected() && !SIGNED_OUT_ACTIONS.has(name)) return;
  if (DESK_ATTRIBUTES.some((a) => el.hasAttribute(a))) {
    if (features.desk) features.desk.click(el, event);
  } else if (el.hasAttribute('data-page')) {
    if (isDetached()) return;
    state.page = el.getAttribute('data-page');
    state.search = '';
    render();
    if (state.page === 'chat') startChatRefresh();
  } else if (el.hasAttribute('data-mode')) {
    const mode = el.getAttribute('data-mode') === 'live' ? 'live' : 'demo';
    state.mode = mode;
    state.account = storedChatAccount(mode) || 'all';
    state.session = '';
    state.search = '';
    storeMode(mode);
    render();
    if (state.page === 'chat') startChatRefresh();
  } else if (el.hasAttribute('data-status')) {
    state.orderStatus = el.getAttribute('data-status');
    render();
  } else if (el.hasAttribute('data-session')) {
    if (features.desk) features.desk.click(el, event);
  } else if (name !== null) {
    runAction(el, name);
  }
});

document.addEventListener('change', (event) => {
  if (features.rental) features.rental.change(event);
  const target = event.target;
  if (!(target instanceof Element)) return;
  if (target.id === 'desk-group') {
    if (features.desk) features.desk.change(event);
  } else if (target.id === 'account-filter') {
    state.account = target.value || 'all';
    state.session = '';
    chat.lastError = '';
    render();
    if (state.page === 'chat') startChatRefresh();
  }
});

// What a field's typing does. While an input method's composition is open in the field nothing
// reacts: its text is taken once, when the composition ends.
function typedInto(target, event) {
  // The chat page's fields, its search among them, are the desk's.
  if (target.id !== 'search' || state.page === 'chat') {
    if (features.desk) features.desk.input(event);
    return;
  }
  const search = typeof target.value === 'string' ? target.value : '';
  if (search === state.search) return;
  state.search = search;
  if (state.page === 'orders' || state.page === 'items') renderRows();
}

document.addEventListener('input', (event) => {
  const target = event.target;
  if (!(target instanceof Element)) return;
  if (event.isComposing || isComposing(target)) return;
  typedInto(target, event);
});

document.addEventListener('compositionend', (event) => {
  const target = event.target;
  if (target instanceof Element) typedInto(target, { type: 'input', target, isComposing: false });
});

// ---- start-up ------------------------------------------------------------------------------

function failurePanel(error) {
  mount(document.querySelector('#app'), html`<section class="fatal"><h1>暂时无法打开工作台</h1><p>${messageOf(error)}</p><p>请退出后重新打开客户端。</p></section>`);
}

async function start() {
  if (!hasBridge()) throw new Error(OUTSIDE_CLIENT);
  const context = await request('window_context');
  frame.windowContext = context && typeof context === 'object' ? context : null;
  if (isDetached()) {
    state.page = 'chat';
    state.account = frame.windowContext.accountId;
    state.session = ownSessionKey();
    if (features.desk) features.desk.takeCloseRequest();
  } else {
    state.account = storedChatAccount(state.mode) || 'all';
    await listen('login-status', async (payload) => {
      try {
        if (hooks.loginStatus) await hooks.loginStatus(payload);
      } catch (error) {
        toast(messageOf(error), true);
      }
    });
  }
  await listen('cloud-backup-changed', (payload) => {
    // The one change to the snapshot in place: the backup status; nothing is redrawn.
    data.cloudBackup = payload;
  });
  await listen('workspace-changed', workspaceChanged);
  await listen('chat-return', (payload) => {
    if (isMainWindow() && features.desk) features.desk.chatReturn(payload);
  });
  if (isMainWindow() && features.updateNotice) features.updateNotice.start();
  await features.productAuth.init();
  if (isMainWindow() && connected() && hooks.loginStatus) {
    // A login status that cannot be read leaves the workspace usable; the user is told why.
    try {
      await hooks.loginStatus(await api('login_status'));
    } catch (error) {
      if (!isStale(error)) toast(messageOf(error), true);
    }
  }
  if (state.page === 'chat' && isDetached()) startChatRefresh();
}

start().catch((error) => {
  if (!isStale(error)) failurePanel(error);
});

