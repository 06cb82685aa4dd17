// The unread rule: the unread count the window shows for a conversation, and the marks of the
// conversations this window has marked read (`read_local` answered) while the snapshot it holds
// may still show them unread. The list's rows and filters, the shop chips, the badges, the
// navigation's count and the home figures all read it through the frame's one `readMarks`.
// Snapshot records are never changed: a mark names the record it was made on, by conversation
// key, and holds while the snapshot keeps that very record. A new record for the conversation
// (the core's own after the read, or one with new messages) is the core's word and ends the mark,
// as does a record that shows nothing unread.
import { totalWith } from './derived.js';

const text = (value) => (value === undefined || value === null ? '' : String(value));

// The key that names a conversation across the window (the view state's `session`, the chat
// desk, the marks): its id and its shop.
export function conversationKey(session) {
  return `${text(session.id)}|${text(session.accountId)}`;
}

// The unread count a conversation's record stores.
const stored = (session) => (Number(session.unread) > 0 ? Number(session.unread) : 0);
// The stored counts of a list of conversations, and how many of them store one.
const storedTotal = totalWith(stored);
const storedRows = totalWith((s) => (stored(s) > 0 ? 1 : 0));

export class ReadMarks {
  // `sessions()`: the conversations of the snapshot held now (its kind); `recordOf(session)`: the
  // snapshot's record of that conversation now (the first by shop and id), or undefined.
  constructor(sessions, recordOf) {
    this.sessions = sessions;
    this.recordOf = recordOf;
    this.marks = new Map(); // conversation key -> the record marked read
    this.made = 0;
    // The conversations of the snapshot the marks were last checked against.
    this.checked = null;
  }

  // Drops the marks whose conversation the snapshot now holds another record of, or none, or one
  // that shows nothing unread.
  prune() {
    const sessions = this.sessions();
    if (sessions === this.checked) return;
    this.checked = sessions;
    for (const [key, marked] of this.marks) {
      if (this.recordOf(marked) !== marked || stored(marked) === 0) this.marks.delete(key);
    }
  }

  mark(session) {
    this.prune();
    if (stored(session) === 0) return;
    this.marks.set(conversationKey(session), session);
    this.made += 1;
  }

  // How many marks were made: what was worked out from unread counts before is worked out again.
  count() {
    return this.made;
  }

  // The unread count shown for this record of a conversation.
  unreadCount(session) {
    const n = stored(session);
    if (n === 0 || this.marks.size === 0) return n;
    this.prune();
    return this.marks.get(conversationKey(session)) === session ? 0 : n;
  }

  // The unread total of a list of conversations, and how many of them show an unread count: kept
  // with the list while no mark is held (marks are few and short-lived: the next record of the
  // conversation ends them).
  unreadOf(list) {
    this.prune();
    if (this.marks.size === 0) return storedTotal(list);
    return list.reduce((sum, s) => sum + this.unreadCount(s), 0);
  }

  unreadRowsOf(list) {
    this.prune();
    if (this.marks.size === 0) return storedRows(list);
    return list.reduce((n, s) => n + (this.unreadCount(s) > 0 ? 1 : 0), 0);
  }
}
