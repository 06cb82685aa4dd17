// The chat desk's models: rule matching against the core's table, trade states, search, quick
// suggestions, the list's order and filters, relative times, the certainty of send failures,
// the paging store and the reading position on made-up geometry.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
  captureReading, conversationKey, hintPosition, isUncertain, listedSessions, quickSuggestions, relativeTime,
  relatedOrdersIn, restoredScrollTop, ruleMatches, searchSession, selectSession, sessionTradeState, shownRowCount,
  tradeStateIn,
} from '../../../public/chat/model.js';
import { ChatPaging } from '../../../public/chat/paging.js';

const contract = (name) => JSON.parse(readFileSync(new URL(`../../../tests/contracts/${name}`, import.meta.url), 'utf8'));

test('rule matching agrees with the core on every shared case', () => {
  for (const c of contract('rule-match.json').cases) assert.equal(ruleMatches(c.rule, c.text), c.matches, c.name);
});

test('rule matching: modes and blank keywords', () => {
  const exact = { enabled: true, keywords: [' 发货 ', ''], matchMode: 'exact' };
  const all = { enabled: true, keywords: ['发货', '快递'], matchMode: 'all' };
  const cases = [
    [exact, '发货', true],
    [exact, '发货吗', false],
    [all, '快递什么时候发货', true],
    [all, '什么时候发货', false],
    [{ keywords: ['发货'] }, '发货', false],
    [null, '发货', false],
  ];
  for (const [rule, input, want] of cases) assert.equal(ruleMatches(rule, input), want, `${JSON.stringify(rule)} ${input}`);
});

test('trade state from the status text', () => {
  const cases = [
    ['等待买家付款', '待付款'],
    ['交易关闭', '交易关闭'],
    ['退款成功', '退款中'],
    ['买家已申请售后', '退款中'],
    ['等待卖家发货', '待发货'],
    ['卖家已发货', '已发货'],
    ['等待买家确认收货', '已发货'],
    ['交易成功', '交易成功'],
    ['待评价', '交易成功'],
    ['订单已取消', '交易关闭'],
    ['付款后等待', '待下单'],
    ['', '待下单'],
  ];
  for (const [status, want] of cases) {
    assert.equal(sessionTradeState({ id: 's', accountId: 'a', tradeStatus: status }), want, status);
  }
  assert.equal(sessionTradeState({ id: 's', accountId: 'a', header: { status: '待发货' } }), '待发货');
  assert.equal(sessionTradeState({ id: 's', accountId: 'a', tradeStatus: '待付款', header: { status: '待发货' } }), '待付款');
});

test('trade state: the latest related order decides', () => {
  const session = { id: 's1', accountId: 'a', itemId: 'i1', buyerId: 'b1', tradeStatus: '交易关闭' };
  const orders = [
    { accountId: 'a', sessionId: 's1', status: '等待买家付款', updatedAt: 200 },
    { accountId: 'a', itemId: 'i1', peerId: 'b1', status: '卖家已发货', updatedAt: 300 },
    { accountId: 'a', itemId: 'i1', buyerId: 'b1', status: '退款中', updatedAt: 300 }, // a tie keeps the earlier
    { accountId: 'other', sessionId: 's1', status: '交易成功', updatedAt: 900 },
    { accountId: 'a', itemId: 'i1', buyerId: 'b2', status: '交易成功', updatedAt: 900 },
    { accountId: 'a', itemId: '', buyerId: 'b1', status: '交易成功', updatedAt: 900 },
  ];
  assert.equal(sessionTradeState(session, orders), '已发货');
  assert.equal(sessionTradeState(session, orders.slice(0, 1)), '待付款');
  assert.equal(sessionTradeState(session, orders.slice(3)), '交易关闭', 'no related order: the conversation decides');
  // Without a buyer id a conversation does not take up the shop's buyer-less orders of its item.
  const anonymous = { id: 's2', accountId: 'a', itemId: 'i1' };
  assert.equal(sessionTradeState(anonymous, [{ accountId: 'a', itemId: 'i1', status: '交易成功', updatedAt: 1 }]), '待下单');
});

