// Detached chat windows as the desk sees them: opening one by a button or by tearing a shop tab or
// the conversation heading off the desk, the drafts a detached window keeps stored while the
// seller types, its return to the main window and its close, and the main window's side of a
// return (`chat-return`).
import { defineActions } from '../app/dispatch.js';
import {
  account, api, chat, connected, frame, isMainWindow, isSingleChat, isStale, reload, render, state,
  toast,
} from '../app/frame.js';
import { refresh } from './cycle.js';
import { editorText, findSession, messageOf, model, modeShops, records, requestRedraw } from './desk.js';
import { conversationKey, hintPosition } from './model.js';

export const TEAR_OFF_PX = 28;
export const CLICK_SUPPRESS_MS = 500;
export const DRAFT_DELAY_MS = 400;
export const CLOSE_FAILED = '草稿保存失败，窗口已保留：';

// `desk`: the desk's state (desk.js), whose compose buffers hold the text typed in this window.
export function createChatWindows(desk) {
  let draftTimer = null;
  let tearOff = null;
  let hint = null;

  // Stores every compose buffer of this window's shop as the conversation's draft, one after
  // another; an emptied editor removes the stored draft.
  async function storeDrafts() {
    const shopId = frame.windowContext ? frame.windowContext.accountId : '';
    for (const [key, text] of [...desk.composeBuffers]) {
      const cut = key.lastIndexOf('|');
      const sessionId = key.slice(0, cut);
      const accountId = key.slice(cut + 1);
      if (accountId !== shopId) continue;
      await api('draft_store', { accountId, sessionId, text });
    }
  }

  function scheduleDrafts() {
    clearTimeout(draftTimer);
    draftTimer = setTimeout(() => {
      draftTimer = null;
      storeDrafts().catch((error) => {
        if (!isStale(error)) toast(messageOf(error), true);
      });
    }, DRAFT_DELAY_MS);
  }

  function draftOf(session) {
    return editorText(conversationKey(session), session);
  }

  async function open(accountId, sessionId, point) {
    let draft = '';
    if (sessionId) {
      const s = findSession(`${sessionId}|${accountId}`);
      draft = s ? draftOf(s) : '';
    }
    const payload = { accountId, sessionId, draft };
    if (point) {
      payload.x = point.x;
      payload.y = point.y;
    }
    await api('window_open', payload);
    toast(sessionId ? '会话已独立打开' : '账号已独立打开');
  }

  async function openShop(point) {
    let id = state.account !== 'all' ? state.account : '';
    if (!id) {
      const s = model().selected;
      id = s ? s.accountId : (modeShops()[0] || {}).id || '';
    }
    if (!id) throw new Error('请先添加账号');
    await open(id, '', point);
  }

  async function openConversation(point) {
    const s = model().selected;
    if (!s) return;
    await open(s.accountId, s.id, point);
  }

  async function windowReturn() {
    await storeDrafts();
    await api('window_return');
    await api('window_close');
  }

  // ---- tear-off gesture ----------------------------------------------------------------------

  function showHint(x, y) {
    if (!hint) {
      hint = document.createElement('div');
      hint.className = 'tear-off-hint';
      hint.textContent = '松开，在独立窗口打开';
      document.body.append(hint);
      document.body.classList.add('tearing-off');
    }
    const { left, top } = hintPosition(x, y, window.innerWidth, window.innerHeight);
    hint.style.left = `${left}px`;
    hint.style.top = `${top}px`;
  }

  function endGesture() {
    if (hint) hint.remove();
    hint = null;
    document.body.classList.remove('tearing-off');
    const g = tearOff;
    tearOff = null;
    if (g && g.element.hasPointerCapture && g.element.hasPointerCapture(g.pointerId)) {
      g.element.releasePointerCapture(g.pointerId);
    }
    return g;
  }

  document.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || isSingleChat() || !connected()) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const source = target.closest('[data-detach-account], [data-detach-session]');
    if (!source) return;
    const button = target.closest('[data-action]');
    if (button && source.contains(button) && button !== source) return;
    let accountId;
    let sessionId = '';
    if (source.hasAttribute('data-detach-account')) {
      accountId = source.getAttribute('data-detach-account');
    } else {
      const s = model().selected;
      if (!s) return;
      accountId = s.accountId;
      sessionId = s.id;
    }
    event.preventDefault();
    if (source.setPointerCapture) {
      try {
        source.setPointerCapture(event.pointerId);
      } catch {
        // A pointer that cannot be captured still drives the gesture inside the window.
      }
    }
    tearOff = { element: source, pointerId: event.pointerId, x: event.clientX, y: event.clientY, accountId, sessionId, active: false };
  });

  document.addEventListener('pointermove', (event) => {
    if (!tearOff || event.pointerId !== tearOff.pointerId) return;
    if (!tearOff.active && Math.hypot(event.clientX - tearOff.x, event.clientY - tearOff.y) > TEAR_OFF_PX) tearOff.active = true;
    if (tearOff.active) showHint(event.clientX, event.clientY);
  });

  const release = (cancelled) => (event) => {
    if (!tearOff || event.pointerId !== tearOff.pointerId) return;
    const g = endGesture();
    if (!g.active) return;
    frame.suppressClickUntil = Date.now() + CLICK_SUPPRESS_MS;
    if (cancelled) return;
    const point = { x: Math.round(event.screenX), y: Math.round(event.screenY) };
    open(g.accountId, g.sessionId, point).catch((error) => {
      if (!isStale(error)) toast(messageOf(error), true);
    });
  };
  document.addEventListener('pointerup', release(false));
  document.addEventListener('pointercancel', release(true));

  // ---- the close of a detached window and the main window's side of a return --------------

  function takeCloseRequest() {
    const bridge = window.__STALLHAND__;
    const own = bridge && bridge.window;
    if (!own || typeof own.onCloseRequested !== 'function') return;
    own.onCloseRequested(async (event) => {
      event.preventDefault();
      try {
        if (connected()) await storeDrafts();
        await api('window_close');
      } catch (error) {
        if (!isStale(error)) toast(`${CLOSE_FAILED}${messageOf(error)}`, true);
      }
    });
  }

  // From the moment a window returns, this window's composer of the returned chat (of every chat of
  // a returned shop) neither shows nor sends what the seller may have deleted there: its compose
  // buffer (the text that window started from) goes at once, and its stored draft is not shown
  // until the snapshot read after the return brings the one that window stored. Should that read
  // fail, the chat's editor starts empty rather than from the older snapshot's draft.
  async function chatReturn(payload) {
    if (!isMainWindow() || !connected() || !payload || typeof payload !== 'object') return;
    const accountId = typeof payload.accountId === 'string' ? payload.accountId : '';
    const sessionId = typeof payload.sessionId === 'string' ? payload.sessionId : '';
    const key = sessionId ? `${sessionId}|${accountId}` : '';
    const mark = key || `shop:${accountId}`;
    if (key) desk.composeBuffers.delete(key);
    desk.returning.add(mark);
    if (state.page === 'chat') requestRedraw();
    try {
      await reload();
    } catch (error) {
      if (isStale(error)) return;
      const keys = key ? [key] : records('sessions').filter((s) => s.accountId === accountId).map(conversationKey);
      for (const k of keys) if (!desk.composeBuffers.has(k)) desk.composeBuffers.set(k, '');
      desk.returning.delete(mark);
      if (state.page === 'chat') requestRedraw();
      toast(messageOf(error), true);
      return;
    }
    desk.returning.delete(mark);
    const shop = account(accountId);
    state.mode = shop && shop.mode === 'demo' ? 'demo' : 'live';
    state.page = 'chat';
    state.account = accountId || 'all';
    state.session = sessionId ? `${sessionId}|${accountId}` : '';
    state.search = '';
    desk.filter = '全部';
    chat.lastError = '';
    render();
    refresh({ sessions: true });
  }

  defineActions({
    'window-account': async () => openShop(null),
    'window-chat': async () => openConversation(null),
    'window-return': async () => windowReturn(),
  });

  return {
    scheduleDrafts,
    storeDrafts,
    takeCloseRequest,
    chatReturn,
    reset() {
      clearTimeout(draftTimer);
      draftTimer = null;
    },
  };
}
