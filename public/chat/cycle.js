// The chat desk's refresh cycle against the marketplace: recent conversations and the open
// conversation's messages, the sync chip's text and the new-message tone.
import { api, chat, connected, epoch, isStale, readMarks, reload, state } from '../app/frame.js';
import {
  chatSettings, desk, deskMode, messageOf, records, requestRedraw, scopeShops, selectedSession,
} from './desk.js';
import { conversationKey } from './model.js';
import { createRefreshScheduler } from './refresh.js';

const HISTORY_FRESH_MS = 30_000;
// ---- refresh cycle --------------------------------------------------------------------------

let soundContext = null;

export function playTone() {
  try {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!soundContext) soundContext = new Context();
    soundContext.resume().catch(() => {});
    const now = soundContext.currentTime;
    const osc = soundContext.createOscillator();
    const gain = soundContext.createGain();
    osc.type = 'sine';
    osc.frequency.value = 660;
    gain.gain.setValueAtTime(0.035, now);
    gain.gain.exponentialRampToValueAtTime(0.001, now + 0.18);
    osc.connect(gain).connect(soundContext.destination);
    osc.start(now);
    osc.stop(now + 0.18);
  } catch {
    // No audio: the sound is skipped.
  }
}

const onChatPage = () => state.page === 'chat' && connected();

function setChipText(text) {
  const chip = document.getElementById('desk-chip')?.querySelector('.sync-chip');
  if (chip) chip.textContent = text;
}

async function runCycle({ sessions, force }) {
  if (!connected() || !onChatPage() || deskMode() !== 'live') return '';
  const asked = epoch();
  const before = new Map(records('sessions').map((s) => [conversationKey(s), readMarks.unreadCount(s)]));
  if (!sessions && !force) {
    const at = desk.historyUpdated.get(state.session);
    if (at !== undefined && Date.now() - at < HISTORY_FRESH_MS) return '';
  }
  chat.running = true;
  chat.lastError = '';
  setChipText('正在读取最近消息…');
  let error = '';
  let fetched = '';
  try {
    if (sessions) {
      for (const shop of scopeShops()) await api('sync_sessions', { accountId: shop.id });
      await reload();
      chat.lastAt = Date.now();
    }
    if (onChatPage() && deskMode() === 'live') {
      const s = selectedSession();
      if (s) {
        await api('sync_messages', { accountId: s.accountId, sessionId: s.id });
        fetched = conversationKey(s);
        desk.historyUpdated.set(fetched, Date.now());
      }
      await reload();
    }
  } catch (failure) {
    if (isStale(failure) || asked !== epoch()) {
      chat.running = false;
      return '';
    }
    error = messageOf(failure);
    chat.lastError = error;
    chat.lastAt = Date.now();
    try {
      await reload();
    } catch (again) {
      if (isStale(again) || asked !== epoch()) {
        chat.running = false;
        return '';
      }
    }
  }
  chat.running = false;
  if (asked !== epoch()) return '';
  if (!error) {
    const risen = records('sessions').some((s) => {
      const was = before.get(conversationKey(s));
      return was !== undefined && readMarks.unreadCount(s) > was && chatSettings(s.accountId).sound;
    });
    if (risen) playTone();
  }
  if (onChatPage()) requestRedraw();
  if (!error && state.session && state.session !== fetched) {
    setTimeout(() => refresh({ sessions: false }), 0);
  }
  return error;
}

export const scheduler = createRefreshScheduler(runCycle);

// Starts (or, while a cycle runs, books) a refresh; resolves to the cycle's error text.
export function refresh(options = {}, automatic = false) {
  return scheduler.request(options, { automatic });
}
