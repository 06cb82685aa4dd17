// The window's held snapshot against a workspace that changes: after any sequence of writes and
// removals, the patched snapshot is the whole answer, key for key and in storage order; records
// the change did not name keep their objects and kinds it did not touch their arrays; an older
// answer that arrives late is not applied; changes that do not count from what is held are
// refused, so the window asks again for the whole workspace.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { compareRevisions, HeldSnapshot, kindOf } from '../../../public/app/snapshot.js';
import { ChangingWorkspace, random, RECORD_KINDS } from '../fixtures/changing-workspace.mjs';
import { loadScenario } from '../harness/recorded.mjs';

// One random step of the workspace: writes of new and stored records of any kind, removals, an
// audit row, a backup status; now and then a sync's worth of one kind (more than the few changes
// patched by copying).
function change(workspace, next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  if (next() < 0.1) {
    const kind = pick(RECORD_KINDS);
    for (let i = 0; i < 150; i += 1) {
      const id = `b${Math.floor(next() * 300)}`;
      if (next() < 0.2) workspace.remove(kind, { accountId: 'live-b', id });
      else workspace.put(kind, { accountId: 'live-b', id, text: `同步 ${workspace.number}` });
    }
  }
  const steps = 1 + Math.floor(next() * 4);
  for (let i = 0; i < steps; i += 1) {
    const kind = pick(RECORD_KINDS);
    const stored = workspace.records(kind).map(([, row]) => row.body);
    const roll = next();
    if (roll < 0.45 || stored.length === 0) {
      const id = `r${Math.floor(next() * 40)}`;
      workspace.put(kind, { accountId: pick(['demo-a', 'live-b']), id, text: `写入 ${workspace.number}`, n: Math.floor(next() * 100) });
    } else if (roll < 0.8) {
      workspace.put(kind, { ...pick(stored), text: `改写 ${workspace.number}` });
    } else {
      workspace.remove(kind, pick(stored));
    }
  }
  if (next() < 0.3) workspace.logs = [{ id: workspace.number, action: '操作', status: 'success' }, ...workspace.logs].slice(0, 3);
  if (next() < 0.2) workspace.cloudBackup = { configured: true, running: false, error: '', lastSuccessAt: workspace.number };
}

const ids = (kind, held) => held.rowids.get(kind);

// Every kind in chunks of at most twice the size it is cut in, none empty, its ids ascending.
function assertChunks(held, chunk, where) {
  for (const [kind, { chunks }] of held.kinds) {
    let last = -Infinity;
    for (const c of chunks) {
      assert.ok(c.records.length > 0 && c.records.length <= 2 * chunk, `${where}: ${kind} chunk of ${c.records.length}`);
      assert.equal(c.ids.length, c.records.length, where);
      for (const id of c.ids) {
        assert.ok(id > last, `${where}: ${kind} ids ascending`);
        last = id;
      }
    }
  }
}

test('patched after every step equals the whole answer; unchanged records and kinds keep their objects', () => {
  for (const [seed, chunk] of [[1, 3], [2, 3], [3, 5], [4, 5], [5, 256], [6, 256], [7, 1], [8, 2]]) {
    const next = random(seed);
    const workspace = new ChangingWorkspace();
    for (let i = 0; i < 30; i += 1) change(workspace, next);
    const held = new HeldSnapshot({ chunk });
    let shown = held.take(workspace.answer(held.question()), {});
    for (let step = 0; step < 60; step += 1) {
      // Pages read any key as a kind (the audit log among them); that changes nothing held.
      for (const key of Object.keys(shown)) kindOf(shown, key);
      const before = shown;
      const beforeIds = new Map(RECORD_KINDS.map((k) => [k, [...ids(k, held)]]));
      change(workspace, next);
      const question = held.question();
      assert.ok(question.since, `seed ${seed} step ${step}: asks for the changes`);
      const answer = workspace.answer(question);
      const named = new Map(RECORD_KINDS.map((k) => [k, new Set((answer.records[k] || []).map(([id]) => id))]));
      shown = held.take(answer, question);
      const where = `seed ${seed} step ${step}`;
      assert.equal(JSON.stringify(shown), JSON.stringify(workspace.snapshot()), where);
      assertChunks(held, chunk, where);
      for (const kind of RECORD_KINDS) {
        const touched = named.get(kind).size > 0 || (answer.removed[kind] || []).length > 0;
        if (!touched) {
          assert.equal(shown[kind], before[kind], `${where}: ${kind} keeps its array`);
          continue;
        }
        const previous = new Map(beforeIds.get(kind).map((id, i) => [id, before[kind][i]]));
        ids(kind, held).forEach((id, i) => {
          if (!named.get(kind).has(id)) assert.equal(shown[kind][i], previous.get(id), `${where}: ${kind} ${id} kept`);
        });
      }
    }
  }
});

