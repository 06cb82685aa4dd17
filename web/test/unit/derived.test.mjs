// What the pages work out from the held snapshot, carried over each patch by what changed, against
// the same worked out whole from the whole answer: over random steps of a workspace of shops,
// conversations, messages, orders, notes and flags, every figure, list, group and chat question
// agrees, and a step of a few changes looks at those records only. The answers and what is worked
// out from them are frozen, so code that changed a record, a list or a map it was handed fails.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { countWith, filterWith, groupOf, groupWith, sortWith, totalWith } from '../../../public/app/derived.js';
import { HeldSnapshot, kindOf } from '../../../public/app/snapshot.js';
import {
  conversationMessages, listedSessions, relatedOrdersIn, searchSession, tradeStateIn,
} from '../../../public/chat/model.js';
import { ChangingWorkspace, random } from '../fixtures/changing-workspace.mjs';
import { frozen } from '../fixtures/frozen.mjs';

const SHOPS = ['demo-a', 'demo-b', 'live-c'];
const STATUSES = ['等待买家付款', '待发货', '卖家已发货', '交易成功', '交易关闭', '退款中'];

// One random record of a kind, often one already stored (rewritten), with few ids, so that
// conversations, buyers, items and orders keep meeting each other.
function record(kind, next, workspace) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const shop = pick(SHOPS);
  const n = (k) => Math.floor(next() * k);
  switch (kind) {
    case 'accounts':
      return { id: shop, accountId: shop, mode: shop.startsWith('demo') ? 'demo' : 'live', name: `店 ${n(9)}`,
        ...(next() < 0.3 ? { sessionIds: [`s${n(6)}`, `s${n(6)}`] } : {}) };
    case 'sessions':
      return { accountId: shop, id: `s${n(8)}`, buyer: pick(['甲', '乙', '丙']), buyerId: pick(['b1', 'b2', '']),
        itemId: pick(['i1', 'i2', '']), unread: n(3), time: n(5) * 1000, sortTime: next() < 0.3 ? n(5) * 1000 : 0,
        topRank: next() < 0.1 ? 1 : 0, tradeStatus: next() < 0.3 ? pick(STATUSES) : '', lastText: `最后 ${n(9)}` };
    case 'messages':
      return { accountId: shop, id: `m${n(40)}`, sessionId: `s${n(8)}`, text: pick(['还有货吗', '好的', '发货了吗']) + n(9),
        time: n(9) * 100, mine: next() < 0.5 };
    case 'orders':
      return { accountId: shop, id: `o${n(30)}`, sessionId: next() < 0.5 ? `s${n(8)}` : '', buyerId: pick(['b1', 'b2', '']),
        peerId: pick(['b1', 'b2', '']), itemId: pick(['i1', 'i2', '']), buyer: pick(['甲', '乙']), status: pick(STATUSES),
        updatedAt: n(4) * 10, amountFen: n(5) * 100, title: `订单 ${n(9)}`, trackingNo: `SF${n(99)}` };
    case 'customers':
      return { accountId: shop, id: pick(['b1', 'b2']), name: pick(['老甲', '老乙']), note: `备注 ${n(9)}` };
    case 'sessionMeta':
      return { accountId: shop, id: `s${n(8)}`, pinned: next() < 0.4, done: next() < 0.4 };
    default:
      throw new Error(kind);
  }
}

const KINDS = ['accounts', 'sessions', 'messages', 'orders', 'customers', 'sessionMeta'];

// A step: a few writes and removals, now and then a sync's worth of one kind.
function change(workspace, next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const many = next() < 0.08 ? 90 : 1 + Math.floor(next() * 3);
  const kind = pick(KINDS);
  for (let i = 0; i < many; i += 1) {
    const k = many > 3 ? kind : pick(KINDS);
    const stored = workspace.records(k).map(([, row]) => row.body);
    if (stored.length > 0 && next() < 0.25) workspace.remove(k, pick(stored));
    else workspace.put(k, record(k, next, workspace));
  }
}

const json = (value) => JSON.stringify(value);
const VIEWS = [
  { mode: 'demo' }, { mode: 'live' }, { mode: 'demo', account: 'demo-b' }, { mode: 'demo', filter: '未读' },
  { mode: 'demo', filter: '待发货' }, { mode: 'demo', filter: '已处理' }, { mode: 'demo', search: '甲' },
  { mode: 'live', search: '发货' },
];