const searchSnapshot = () => ({
  sessions: [],
  customers: [
    { accountId: 'a', id: 'b1', name: '老客户', note: '喜欢 Canon', tags: ['VIP'] },
    { accountId: 'other', id: 'b1', name: '别家备注' },
  ],
  orders: [
    { accountId: 'a', id: 'o1', buyerId: 'b1', trackingNo: 'SF1234', logisticsCompany: '顺丰', title: '相机' },
    { accountId: 'a', id: 'o2', sessionId: 'zzz', buyerId: '', trackingNo: 'YT999' },
    { accountId: 'other', id: 'o3', buyerId: 'b1', trackingNo: 'JD777' },
  ],
  messages: [
    { accountId: 'a', sessionId: 's1', text: '镜头有划痕吗' },
    { accountId: 'other', sessionId: 's1', text: '别家的消息' },
  ],
});

test('search over the conversation, its customer note, orders and messages', () => {
  const snapshot = searchSnapshot();
  const session = { id: 's1', accountId: 'a', buyer: 'Alice', buyerId: 'b1', itemTitle: '富士 X100' };
  const cases = [
    ['', true], ['   ', true], ['alice', true], [' x100 ', true],
    ['sf123', true], ['顺丰', true], ['O1', true], ['老客户', true], ['canon', true], ['vip', true],
    ['划痕', true],
    ['别家', false], ['jd777', false], ['yt999', false], ['nothing', false],
  ];
  for (const [query, want] of cases) assert.equal(searchSession(session, query, snapshot), want, query);
});

test('search indexes the messages once per snapshot', () => {
  const base = searchSnapshot();
  let reads = 0;
  const snapshot = { ...base };
  Object.defineProperty(snapshot, 'messages', { get: () => { reads += 1; return base.messages; } });
  const sessions = [{ id: 's1', accountId: 'a' }, { id: 's2', accountId: 'a' }, { id: 's1', accountId: 'other' }];
  for (const q of ['划痕', '消息', 'x']) for (const s of sessions) searchSession(s, q, snapshot);
  assert.equal(reads, 1);
  assert.equal(searchSession(sessions[2], '别家', snapshot), true);
  assert.equal(searchSession(sessions[1], '划痕', snapshot), false);
  // A new snapshot object is read afresh.
  const next = { ...base, messages: [{ accountId: 'a', sessionId: 's2', text: '新消息' }] };
  assert.equal(searchSession(sessions[1], '新消息', next), true);
});

test('quick suggestions', () => {
  const rows = Array.from({ length: 10 }, (_, i) => ({ name: `回复${i}`, text: `文本${i}`, shortcut: `k${i}` }));
  rows[2].text = '今天发货';
  rows[7].keywords = ['发货'];
  rows[9].name = 'Shipping';
  assert.deepEqual(quickSuggestions(rows, '/'), rows.slice(0, 8));
  assert.deepEqual(quickSuggestions(rows, ''), rows.slice(0, 8));
  assert.deepEqual(quickSuggestions(rows, '/ 发货'), [rows[2], rows[7]]);
  assert.deepEqual(quickSuggestions(rows, '//发货'), [], 'only one slash is removed');
  assert.deepEqual(quickSuggestions(rows, 'SHIP'), [rows[9]]);
  assert.deepEqual(quickSuggestions(rows, 'K3'), [rows[3]]);
});

