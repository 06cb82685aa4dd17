// The unread count a window shows: a conversation marked read shows none while the snapshot keeps
// the very record it was marked on; the core's next record of it (or none) is its word again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { conversationKey, ReadMarks } from '../../../public/app/unread.js';

// A window's snapshot of conversations, replaced whole as a reload would, and its marks.
function windowOf(sessions) {
  const held = { sessions };
  const marks = new ReadMarks(() => held.sessions,
    (s) => held.sessions.find((r) => r.accountId === s.accountId && r.id === s.id));
  return { held, marks, shown: () => held.sessions.map((s) => marks.unreadCount(s)) };
}

const a = () => ({ id: 'a', accountId: 'shop', unread: 3 });
const b = () => ({ id: 'b', accountId: 'shop', unread: 2 });

test('a mark holds while the snapshot keeps its record, and ends with the record', () => {
  const cases = [
    {
      name: 'the marked conversation shows none; the others keep theirs',
      after: (w) => w,
      shown: [0, 2], total: 2, rows: 1,
    },
    {
      name: 'a reload that changes another conversation keeps the mark',
      after: (w) => { w.held.sessions = [w.held.sessions[0], { ...b(), unread: 5 }]; },
      shown: [0, 5], total: 5, rows: 1,
    },
    {
      name: "a new record of the conversation, the core's word, shows its count again",
      after: (w) => { w.held.sessions = [{ ...a(), unread: 4 }, w.held.sessions[1]]; },
      shown: [4, 2], total: 6, rows: 2,
    },
    {
      name: 'a snapshot without the conversation drops the mark',
      after: (w) => {
        const marked = w.held.sessions[0];
        w.held.sessions = [w.held.sessions[1]];
        w.gone = marked;
      },
      shown: [2], total: 2, rows: 1,
    },
  ];
  for (const c of cases) {
    const w = windowOf([a(), b()]);
    w.marks.mark(w.held.sessions[0]);
    c.after(w);
    assert.deepEqual(w.shown(), c.shown, c.name);
    assert.equal(w.marks.unreadOf(w.held.sessions), c.total, c.name);
    assert.equal(w.marks.unreadRowsOf(w.held.sessions), c.rows, c.name);
    if (w.gone) {
      // Back in a later snapshot as the same object, it is not marked any more.
      w.held.sessions = [w.gone, ...w.held.sessions];
      assert.deepEqual(w.shown(), [3, 2], c.name);
    }
  }
});

test('only a conversation shown unread is marked, and each mark is counted', () => {
  const w = windowOf([{ ...a(), unread: 0 }, b()]);
  assert.equal(w.marks.count(), 0);
  w.marks.mark(w.held.sessions[0]);
  assert.equal(w.marks.count(), 0, 'nothing unread: no mark');
  w.marks.mark(w.held.sessions[1]);
  assert.equal(w.marks.count(), 1);
  assert.deepEqual(w.shown(), [0, 0]);
  assert.equal(conversationKey(w.held.sessions[1]), 'b|shop');
});
