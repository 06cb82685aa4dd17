// The workspace at the benchmark sizes, as the `snapshot` answer's text, for the page benchmarks
// (bench/gui/page_bench.cpp). Written from the recorded demo workspace (the core's own answer,
// recorded by web_recorder):
// - demo.json: the demo workspace as recorded (8,467 records);
// - c1.json: the demo plus 400 conversations of 50 messages each (28,867 records). Conversation i
//   belongs to the buyer and item of the demo's rental order 9 × i, in that order's shop, so that
//   its trade state comes from an order as a seller's would; its messages alternate buyer and
//   seller, a minute apart;
// - c4.json: C1 four times over (115,468 records): copies two to four of every record of a shop
//   are the record's JSON text with the shop's id, as a JSON text, replaced by the id followed by
//   "~2", "~3" or "~4", and the shop's name followed by the copy's number. The audit log is the
//   newest 100 rows and is not copied.
//   STALLHAND_WEB_ANSWERS=build/web-answers node bench/web/scale-snapshot.mjs DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { loadScenario } from '../../web/test/harness/recorded.mjs';

const CONVERSATIONS = 400;
const MESSAGES = 50;
const COPIES = 4;

function demoSnapshot() {
  const step = loadScenario('home').find((s) => s.label === 'snapshot');
  if (!step || !('answer' in step)) throw new Error('no recorded snapshot (run web_recorder first)');
  return step.answer;
}

export function c1(demo) {
  const rentalOrders = demo.orders.filter((o) => o.buyerId && o.itemId);
  const newest = Math.max(...demo.sessions.map((s) => Number(s.time) || 0));
  const sessions = [];
  const messages = [];
  for (let i = 0; i < CONVERSATIONS; i += 1) {
    const order = rentalOrders[(9 * i) % rentalOrders.length];
    const id = `bench-s${i}`;
    const time = newest - (i + 1) * 600_000;
    sessions.push({
      accountId: order.accountId, buyer: order.buyer, buyerId: order.buyerId, id, itemId: order.itemId,
      itemTitle: order.title, lastText: `第 ${i} 位买家的最后一条消息`, time, unread: i % 3 === 0 ? 1 : 0,
    });
    for (let m = 0; m < MESSAGES; m += 1) {
      messages.push({
        accountId: order.accountId, id: `${id}-${m}`, mine: m % 2 === 1, sessionId: id,
        text: m % 2 ? `好的，已经为您安排，第 ${m} 条回复` : `请问这台设备 ${order.title} 还能租吗？第 ${m} 条`,
        time: time - (MESSAGES - m) * 60_000,
      });
    }
  }
  return { ...demo, sessions: [...demo.sessions, ...sessions], messages: [...demo.messages, ...messages] };
}

export function copies(snapshot, count) {
  const shops = snapshot.accounts.map((a) => a.id);
  const out = {};
  for (const [key, value] of Object.entries(snapshot)) {
    if (!Array.isArray(value) || key === 'logs') {
      out[key] = value;
      continue;
    }
    const all = [...value];
    for (let copy = 2; copy <= count; copy += 1) {
      let text = JSON.stringify(value);
      for (const id of shops) text = text.split(JSON.stringify(id)).join(JSON.stringify(`${id}~${copy}`));
      const records = JSON.parse(text);
      if (key === 'accounts') for (const a of records) a.name = `${a.name} ${copy}`;
      all.push(...records);
    }
    out[key] = all;
  }
  return out;
}

const count = (snapshot) => Object.entries(snapshot)
  .filter(([key, value]) => Array.isArray(value) && key !== 'logs')
  .reduce((sum, [, value]) => sum + value.length, 0);

const dir = process.argv[2];
if (!dir) throw new Error('usage: node bench/web/scale-snapshot.mjs DIR');
mkdirSync(dir, { recursive: true });
const demo = demoSnapshot();
const one = c1(demo);
for (const [name, snapshot] of [['demo', demo], ['c1', one], ['c4', copies(one, COPIES)]]) {
  const text = JSON.stringify(snapshot);
  writeFileSync(path.join(dir, `${name}.json`), text);
  console.log(`${name}: ${count(snapshot)} records, ${(Buffer.byteLength(text) / 1048576).toFixed(1)} MiB`);
}
