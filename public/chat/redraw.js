// The whole chat desk: every region's markup for the current state, the first drawing, and the
// redraw that replaces only the regions (and list rows) whose markup changed, so that the
// editor, a focused panel field and the scroll positions survive it.
import { mount } from '../vendor/components.js';
import { data, isDetached, isMainWindow, isSingleChat, state, toast } from '../app/frame.js';
import { html } from '../app/html.js';
import { render } from '../app/router.js';
import { empty, icon } from '../app/view.js';
import { composerParts, sendDisabled } from './composer.js';
import {
  desk, deskMode, editorText, model, readMarkCount, selectedSession,
} from './desk.js';
import { chipView, filtersView, listTitleView, sessionsView, stripView } from './list.js';
import { captureReading, conversationKey, listedSessions, restoredScrollTop } from './model.js';
import { messagesView, paneHeadView, productView } from './pane.js';
import { panelView, railView } from './side-panel.js';
import { unreadOf } from './small-views.js';

// ---- the whole desk -----------------------------------------------------------------------------

// Every region's markup for the current state.
function build() {
  const m = model();
  const s = m.selected;
  const parts = {
    key: state.session,
    cardClass: `inbox${desk.panel ? ' panel-open' : ''}`,
    'desk-strip': stripView(),
    'desk-rail': railView(),
    'desk-list-title': listTitleView(m),
    'desk-chip': chipView(),
    'desk-filters': filtersView(),
    sessionRows: sessionsView(m),
    // A closed side panel is not built: what it showed stays until it opens again.
    'desk-panel': desk.panel ? panelView(s) : undefined,
    m,
  };
  if (s) {
    parts['desk-pane-head'] = paneHeadView(s, m.shop);
    parts['desk-product'] = productView(s);
    parts['desk-messages'] = messagesView(s, m.shop);
    parts.composer = composerParts(s, m.shop);
  }
  return parts;
}

function paneView(parts) {
  if (!parts.m.selected) return html`<div class="pane-empty">${empty('选择一个会话', '在左侧查看最近消息')}</div>`;
  return html`<div class="pane-head" id="desk-pane-head">${parts['desk-pane-head']}</div><div class="pane-product" id="desk-product">${parts['desk-product']}</div><div class="message-list" id="desk-messages">${parts['desk-messages']}</div><div class="composer-holder" id="desk-composer">${parts.composer.whole}</div>`;
}

// The rows of the list as on screen: their keys and markup texts, and the footer's.
let shownRows = null;

function rowsOf(list) {
  return {
    keys: list.rows.map((r) => r.key), texts: list.rows.map((r) => r.text), footer: list.footerText, placeholder: list.placeholderText,
  };
}

function remember(parts) {
  desk.regions.clear();
  shownRows = rowsOf(parts.sessionRows);
  for (const id of ['desk-strip', 'desk-rail', 'desk-list-title', 'desk-chip', 'desk-filters', 'desk-panel', 'desk-pane-head', 'desk-product', 'desk-messages']) {
    if (parts[id] !== undefined) desk.regions.set(id, String(parts[id]));
  }
  rememberComposer(parts);
}

function rememberComposer(parts) {
  for (const id of ['desk-composer', 'desk-tools', 'desk-extras', 'desk-feedback', 'desk-footer']) desk.regions.delete(id);
  if (!parts.composer) return;
  desk.regions.set('desk-composer', String(parts.composer.whole));
  if (parts.composer.editor) {
    for (const [id, k] of [['desk-tools', 'tools'], ['desk-extras', 'extras'], ['desk-feedback', 'feedback'], ['desk-footer', 'footer']]) {
      desk.regions.set(id, String(parts.composer[k]));
    }
  }
}

export function deskView() {
  if (isDetached()) state.mode = deskMode();
  const parts = build();
  remember(parts);
  const search = isSingleChat()
    ? ''
    : html`<div class="list-search"><label class="search-box">${icon('search')}<input id="search" value="${state.search}" placeholder="搜索联系人、订单等" title="搜索联系人、订单、物流或备注" aria-label="搜索联系人、订单等"></label></div>`;
  return html`<div class="${parts.cardClass}" id="inbox" data-session-key="${parts.key}"><div class="account-tabs" id="desk-strip">${parts['desk-strip']}</div><section class="chat-list"><div class="list-head"><div class="list-title" id="desk-list-title">${parts['desk-list-title']}</div><div class="list-chip" id="desk-chip">${parts['desk-chip']}</div></div>${search}<div id="desk-filters">${parts['desk-filters']}</div><div class="session-list" id="desk-sessions">${parts.sessionRows.markup()}</div></section><section class="conversation" id="desk-pane">${paneView(parts)}</section><nav class="desk-rail" id="desk-rail" aria-label="会话工具">${parts['desk-rail']}</nav><aside class="desk-panel" id="desk-panel" ${desk.panel ? '' : 'hidden'}>${parts['desk-panel'] ?? ''}</aside></div>`;
}