test('a few changes in one answer, the freed last row taken again among them, equal the whole answer', () => {
  const o = (id, status = '待发货') => ({ accountId: 'demo-a', id, status });
  const cases = [
    ['a new record at the end and one changed', (w) => { w.put('orders', o('o2', '已发货')); w.put('orders', o('o9')); }],
    ['the last removed and a new one written under its number', (w) => { w.remove('orders', o('o3')); w.put('orders', o('o9')); }],
    ['the last removed, written again, then one more', (w) => { w.remove('orders', o('o3')); w.put('orders', o('o3', '已关闭')); w.put('orders', o('o8')); }],
    ['one in the middle removed and one at the end changed', (w) => { w.remove('orders', o('o2')); w.put('orders', o('o3', '已发货')); }],
  ];
  for (const [name, step] of cases) {
    const workspace = new ChangingWorkspace();
    for (const id of ['o1', 'o2', 'o3']) workspace.put('orders', o(id));
    const held = new HeldSnapshot();
    const before = held.take(workspace.whole(), {});
    step(workspace);
    const question = held.question();
    const answer = workspace.answer(question);
    assert.equal(answer.changes, true, name);
    const shown = held.take(answer, question);
    assert.equal(JSON.stringify(shown), JSON.stringify(workspace.snapshot()), name);
    assert.equal(shown.orders[0], before.orders[0], `${name}: the first order keeps its object`);
  }
});

test('an older answer that arrives after a newer one is not applied', () => {
  const workspace = new ChangingWorkspace();
  workspace.put('orders', { accountId: 'demo-a', id: 'o1', status: '待发货' });
  const held = new HeldSnapshot();
  held.take(workspace.whole(), {});
  const asked = held.question();
  workspace.put('orders', { accountId: 'demo-a', id: 'o1', status: '已发货' });
  const older = workspace.answer(asked);
  const olderWhole = workspace.whole();
  workspace.put('orders', { accountId: 'demo-a', id: 'o2', status: '待发货' });
  const newer = held.take(workspace.answer(asked), asked);
  assert.deepEqual(newer.orders.map((o) => [o.id, o.status]), [['o1', '已发货'], ['o2', '待发货']]);
  // The older changes and the older whole answer: the newer snapshot stays, object for object.
  assert.equal(held.take(older, asked), newer);
  assert.equal(held.take(olderWhole, {}), newer);
  assert.equal(held.revision, workspace.revision);
  // An answer of another generation (the workspace was switched or replaced) is taken whole.
  const other = new ChangingWorkspace({}, { generation: 'g2' });
  other.put('orders', { accountId: 'live-b', id: 'x', status: '交易成功' });
  assert.deepEqual(held.take(other.whole(), {}).orders.map((o) => o.id), ['x']);
});