test('paging: one load per key at a time, failures wait for a retry', async () => {
  const paging = new ChatPaging();
  assert.deepEqual(paging.state('k'), { limit: 50, pending: false, error: '' });
  assert.equal(new ChatPaging(20).state('k').limit, 20);

  let release;
  const held = paging.load('k', (s) => new Promise((resolve) => { release = resolve; s.limit += 50; }));
  assert.equal(paging.state('k').pending, true);
  assert.equal(await paging.load('k', () => assert.fail('ran while pending')), false);
  assert.equal(await paging.load('other', () => {}), true, 'other keys load independently');
  release();
  assert.equal(await held, true);
  assert.deepEqual(paging.state('k'), { limit: 100, pending: false, error: '' });

  assert.equal(await paging.load('k', () => { throw new Error('店铺A：连接失败'); }), false);
  assert.deepEqual(paging.state('k'), { limit: 100, pending: false, error: '店铺A：连接失败' });
  assert.equal(await paging.load('k', () => assert.fail('ran after a failure')), false);
  assert.equal(paging.state('k').error, '店铺A：连接失败');
  let ran = false;
  assert.equal(await paging.load('k', (s) => { ran = true; assert.equal(s.error, ''); }, { retry: true }), true);
  assert.equal(ran, true);
  assert.equal(paging.state('k').error, '');
  assert.equal(await paging.load('k', () => Promise.reject('拒绝')), false);
  assert.equal(paging.state('k').error, '拒绝');
});

const listSnapshot = () => ({
  accounts: [
    { id: 'a', mode: 'live' },
    { id: 'b', mode: 'live', sessionIds: ['b1', 'b3'] },
    { id: 'd', mode: 'demo' },
  ],
  sessions: [
    { id: 'a1', accountId: 'a', sortTime: 100, unread: 2, tradeStatus: '等待买家付款' },
    { id: 'a2', accountId: 'a', sortTime: 500 },
    { id: 'a3', accountId: 'a', time: 300, topRank: 1 },
    { id: 'a4', accountId: 'a', sortTime: 0, time: 50 },
    { id: 'b1', accountId: 'b', sortTime: 400, unread: 1 },
    { id: 'b2', accountId: 'b', sortTime: 900 },
    { id: 'b3', accountId: 'b', sortTime: 200, tradeStatus: '交易成功' },
    { id: 'd1', accountId: 'd', sortTime: 999 },
    { id: 'x1', accountId: 'gone', sortTime: 999 },
    { id: 'a5', accountId: 'a', sortTime: 200 },
  ],
  sessionMeta: [
    { accountId: 'a', id: 'a1', pinned: true },
    { accountId: 'b', id: 'b3', done: true },
    { accountId: 'b', id: 'a2', pinned: true, done: true },
  ],
  orders: [{ accountId: 'b', sessionId: 'b1', status: '买家已付款，等待卖家发货', updatedAt: 1 }],
  customers: [],
  messages: [],
});

test('list: which conversations, in which order', () => {
  const snapshot = listSnapshot();
  const ids = (view) => listedSessions(snapshot, view).map((s) => s.id);
  // Pinned (meta or topRank) first, newest first within each group; a tie keeps snapshot order;
  // sortTime 0 falls back to time; another shop's meta does not pin.
  assert.deepEqual(ids({ mode: 'live' }), ['a3', 'a1', 'a2', 'b1', 'b3', 'a5', 'a4']);
  assert.deepEqual(ids({ mode: 'live', account: 'b' }), ['b1', 'b3']);
  assert.deepEqual(ids({ mode: 'demo' }), ['d1']);
  assert.deepEqual(ids({ mode: 'live', search: 'B' }), ['b1', 'b3']);
  assert.deepEqual(listedSessions({ accounts: [], sessions: snapshot.sessions }, { mode: 'live' }), []);
});

test('list: filters', () => {
  const snapshot = listSnapshot();
  const cases = [
    ['全部', ['a3', 'a1', 'a2', 'b1', 'b3', 'a5', 'a4']],
    ['未读', ['a1', 'b1']],
    ['已处理', ['b3']],
    ['待付款', ['a1']],
    ['待发货', ['b1']],
    ['待下单', ['a3', 'a2', 'a5', 'a4']],
    ['已发货', []],
  ];
  for (const [filter, want] of cases) {
    assert.deepEqual(listedSessions(snapshot, { mode: 'live', filter }).map((s) => s.id), want, filter);
  }
  // The unread filter goes by the counts the window shows, when it gives them, even right after
  // the same filter went by the stored counts.
  const shown = (s) => (s.id === 'a1' ? 0 : Number(s.unread));
  assert.deepEqual(listedSessions(snapshot, { mode: 'live', filter: '未读' }).map((s) => s.id), ['a1', 'b1']);
  assert.deepEqual(listedSessions(snapshot, { mode: 'live', filter: '未读', unread: shown }).map((s) => s.id), ['b1']);
});

