// The chat desk as a page: its actions, its document listeners and what the frame calls
// (`features.desk`). The same desk runs in detached chat windows (windows.js), bound to their
// shop or conversation.
import { mount } from '../vendor/components.js';
import { defineActionPrefix, defineActions } from '../app/dispatch.js';
import { chat, features, frame, isDetached, state, toast } from '../app/frame.js';
import { definePage } from '../app/router.js';
import { dropChangedAttempt, insertText, onEditorKey, prepareImage, sendText, storeTrimmed } from './composer.js';
import { refresh, scheduler } from './cycle.js';
import { desk, messageOf, resetDesk, selectedSession } from './desk.js';
import { loadOlderSessions, selectConversation, switchChatAccount } from './list.js';
import { conversationKey, nearBottom } from './model.js';
import { loadOlderMessages } from './pane.js';
import {
  afterMount, compositionEnds, compositionStarts, deskView, inComposition, redraw, redrawComposer, stripScrolled,
  updateSendControls,
} from './redraw.js';
import { deskActions, quickRowsView } from './side-panel.js';
import { createChatWindows } from './windows.js';

// Send buttons come back enabled from the dispatcher; their state follows the editor again.
const composing = (fn) => async (el, name) => {
  try {
    await fn(el, name);
  } finally {
    setTimeout(updateSendControls, 0);
  }
};

defineActionPrefix('desk-', composing(async (el, name) => {
  const handler = Object.hasOwn(deskActions, name) ? deskActions[name] : null;
  if (handler) await handler(el, name);
}));

defineActions({
  'sync-sessions': async () => {
    const error = await refresh({ sessions: true, force: true });
    if (error) throw new Error(error);
  },
  'sync-messages': async () => {
    const error = await refresh({ sessions: false, force: true });
    if (error) throw new Error(error);
  },
  'chat-more-sessions': async () => loadOlderSessions(true),
  'chat-more-messages': async () => loadOlderMessages(true),
  'send-live': composing(async () => sendText(false)),
  'retry-send': composing(async () => sendText(true)),
  'send-demo': composing(async () => storeTrimmed('demo_send', '演示消息已保存到本机')),
  'save-draft': composing(async () => storeTrimmed('draft_save', '草稿已保存')),
});

// ---- document listeners of the desk ---------------------------------------------------------

document.addEventListener('keydown', (event) => {
  const target = event.target;
  if (target instanceof Element && target.id === 'message-input') onEditorKey(event);
});

document.addEventListener('paste', (event) => {
  const target = event.target;
  if (!(target instanceof Element) || target.id !== 'message-input') return;
  const items = event.clipboardData ? [...event.clipboardData.items] : [];
  const item = items.find((i) => i.kind === 'file' && i.type.startsWith('image/'));
  // A paste without a picture is an ordinary text paste.
  if (!item) return;
  event.preventDefault();
  const file = item.getAsFile();
  prepareImage(file).catch((error) => toast(messageOf(error), true));
});

// Files dropped anywhere on the desk never make the window navigate to them.
document.addEventListener('dragover', (event) => {
  if (document.getElementById('inbox')) event.preventDefault();
});
document.addEventListener('drop', (event) => {
  if (!document.getElementById('inbox')) return;
  event.preventDefault();
  const target = event.target;
  if (!(target instanceof Element) || !target.closest('#desk-composer')) return;
  const file = event.dataTransfer && event.dataTransfer.files ? event.dataTransfer.files[0] : null;
  if (file) prepareImage(file).catch((error) => toast(messageOf(error), true));
});

document.addEventListener('scroll', (event) => {
  const el = event.target;
  if (!(el instanceof Element)) return;
  if (el.classList.contains('chip-row')) {
    stripScrolled(el);
  } else if (el.id === 'desk-sessions') {
    if (el.scrollTop > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 180) loadOlderSessions();
  } else if (el.id === 'desk-messages') {
    el.followLatest = nearBottom({ scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight });
    if (el.scrollTop < 80 && el.scrollHeight - el.clientHeight > 100 && !el.followLatest) loadOlderMessages();
  }
}, true);

