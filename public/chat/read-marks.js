// The conversations this window has marked read (`read_local` answered) while the snapshot it
// holds may still show them unread, and the unread count the window shows for a conversation:
// the list's rows and filters, the shop chips, the badges and the home figures all read it here.
// Snapshot records are never changed: a mark names the record it was made on, by conversation
// key, and holds while the snapshot keeps that very record. A new record for the conversation
// (the core's own after the read, or one with new messages) is the core's word and ends the mark,
// as does a record that shows nothing unread.
import { kindIn, recordOf } from '../app/frame.js';
import { totalOf } from '../app/derived.js';
import { conversationKey } from './model.js';

const marks = new Map(); // conversation key -> the record marked read
let count = 0;
// The conversations of the snapshot the marks were last checked against.
let checked = null;

const stored = (session) => (Number(session.unread) > 0 ? Number(session.unread) : 0);

// Drops the marks whose conversation the snapshot now holds another record of, or none, or one
// that shows nothing unread.
function prune() {
  const sessions = kindIn('sessions');
  if (sessions === checked) return;
  checked = sessions;
  for (const [key, marked] of marks) {
    if (recordOf('sessions', marked.accountId, marked.id) !== marked || stored(marked) === 0) marks.delete(key);
  }
}

export function markRead(session) {
  prune();
  if (stored(session) === 0) return;
  marks.set(conversationKey(session), session);
  count += 1;
}

// How many marks were made: what was worked out from unread counts before is worked out again.
export const readMarkCount = () => count;

// The unread count shown for this record of a conversation.
export function unreadCount(session) {
  const n = stored(session);
  if (n === 0 || marks.size === 0) return n;
  prune();
  return marks.get(conversationKey(session)) === session ? 0 : n;
}

// The unread total of a list of conversations, and how many of them show an unread count: kept
// with the list while no mark is held (marks are few and short-lived: the next record of the
// conversation ends them).
export function unreadOf(list) {
  prune();
  if (marks.size === 0) return totalOf(list, 'unread', '', stored);
  return list.reduce((sum, s) => sum + unreadCount(s), 0);
}

export function unreadRowsOf(list) {
  prune();
  if (marks.size === 0) return totalOf(list, 'unread rows', '', (s) => (stored(s) > 0 ? 1 : 0));
  return list.reduce((n, s) => n + (unreadCount(s) > 0 ? 1 : 0), 0);
}
