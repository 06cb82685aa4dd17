// The update notice: the top-bar entry of the main window, the check at start and every six
// hours, the notice dialog and its snooze. Everything it touches comes in as arguments, so the
// rules run the same under node as in the window.
import { html } from '../app/html.js';

export const UPDATE_PERIOD_MS = 6 * 60 * 60 * 1000;
const TICK_MS = 60 * 1000;
const SNOOZE_KEY = 'update-notice-snooze';

function defaultStorage() {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

function documentVisible() {
  const doc = globalThis.document;
  return !doc || doc.visibilityState !== 'hidden';
}

export function createUpdateNotice({
  api,
  button,
  modal,
  closeModal,
  toast,
  canNotify = () => true,
  storage = defaultStorage(),
  now = () => Date.now(),
}) {
  let current = null;
  let lastCheck = 0;
  let busy = false;
  let timer = null;

  const available = () => Boolean(current && current.available);
  const label = () => (available() ? '发现新版本' : '检查更新');

  function relabel() {
    const doc = globalThis.document;
    if (!doc) return;
    for (const element of doc.querySelectorAll('[data-action="update-check"]')) {
      // The kit button keeps an icon before the text, if any; only the text changes.
      const text = Array.from(element.childNodes).find((n) => n.nodeType === 3 && n.textContent.trim());
      if (text) text.textContent = label();
      else element.append(label());
    }
  }

  // A missing or unreadable entry is no snooze.
  function snoozed() {
    if (!current) return false;
    try {
      const stored = JSON.parse(storage.getItem(SNOOZE_KEY));
      return Boolean(stored) && stored.version === current.version &&
        typeof stored.until === 'number' && stored.until > now();
    } catch {
      return false;
    }
  }

  function putOff() {
    if (!current) return;
    try {
      storage.setItem(SNOOZE_KEY, JSON.stringify({ version: current.version, until: now() + UPDATE_PERIOD_MS }));
    } catch {
      // Without storage the notice simply comes back at the next chance.
    }
  }

  function show() {
    if (!available()) return;
    putOff();
    const notes = typeof current.notes === 'string' && current.notes ? current.notes : '新版本已发布。';
    modal(
      `发现新版本 ${current.version}`,
      html`<p>当前版本 ${current.currentVersion}</p><p class="update-notes">${notes}</p>`,
      html`${button('update-later', '稍后提醒')}${button('update-download', '前往下载', '', {}, 'primary')}`,
    );
  }

  const mayNotify = () => available() && !snoozed() && canNotify();

  async function check(manual = false) {
    if (busy) return;
    busy = true;
    try {
      current = await api('app_update_check', {});
      lastCheck = now();
      relabel();
      if (available()) {
        if (manual || mayNotify()) show();
      } else if (manual) {
        toast(`当前已是最新版本（${current.currentVersion}）`);
      }
    } catch (error) {
      lastCheck = now();
      if (manual) toast(typeof error === 'string' ? error : String(error && error.message), true);
    } finally {
      busy = false;
    }
  }

  function tick() {
    if (!documentVisible()) return;
    if (now() - lastCheck >= UPDATE_PERIOD_MS) check();
    else if (mayNotify()) show();
  }

  return {
    entry: () => button('update-check', label(), '', {}, 'update-entry'),
    start() {
      if (timer) return;
      timer = setInterval(tick, TICK_MS);
      check();
    },
    check,
    async action(name) {
      if (name === 'update-check') {
        await check(true);
      } else if (name === 'update-later') {
        putOff();
        closeModal();
      } else if (name === 'update-download') {
        await api('app_update_open', {});
        closeModal();
      } else {
        return false;
      }
      return true;
    },
  };
}
