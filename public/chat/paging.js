// Paging states of the chat desk: one per key (the conversation list of a scope, or one
// conversation's history). A key loads at most once at a time, and after a failure it waits for
// an explicit retry, so a scroll that keeps asking cannot hammer a failing marketplace call.

export const DEFAULT_PAGE_SIZE = 50;

function failureText(error) {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error ?? '');
}

export class ChatPaging {
  constructor(pageSize = DEFAULT_PAGE_SIZE) {
    this.pageSize = pageSize;
    this.states = new Map();
  }

  state(key) {
    let s = this.states.get(key);
    if (!s) {
      s = { limit: this.pageSize, pending: false, error: '' };
      this.states.set(key, s);
    }
    return s;
  }

  // Runs `task(state)` unless the key is loading, or failed and this is no retry. True when the
  // task completed; a failure is kept as the key's error text.
  async load(key, task, { retry = false } = {}) {
    const s = this.state(key);
    if (s.pending || (s.error && retry !== true)) return false;
    s.pending = true;
    s.error = '';
    try {
      await task(s);
      return true;
    } catch (error) {
      s.error = failureText(error);
      return false;
    } finally {
      s.pending = false;
    }
  }
}