// What the checks work out with the shapes of derived.js. The demo orders count the records their
// test is asked about in `counted`.
const demoOrdersOf = filterWith((o, counted) => {
  counted.tests += 1;
  return o.accountId.startsWith('demo');
});
const newestFirst = (a, b) => b.updatedAt - a.updatedAt;
const newestOf = sortWith(newestFirst);
const shippedOf = filterWith((o) => o.status !== '待发货', newestFirst);
const byConversation = groupWith((m) => m.accountId, (m) => [m.sessionId]);
const earnedOf = totalWith((o) => o.amountFen);
const perStatusOf = countWith((o) => o.status);
const unreadPerShopOf = countWith((s) => s.accountId, (s) => s.unread);

// Everything the checks compare, worked out from one snapshot. What is worked out is frozen as it
// comes, lists and maps alike: the next patch is handed it, and must leave it as it was.
function figures(snapshot, counted = { tests: 0 }) {
  const sessions = kindOf(snapshot, 'sessions');
  const orders = kindOf(snapshot, 'orders');
  const demoOrders = frozen(demoOrdersOf(orders, counted));
  const newest = frozen(newestOf(demoOrders));
  const shipped = frozen(shippedOf(newest));
  const groups = frozen(byConversation(kindOf(snapshot, 'messages')));
  const out = frozen({
    demoOrders, newest, shipped,
    earned: earnedOf(demoOrders),
    perStatus: [...frozen(perStatusOf(newest))].sort(),
    perShop: [...frozen(unreadPerShopOf(sessions))].sort(),
    groups: SHOPS.map((shop) => Array.from({ length: 8 }, (_, i) => groupOf(groups, shop, `s${i}`))),
    views: VIEWS.map((view) => listedSessions(snapshot, view)),
    chats: sessions.array().map((s) => [
      conversationMessages(snapshot, s), tradeStateIn(snapshot, s), relatedOrdersIn(snapshot, s),
      ['还有', 'sf1', '老乙', '订单 3'].map((q) => searchSession(s, q, snapshot)),
    ]),
  });
  return json(out);
}

test('patched, each figure equals the one worked out whole, and a few changes look at their records only', () => {
  for (const seed of [1, 2, 3, 4, 5, 6]) {
    const next = random(seed);
    const workspace = new ChangingWorkspace();
    for (let i = 0; i < 40; i += 1) change(workspace, next);
    const held = new HeldSnapshot({ chunk: 4 });
    let shown = held.take(frozen(workspace.answer(held.question())), {});
    const counted = { tests: 0 };
    figures(shown, counted);
    for (let step = 0; step < 50; step += 1) {
      const before = workspace.number;
      change(workspace, next);
      const question = held.question();
      const answer = frozen(workspace.answer(question));
      shown = held.take(answer, question);
      const where = `seed ${seed} step ${step}`;
      assert.equal(json(shown), json(workspace.snapshot()), where);
      counted.tests = 0;
      assert.equal(figures(shown, counted), figures(frozen(workspace.snapshot())), where);
      const orders = (answer.records.orders || []).length + (answer.removed.orders || []).length;
      if (workspace.number - before <= 3) assert.ok(counted.tests <= orders, `${where}: ${counted.tests} tests for ${orders} orders`);
    }
  }
});

test('two shapes kept with one holder, or one shape handed other inputs, never answer each other', () => {
  const orders = kindOf(frozen({
    orders: [{ accountId: 'a', id: 'o1', status: '待发货' }, { accountId: 'b', id: 'o2', status: '交易成功' }],
  }), 'orders');
  const ids = (list) => list.map((o) => o.id);
  const waiting = filterWith((o) => o.status === '待发货');
  const done = filterWith((o) => o.status === '交易成功');
  const ofShop = filterWith((o, shop) => o.accountId === shop);
  assert.deepEqual([ids(waiting(orders)), ids(done(orders)), ids(waiting(orders))], [['o1'], ['o2'], ['o1']]);
  assert.deepEqual([ids(ofShop(orders, 'a')), ids(ofShop(orders, 'b')), ids(ofShop(orders, 'a'))], [['o1'], ['o2'], ['o1']]);
});