test('changes that cannot complete what is held are refused and the window asks whole', () => {
  const workspace = new ChangingWorkspace();
  workspace.put('items', { accountId: 'demo-a', id: 'i1' });
  workspace.put('items', { accountId: 'demo-a', id: 'i2' });
  const fresh = () => {
    const held = new HeldSnapshot();
    held.take(workspace.whole(), {});
    return held;
  };
  const asked = { since: workspace.revision };
  workspace.put('items', { accountId: 'demo-a', id: 'i3' });
  const good = workspace.answer(asked);
  const cases = [
    ['nothing held', (h) => h.drop(), good, asked],
    ['counted from a newer revision than held', () => {}, good, { since: 'g1:99' }],
    ['counted in another generation', () => {}, good, { since: 'g0:2' }],
    ['asked whole', () => {}, good, {}],
    ['a kind not held', () => {}, { ...good, records: { outbox: [[9, {}]] } }, asked],
    ['ids out of order', () => {}, { ...good, records: { items: [[5, {}], [4, {}]] } }, asked],
    ['a record that is not an object', () => {}, { ...good, records: { items: [[5, 'x']] } }, asked],
    ['a removal that is not an id', () => {}, { ...good, removed: { items: ['1'] } }, asked],
    ['the logs missing', () => {}, (({ logs, ...rest }) => rest)(good), asked],
    ['a revision without its number', () => {}, { ...good, revision: 'g1' }, asked],
    // A write the change numbers missed (another program's) leaves the count disagreeing.
    ['one record more counted than held', () => {}, { ...good, count: good.count + 1 }, asked],
    ['one record less counted than held', () => {}, { ...good, count: good.count - 1 }, asked],
    ['a count that is not a number', () => {}, { ...good, count: String(good.count) }, asked],
  ];
  for (const [name, prepare, answer, question] of cases) {
    const held = fresh();
    prepare(held);
    assert.equal(held.take(answer, question), null, name);
    assert.deepEqual(held.question(), {}, `${name}: asks whole next`);
  }
  // A count that agrees, and no count at all, are applied.
  for (const answer of [good, (({ count, ...rest }) => rest)(good)]) {
    const held = fresh();
    assert.deepEqual(held.take(answer, asked).items.map((i) => i.id), ['i1', 'i2', 'i3']);
    assert.deepEqual(held.question(), { since: workspace.revision });
  }
  // A whole answer without its ids is shown as it is, and nothing is patched onto it.
  const held = fresh();
  const { rowids, ...old } = workspace.whole();
  assert.deepEqual(held.take(old, {}).items.map((i) => i.id), ['i1', 'i2', 'i3']);
  assert.deepEqual(held.question(), {});
});

test('revisions order by their number within one generation only', () => {
  const cases = [
    ['g:9', 'g:10', -1],
    ['g:10', 'g:10', 0],
    ['g:0010', 'g:9', 1],
    ['a:b:123456789012345678901', 'a:b:123456789012345678900', 1],
    ['g1:5', 'g2:5', null],
    ['g:5', 'g:x', null],
    ['5', 'g:5', null],
    [undefined, 'g:5', null],
  ];
  for (const [a, b, want] of cases) assert.equal(compareRevisions(a, b), want, `${a} ${b}`);
});

test('the core\'s own answers: its changes since an answer, patched in, are its whole answer', () => {
  const step = Object.fromEntries(loadScenario('shops').map((s) => [s.label, s.answer]));
  const before = step['snapshot-before'];
  const changes = step['snapshot-changes'];
  const whole = step['snapshot-whole'];
  assert.equal(changes.changes, true, 'the core answered the changes');
  const held = new HeldSnapshot();
  held.take(before, {});
  const patched = held.take(changes, { since: before.revision });
  const { revision, rowids, ...expected } = whole;
  // The backup status is the router's, read when each answer was made: taken as it came.
  expected.cloudBackup = changes.cloudBackup;
  assert.deepEqual(Object.keys(patched), Object.keys(expected));
  for (const key of Object.keys(expected)) assert.ok(JSON.stringify(patched[key]) === JSON.stringify(expected[key]), key);
  assert.equal(held.revision, revision);
  assert.deepEqual(Object.fromEntries(held.rowids), rowids);
});
