// The chat refresh tick, which asks for the desk's automatic refreshes: every 10 s while the
// document is visible and no action runs, a refresh once more than 60 s passed since the last one
// and its error was not "AUTH:" or "RISK:". It can only start a cycle on a live chat desk of a
// signed-in user, and not before those 60 s: so the timer runs only then, and sleeps until the
// refresh can fall due instead of waking every 10 s for nothing (each wake of the page costs an
// idle window more than the check itself). The roof sets it again after every drawing and when
// the window's visibility changes; it sets itself again after each tick. The cycles it asks for
// are scheduled by refresh.js.
import { chat, connected, frame, isDetached, state } from '../app/frame.js';
import { deskMode } from './desk.js';

const TICK_MS = 10_000;
const REFRESH_AFTER_MS = 60_000;

const heldBack = () => /^(AUTH|RISK):/.test(chat.lastError || '');
const due = () => Date.now() - chat.lastAt > REFRESH_AFTER_MS;

const canRun = () => document.visibilityState === 'visible' && state.page === 'chat' && connected()
  && !heldBack() && deskMode() === 'live';

// `startRefresh(options, automatic)` starts a refresh of the desk (the roof's, which settles what
// fell due meanwhile). Answers `arm`, to call after every drawing, and `visibilityChanged`.
export function createRefreshTick(startRefresh) {
  let timer = null;
  let at = 0;

  function arm() {
    if (!canRun()) {
      clearTimeout(timer);
      timer = null;
      return;
    }
    const now = Date.now();
    const next = Math.max(now + TICK_MS, chat.lastAt + REFRESH_AFTER_MS + 1);
    if (timer !== null && at <= next) return;
    clearTimeout(timer);
    at = next;
    timer = setTimeout(tick, next - now);
  }

  function tick() {
    timer = null;
    if (!frame.busy && canRun() && due()) startRefresh({}, true);
    arm();
  }

  // A window shown again refreshes its desk at once when a refresh is due.
  function visibilityChanged() {
    if (document.visibilityState === 'visible' && due()) {
      if (state.page === 'chat' || isDetached()) startRefresh({}, true);
    }
    arm();
  }

  return { arm, visibilityChanged };
}