// Replaces a region's content when its markup changed; answers whether it did.
function replaceRegion(id, markup) {
  const el = document.getElementById(id);
  if (!el || markup === undefined) return false;
  const text = String(markup);
  if (desk.regions.get(id) === text) return false;
  mount(el, markup);
  desk.regions.set(id, text);
  return true;
}

function nodeOf(markup) {
  const holder = document.createElement('div');
  mount(holder, markup);
  return holder.firstElementChild;
}

// When the same conversations are listed in the same order, only the rows (and the footer) whose
// markup changed are replaced; otherwise the whole list, keeping its scroll position. Rows are
// compared by key and by their markup as built (a row not built again is the same text).
function replaceSessions(list) {
  const el = document.getElementById('desk-sessions');
  if (!el) return;
  const prev = shownRows;
  const sameKeys = prev && prev.keys.length === list.rows.length && list.rows.every((r, i) => r.key === prev.keys[i]);
  if (sameKeys && prev.placeholder === list.placeholderText) {
    const changed = list.rows.map((r, i) => r.text !== prev.texts[i]);
    if (!changed.includes(true) && prev.footer === list.footerText) return;
    const onScreen = el.querySelectorAll(':scope > .session-row');
    const footerEl = el.querySelector(':scope > .list-status');
    const footerFits = prev.footer === list.footerText || (footerEl && list.footerText !== '');
    if (list.rows.length > 0 && onScreen.length === list.rows.length && footerFits) {
      list.rows.forEach((r, i) => {
        if (changed[i]) onScreen[i].replaceWith(nodeOf(r.markup));
      });
      if (prev.footer !== list.footerText) footerEl.replaceWith(nodeOf(list.footer));
      shownRows = rowsOf(list);
      return;
    }
  }
  const top = el.scrollTop;
  mount(el, list.markup());
  el.scrollTop = top;
  shownRows = rowsOf(list);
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

function replaceMessages(markup, key) {
  const list = document.getElementById('desk-messages');
  if (!list || desk.regions.get('desk-messages') === String(markup)) return;
  const before = messageGeometry(list);
  const reading = captureReading(before.view, before.messages, desk.historyPrepending.has(key));
  list.followLatest = reading.atBottom;
  // A reader among older messages keeps their place: the new content is laid out in full (not at
  // estimated heights) until it has been drawn once and its messages remember their heights.
  if (!reading.atBottom) list.classList.add('placing');
  replaceRegion('desk-messages', markup);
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

function chipRow() {
  return document.querySelector('#desk-strip .chip-row');
}

// The shop chips' row scrolls sideways; its offset is taken from its scroll events, so that a
// redraw need not read the layout to keep it.
let stripOffset = 0;

export function stripScrolled(row) {
  stripOffset = row.scrollLeft;
}

function replaceStrip(markup) {
  if (!replaceRegion('desk-strip', markup)) return;
  const row = chipRow();
  if (row && stripOffset > 0) row.scrollLeft = stripOffset;
}

// The unread total of the navigation badge, worked out once per snapshot, scope and read mark.
let badgeTotal = { data: null, scope: '', total: 0 };

function updateNavBadge() {
  const item = document.querySelector('.nav-item[data-page="chat"]');
  if (!item) return;
  const scope = `${deskMode()}|${state.account}|${readMarkCount()}`;
  if (badgeTotal.data !== data || badgeTotal.scope !== scope) {
    // Without a search or a filter the list itself is that list.
    const all = !isSingleChat() && state.search === '' && desk.filter === '全部'
      ? model().sessions
      : listedSessions(data, { mode: deskMode(), account: state.account });
    badgeTotal = { data, scope, total: unreadOf(all) };
  }
  const { total } = badgeTotal;
  let badge = item.querySelector('.nav-count');
  if (total > 0) {
    if (!badge) {
      badge = document.createElement('span');
      badge.className = 'nav-count';
      item.append(badge);
    }
    if (badge.textContent !== String(total)) badge.textContent = String(total);
  } else if (badge) {
    badge.remove();
  }
}

function focusInsidePanelField() {
  const panel = document.getElementById('desk-panel');
  const active = document.activeElement;
  return Boolean(panel && active && panel.contains(active) && /^(WA-INPUT|WA-TEXTAREA|INPUT|TEXTAREA)$/.test(active.tagName));
}

// The field of the desk in which an input method's composition is open, or null. While one is,
// the desk is not redrawn (a redraw asked for meanwhile runs when it ends) and the field is
// neither set nor read.
let composingIn = null;
let redrawOwed = false;

export function inComposition(field = null) {
  if (!composingIn || !composingIn.isConnected) return false;
  return field ? composingIn === field : true;
}

export function compositionStarts(field) {
  composingIn = field;
}

// Ends the composition; answers whether a redraw was held back meanwhile.
export function compositionEnds() {
  composingIn = null;
  const owed = redrawOwed;
  redrawOwed = false;
  return owed;
}

export function redraw() {
  const inbox = document.getElementById('inbox');
  if (!inbox || state.page !== 'chat') {
    render();
    return;
  }
  if (inComposition() && inbox.contains(composingIn)) {
    redrawOwed = true;
    return;
  }
  if (isDetached()) state.mode = deskMode();
  let parts;
  try {
    parts = build();
  } catch {
    toast('页面显示失败，已保留当前内容', true);
    return;
  }
  if (inbox.className !== parts.cardClass) inbox.className = parts.cardClass;
  replaceStrip(parts['desk-strip']);
  for (const id of ['desk-rail', 'desk-list-title', 'desk-chip', 'desk-filters']) replaceRegion(id, parts[id]);
  if (!focusInsidePanelField()) replaceRegion('desk-panel', parts['desk-panel']);
  const panel = document.getElementById('desk-panel');
  if (panel && panel.hidden === desk.panel) panel.hidden = !desk.panel;
  replaceSessions(parts.sessionRows);
  const search = document.getElementById('search');
  if (search && search.value !== state.search && !inComposition(search)) search.value = state.search;
  const pane = document.getElementById('desk-pane');
  if (parts.key !== inbox.getAttribute('data-session-key')) {
    for (const id of ['desk-pane-head', 'desk-product', 'desk-messages']) {
      if (parts[id] !== undefined) desk.regions.set(id, String(parts[id]));
    }
    rememberComposer(parts);
    mount(pane, paneView(parts));
    inbox.setAttribute('data-session-key', parts.key);
    updateSendControls();
    scrollToLatest();
  } else if (parts.m.selected) {
    replaceRegion('desk-pane-head', parts['desk-pane-head']);
    replaceRegion('desk-product', parts['desk-product']);
    replaceMessages(parts['desk-messages'], parts.key);
    updateComposer(parts);
  }
  updateNavBadge();
}

// After a keystroke in the editor: the composer's parts whose markup changed and the send
// controls; the rest of the desk stays as it is.
export function redrawComposer() {
  const inbox = document.getElementById('inbox');
  const m = model();
  if (!inbox || !m.selected || inbox.getAttribute('data-session-key') !== state.session) {
    redraw();
    return;
  }
  updateComposer({ key: state.session, m, composer: composerParts(m.selected, m.shop) });
}

function updateComposer(parts) {
  const c = parts.composer;
  const editor = document.getElementById('message-input');
  if (c.editor && editor) {
    const s = parts.m.selected;
    const want = editorText(parts.key, s);
    if (editor.value !== want && !inComposition(editor)) editor.value = want;
    desk.regions.set('desk-composer', String(c.whole));
    replaceRegion('desk-tools', c.tools);
    replaceRegion('desk-extras', c.extras);
    replaceRegion('desk-feedback', c.feedback);
    replaceRegion('desk-footer', c.footer);
    updateSendControls();
  } else if (desk.regions.get('desk-composer') !== String(c.whole)) {
    mount(document.getElementById('desk-composer'), c.whole);
    rememberComposer(parts);
    updateSendControls();
  }
}

// The send buttons' disabled states for the editor as it is now.
export function updateSendControls() {
  const s = selectedSession();
  if (!s) return;
  const key = conversationKey(s);
  const send = document.querySelector('#desk-footer [data-action="send-live"], #desk-footer [data-action="send-demo"]');
  const want = sendDisabled(key, s);
  if (send && send.disabled !== want) send.disabled = want;
  const media = desk.mediaBuffers.get(key);
  const image = document.querySelector('#desk-extras [data-action="desk-send-image"]');
  const imageWant = Boolean(media && (media.pending || media.uncertain));
  if (image && image.disabled !== imageWant) image.disabled = imageWant;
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

export async function focusEditor() {
  const editor = document.getElementById('message-input');
  if (!editor) return;
  await editor.updateComplete;
  if (editor.isConnected) editor.focus({ preventScroll: true });
}

export function afterMount() {
  const inbox = document.getElementById('inbox');
  if (!inbox) return;
  const strip = document.getElementById('desk-strip');
  const topbar = document.querySelector('.topbar');
  if (isMainWindow() && strip && topbar) topbar.prepend(strip);
  const pressed = document.querySelector('#desk-strip .account-chip.selected');
  if (pressed && typeof pressed.scrollIntoView === 'function') pressed.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  updateSendControls();
  scrollToLatest();
  updateNavBadge();
}