document.addEventListener('wheel', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return;
  const list = target.closest('#desk-sessions');
  if (list && event.deltaY > 0 && list.scrollHeight - list.scrollTop - list.clientHeight < 180) loadOlderSessions();
  const messages = target.closest('#desk-messages');
  if (messages && event.deltaY < 0 && messages.scrollTop < 80) loadOlderMessages();
}, { passive: true });

// A picture that loads late pulls the view down again while it follows the newest message.
document.addEventListener('load', (event) => {
  const img = event.target;
  if (!(img instanceof HTMLImageElement)) return;
  const list = img.closest('#desk-messages');
  if (list && list.followLatest) requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
}, true);

// ---- the desk as the frame sees it ------------------------------------------------------------

const windows = createChatWindows(desk);

function click(el) {
  if (el.hasAttribute('data-chat-account')) {
    switchChatAccount(el.getAttribute('data-chat-account'));
  } else if (el.hasAttribute('data-trade-filter')) {
    desk.filter = el.getAttribute('data-trade-filter');
    state.session = '';
    redraw();
  } else if (el.hasAttribute('data-session')) {
    selectConversation(el.getAttribute('data-session'), el.getAttribute('data-account'));
  } else if (el.hasAttribute('data-desk-launch')) {
    const tab = el.getAttribute('data-desk-launch');
    if (desk.panel && desk.tab === tab) desk.panel = false;
    else {
      desk.panel = true;
      desk.tab = tab;
    }
    redraw();
  } else if (el.hasAttribute('data-desk-tab')) {
    desk.panel = true;
    desk.tab = el.getAttribute('data-desk-tab');
    redraw();
  } else if (el.hasAttribute('data-emoji')) {
    desk.emoji = false;
    insertText(el.getAttribute('data-emoji'), false);
  } else if (el.hasAttribute('data-suggest')) {
    insertText(el.getAttribute('data-suggest'), true);
  }
}

// Typing in a field of the desk (the frame hands over every input event of the chat page). While
// an input method's composition is open in the field nothing is read; its end applies the
// committed text, once.
function input(event) {
  const target = event.target;
  if (inComposition(target)) return;
  if (target.id === 'message-input') {
    const s = selectedSession();
    if (!s) return;
    const key = conversationKey(s);
    const value = String(target.value ?? '');
    if (desk.composeBuffers.get(key) === value && !desk.dismissed) return;
    desk.composeBuffers.set(key, value);
    dropChangedAttempt(key, value);
    desk.dismissed = false;
    redrawComposer();
    if (isDetached()) windows.scheduleDrafts();
  } else if (target.id === 'search') {
    const value = String(target.value ?? '');
    if (value === state.search) return;
    state.search = value;
    redraw();
  } else if (target.id === 'desk-quick-search') {
    desk.query = String(target.value ?? '');
    const s = selectedSession();
    const holder = document.getElementById('desk-quick-rows');
    if (s && holder) mount(holder, quickRowsView(s));
  } else if (target.id === 'history-filter') {
    const needle = String(target.value ?? '').toLowerCase();
    for (const row of document.querySelectorAll('#modal .history-row')) {
      row.hidden = !(row.getAttribute('data-text') || '').includes(needle);
    }
  }
}

document.addEventListener('compositionstart', (event) => {
  if (state.page === 'chat' && event.target instanceof Element) compositionStarts(event.target);
}, true);

document.addEventListener('compositionend', (event) => {
  if (!inComposition()) return;
  const owed = compositionEnds();
  if (state.page !== 'chat' || !(event.target instanceof Element)) return;
  input({ target: event.target });
  if (owed) redraw();
});

function change(event) {
  if (event.target.id === 'desk-group') {
    desk.group = String(event.target.value ?? '全部');
    redraw();
  }
}

function reset() {
  resetDesk();
  scheduler.drop();
  chat.lastError = '';
  chat.lastAt = 0;
  windows.reset();
}

features.desk = {
  view: deskView,
  onScreen: () => Boolean(document.getElementById('inbox')),
  redraw,
  afterMount,
  click,
  change,
  input,
  refresh,
  reset,
  chatReturn: (payload) => windows.chatReturn(payload),
  takeCloseRequest: () => windows.takeCloseRequest(),
};

definePage('chat', () => deskView());