test('list: selection and shown rows', () => {
  const list = listedSessions(listSnapshot(), { mode: 'live' });
  assert.equal(conversationKey(list[0]), 'a3|a');
  assert.equal(selectSession(list, 'b1|b').id, 'b1');
  assert.equal(selectSession(list, 'b2|b').id, 'a3', 'a conversation no longer listed gives way to the first');
  assert.equal(selectSession([], 'b1|b'), null);
  assert.equal(shownRowCount(50, 79), 80);
  assert.equal(shownRowCount(50, 3), 50);
  assert.equal(shownRowCount(50, -1), 50);
});

test('relative time', () => {
  const now = Date.UTC(2026, 2, 20, 12, 0, 0);
  const old = now - 172_800_000;
  const d = new Date(old);
  const day = `${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const cases = [
    [0, ''], [undefined, ''], ['', ''], ['0', ''], [null, ''],
    [now, '刚刚'], [now - 59_999, '刚刚'], [now + 3_600_000, '刚刚'],
    [now - 60_000, '1分钟前'], [now - 3_599_999, '59分钟前'],
    [now - 3_600_000, '1小时前'], [now - 86_399_999, '23小时前'],
    [now - 86_400_000, '1天前'], [now - 172_799_999, '1天前'],
    [old, day],
  ];
  for (const [time, want] of cases) assert.equal(relativeTime(time, now), want, String(time));
  assert.match(relativeTime(Date.UTC(2026, 0, 5, 12), now), /^01-0[456]$/);
});

test('uncertain sends: every text the core can fail a send with', () => {
  const table = contract('uncertain-send.json');
  for (const { text, uncertain } of table.texts) assert.equal(isUncertain(text), uncertain, text);
  for (const word of table.words) assert.equal(isUncertain(`x${word}x`), true, word);
  assert.equal(isUncertain(undefined), false);
});

// Forty messages of 50 px, in a 400 px view.
const column = (ids, height = 50) => ids.map((id, i) => ({ id, top: i * height, height }));
const range = (from, to) => Array.from({ length: to - from }, (_, i) => `m${from + i}`);

test('reading position: reading older messages while a new one arrives', () => {
  const before = column(range(0, 40));
  const view = { scrollTop: 620, clientHeight: 400, scrollHeight: 2000 };
  const reading = captureReading(view, before);
  assert.deepEqual(reading, { atBottom: false, scrollTop: 620, anchorId: 'm12', offset: -20 });
  const after = column(range(0, 41));
  assert.equal(restoredScrollTop(reading, { ...view, scrollHeight: 2050 }, after), 620);
});

test('reading position: an older page prepended keeps the top message in place', () => {
  const before = column(range(20, 40));
  const view = { scrollTop: 0, clientHeight: 400, scrollHeight: 1000 };
  const reading = captureReading(view, before, true);
  assert.equal(reading.anchorId, 'm20');
  assert.equal(restoredScrollTop(reading, { ...view, scrollHeight: 2000 }, column(range(0, 40))), 1000);
});

test('reading position: at the bottom the view follows the newest message', () => {
  const before = column(range(0, 40));
  const cases = [
    // [scrollTop, prepending, follows]
    [1600, false, true],
    [1541, false, true],
    [1540, false, false],
    [1600, true, false],
  ];
  for (const [scrollTop, prepending, follows] of cases) {
    const reading = captureReading({ scrollTop, clientHeight: 400, scrollHeight: 2000 }, before, prepending);
    assert.equal(reading.atBottom, follows, `${scrollTop} ${prepending}`);
  }
  const reading = captureReading({ scrollTop: 1600, clientHeight: 400, scrollHeight: 2000 }, before);
  assert.equal(restoredScrollTop(reading, { scrollTop: 1600, clientHeight: 400, scrollHeight: 2100 }, column(range(0, 42))), 1700);
});

test('reading position: an anchor that went away keeps the old offset', () => {
  const reading = captureReading({ scrollTop: 300, clientHeight: 400, scrollHeight: 2000 }, column(range(0, 40)));
  assert.equal(reading.anchorId, 'm6');
  assert.equal(restoredScrollTop(reading, { scrollTop: 300, clientHeight: 400, scrollHeight: 1500 }, column(range(10, 40))), 300);
  const empty = captureReading({ scrollTop: 0, clientHeight: 400, scrollHeight: 400 }, []);
  assert.equal(empty.atBottom, true);
});

test('the tear-off hint follows the pointer and stays inside the window', () => {
  const cases = [
    [[100, 100, 1200, 800], { left: 112, top: 112 }],
    [[1190, 790, 1200, 800], { left: 970, top: 750 }],
    [[-50, -50, 1200, 800], { left: 8, top: 8 }],
    [[100, 100, 200, 40], { left: 8, top: 8 }],
  ];
  for (const [args, want] of cases) assert.deepEqual(hintPosition(...args), want, JSON.stringify(args));
});

// The chips, the search and the side panel read a per-snapshot index; each must answer what a
// walk over every record answers for each conversation. The workspace is the recorded demo
// (when the recorder's answers are at hand) with conversations and orders of awkward shapes.
function walkedSearch(session, query, snapshot) {
  if (String(query ?? '') === '') return true;
  const needle = String(query).trim().toLocaleLowerCase();
  const has = (v) => String(v ?? '').toLocaleLowerCase().includes(needle);
  const same = (a, b) => String(a ?? '') === String(b ?? '');
  const buyerId = String(session.buyerId ?? '');
  if (['buyer', 'buyerId', 'id', 'itemId', 'itemTitle', 'lastText'].some((f) => has(session[f]))) return true;
  const note = (snapshot.customers || []).find((c) => c && same(c.accountId, session.accountId) && same(c.id, buyerId));
  if (note && (has(note.name) || has(note.note) || has(note.tags))) return true;
  if ((snapshot.orders || []).some((o) => o && same(o.accountId, session.accountId)
    && (same(o.sessionId, session.id) || (buyerId !== '' && (same(o.peerId, buyerId) || same(o.buyerId, buyerId))))
    && (has(o.id) || has(o.trackingNo) || has(o.logisticsCompany) || has(o.title)))) return true;
  return (snapshot.messages || []).some((m) => m && same(m.accountId, session.accountId)
    && same(m.sessionId, session.id) && has(m.text));
}

function walkedPanelOrders(session, snapshot) {
  const str = (v) => String(v ?? '');
  const buyerId = str(session.buyerId);
  return (snapshot.orders || []).filter((o) => o && o.accountId === session.accountId && (
    (str(o.sessionId) !== '' && o.sessionId === session.id)
    || (buyerId !== '' && (str(o.peerId) === buyerId || str(o.buyerId) === buyerId))
    || (str(o.itemId) !== '' && o.itemId === session.itemId && str(o.buyer) === str(session.buyer))));
}

function awkwardWorkspace(base) {
  const shop = { id: 'x', mode: 'demo', name: '边角店' };
  const sessions = [
    { id: 'x1', accountId: 'x', buyer: '甲', buyerId: 'bx', itemId: 'ix', time: 5 },
    { id: 'x2', accountId: 'x', buyer: '甲', buyerId: '', itemId: 'ix', tradeStatus: '等待买家付款', time: 4 },
    { id: 'x3', accountId: 'x', buyer: '乙', buyerId: 'by', itemId: '', header: { status: '卖家已发货' }, time: 3 },
    { id: '', accountId: 'x', buyer: '丙', buyerId: 'bz', itemId: 'iz', time: 2 },
  ];
  const orders = [
    null,
    { accountId: 'x', id: 'ox1', sessionId: 'x1', status: '等待买家付款', updatedAt: 10, trackingNo: 'SFX1' },
    { accountId: 'x', id: 'ox2', itemId: 'ix', peerId: 'bx', buyerId: 'bx', status: '退款中', updatedAt: 10 },
    { accountId: 'x', id: 'ox3', itemId: 'ix', buyer: '甲', status: '交易成功', updatedAt: 99 },
    { accountId: 'x', id: 'ox4', itemId: 'iz', peerId: 'bz', status: '待发货' },
    { accountId: 'x', id: 'ox5', status: '交易关闭', updatedAt: 7, title: '无会话的订单' },
    { accountId: 'y', id: 'oy1', sessionId: 'x1', buyerId: 'bx', status: '交易成功', updatedAt: 500 },
  ];
  const messages = [{ accountId: 'x', sessionId: 'x3', text: '还有货吗' }, null];
  return {
    ...base,
    accounts: [...(base.accounts || []), shop],
    sessions: [...(base.sessions || []), ...sessions],
    orders: [...(base.orders || []), ...orders],
    messages: [...(base.messages || []), ...messages],
    customers: [...(base.customers || []), { accountId: 'x', id: 'by', name: '老乙', tags: ['回头客'] }],
    sessionMeta: [...(base.sessionMeta || []), { accountId: 'x', id: 'x3', pinned: true, done: true }],
  };
}

async function demoWorkspace() {
  if (!process.env.STALLHAND_WEB_ANSWERS) return {};
  const { loadScenario } = await import('../harness/recorded.mjs');
  return loadScenario('home').find((s) => s.label === 'snapshot').answer;
}

test('chips, search and side panel from the index agree with a walk over every record', async (t) => {
  const demo = await demoWorkspace();
  if (!demo.sessions) t.diagnostic('no recorded demo workspace (STALLHAND_WEB_ANSWERS): the awkward records only');
  const snapshot = awkwardWorkspace(demo);
  const sessions = snapshot.sessions.filter(Boolean);
  for (const s of sessions) {
    const key = conversationKey(s);
    assert.equal(tradeStateIn(snapshot, s), sessionTradeState(s, snapshot.orders), `trade state of ${key}`);
    assert.deepEqual(relatedOrdersIn(snapshot, s), walkedPanelOrders(s, snapshot), `side panel orders of ${key}`);
  }
  const queries = ['', ' ', '甲', 'sfx1', '还有', '老乙', '回头客', '无会话', 'ox2',
    ...(demo.orders || []).slice(0, 40).map((o) => o.id), ...(demo.messages || []).map((m) => m.text.slice(0, 2))];
  for (const q of queries) {
    for (const s of sessions) assert.equal(searchSession(s, q, snapshot), walkedSearch(s, q, snapshot), `search ${q} in ${conversationKey(s)}`);
  }
  for (const filter of ['全部', '未读', '待下单', '待付款', '待发货', '已发货', '退款中', '已处理']) {
    for (const search of ['', '甲']) {
      const listed = listedSessions(snapshot, { mode: 'demo', filter, search });
      const walked = sessions.filter((s) => snapshot.accounts.some((a) => a.id === s.accountId && a.mode === 'demo')
        && walkedSearch(s, search, snapshot)
        && (filter === '全部' || (filter === '未读' ? Number(s.unread) > 0
          : filter === '已处理' ? snapshot.sessionMeta.some((m) => m && m.accountId === s.accountId && m.id === s.id && m.done === true)
            : sessionTradeState(s, snapshot.orders) === filter)));
      assert.deepEqual(new Set(listed), new Set(walked), `${filter} / ${search}`);
    }
  }
  assert.equal(listedSessions(snapshot, { mode: 'demo' })[0].id, 'x3', 'a pinned conversation comes first');
});
