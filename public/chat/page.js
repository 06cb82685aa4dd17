// The chat desk as a page: its actions, where the frame's clicks, changes and typing go, and what
// the frame calls (`features.desk`). The same desk runs in detached chat windows (windows.js),
// bound to their shop or conversation. Each region keeps its own document listeners.
import { defineActionPrefix, defineActions } from '../app/dispatch.js';
import { chat, features, isDetached } from '../app/frame.js';
import { definePage } from '../app/page-table.js';
import {
  composerActions, editorInput, focusEditor, insertText, sendText, storeTrimmed, updateSendControls,
} from './composer.js';
import { refresh, scheduler } from './cycle.js';
import { desk, deskMode, regionCalls, resetDesk } from './desk.js';
import { loadOlderSessions, searchInput, selectConversation, setFilter, switchChatAccount } from './list.js';
import { scrollToLatest } from './messages.js';
import { loadOlderMessages } from './pane.js';
import { afterMount, deskView, redrawRegions } from './redraw.js';
import {
  groupChanged, historyFilterInput, launch, panelActions, quickSearchInput, showTab,
} from './side-panel.js';
import { createChatWindows } from './windows.js';

// Send buttons come back enabled from the dispatcher; their state follows the editor again.
const composing = (fn) => async (el, name) => {
  try {
    await fn(el, name);
  } finally {
    setTimeout(updateSendControls, 0);
  }
};

// The regions reach each other through the desk.
Object.assign(regionCalls, { focusEditor, insertText, scrollToLatest });

const deskActions = { ...panelActions, ...composerActions };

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

// ---- the desk as the frame sees it ------------------------------------------------------------

const windows = createChatWindows(desk);

function click(el) {
  if (el.hasAttribute('data-chat-account')) {
    switchChatAccount(el.getAttribute('data-chat-account'));
  } else if (el.hasAttribute('data-trade-filter')) {
    setFilter(el.getAttribute('data-trade-filter'));
  } else if (el.hasAttribute('data-session')) {
    selectConversation(el.getAttribute('data-session'), el.getAttribute('data-account'));
  } else if (el.hasAttribute('data-desk-launch')) {
    launch(el.getAttribute('data-desk-launch'));
  } else if (el.hasAttribute('data-desk-tab')) {
    showTab(el.getAttribute('data-desk-tab'));
  } else if (el.hasAttribute('data-emoji')) {
    desk.emoji = false;
    insertText(el.getAttribute('data-emoji'), false);
  } else if (el.hasAttribute('data-suggest')) {
    insertText(el.getAttribute('data-suggest'), true);
  }
}

// Typing in a field of the desk: the frame hands over every input event of the chat page once no
// input-method composition is open in the field (and the end of one as its input).
function input(event) {
  const target = event.target;
  if (target.id === 'message-input') {
    if (editorInput(target) && isDetached()) windows.scheduleDrafts();
  } else if (target.id === 'search') {
    searchInput(target);
  } else if (target.id === 'desk-quick-search') {
    quickSearchInput(target);
  } else if (target.id === 'history-filter') {
    historyFilterInput(target);
  }
}

function change(event) {
  if (event.target.id === 'desk-group') groupChanged(event.target);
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
  redrawRegions,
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
