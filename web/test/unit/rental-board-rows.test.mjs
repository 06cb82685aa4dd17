// The booking board's rows kept from one drawing to the next, against the same rows built whole:
// over random writes and removals of bookings, devices, orders and shops (a whole answer now and
// then), with the window's days, today and the shops in view moving between drawings, every row's
// markup equals that of a board that builds every row from a copy of the snapshot. The answers, the
// pages of devices and what the drawing before was made of are handed over frozen, so rows that
// changed a record, an array or a map they were handed fail.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { html } from '../../../public/app/html.js';
import { HeldSnapshot, kindOf } from '../../../public/app/snapshot.js';
import { createBoardRows } from '../../../public/rental/board-rows.js';
import { createBooks } from '../../../public/rental/books.js';
import { todayPosition } from '../../../public/rental/model.js';
import { ChangingWorkspace, random } from '../fixtures/changing-workspace.mjs';
import { frozen } from '../fixtures/frozen.mjs';

const SHOPS = ['shop-a', 'shop-b'];
const DEVICES = ['d0', 'd1', 'd2', 'd3', 'd4', 'd5'];
const STATUSES = ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning', 'returned', 'completed', 'cancelled'];
const DEVICE_STATUSES = ['ready', 'maintenance', 'retired', 'odd'];
const DAYS = ['2026-03-06', '2026-03-08', '2026-03-10', '2026-03-12', '2026-03-15', '2026-03-20', '2026-03-24'];

function change(workspace, next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const steps = 1 + Math.floor(next() * (next() < 0.1 ? 30 : 3));
  for (let i = 0; i < steps; i += 1) {
    const roll = next();
    const accountId = pick(SHOPS);
    const id = `o${Math.floor(next() * 10)}`;
    if (roll < 0.45) {
      const [ship, start, end, back] = [pick(DAYS), pick(DAYS), pick(DAYS), pick(DAYS)].sort();
      const devices = [];
      for (let n = Math.floor(next() * 2); n >= 0; n -= 1) devices.push(pick(DEVICES));
      workspace.put('rentals', {
        accountId, id, orderId: id, deviceIds: devices, status: pick(STATUSES),
        shipOutDate: ship, rentalStartDate: start, rentalEndDate: end, returnToWarehouseDate: back,
      });
    } else if (roll < 0.55) {
      workspace.remove('rentals', { accountId, id });
    } else if (roll < 0.7) {
      workspace.put('rentalDevices', {
        accountId, id: pick(DEVICES), name: `相机 ${workspace.number}`, serialNumber: `S-${workspace.number}`, status: pick(DEVICE_STATUSES),
      });
    } else if (roll < 0.8) {
      workspace.put('orders', { accountId, id, buyer: `买家 ${workspace.number}`, title: '租赁' });
    } else if (roll < 0.87) {
      workspace.remove(pick(['rentalDevices', 'orders']), { accountId, id: pick([...DEVICES, id]) });
    } else if (roll < 0.93) {
      workspace.put('accounts', { accountId: '', id: accountId, mode: 'demo', name: `店铺 ${workspace.number}` });
    } else {
      // A record of a kind the board does not show.
      workspace.put('items', { accountId, id, title: `商品 ${workspace.number}` });
    }
  }
}

// The board's rows made from `snapshot` (read through `data`), with the frame's helpers.
function boardOf(data) {
  const account = (id) => data().accounts.find((a) => a && a.id === id);
  const books = createBooks((kind) => kindOf(data(), kind));
  const btn = (action, label, icon, attrs) => html`<button data-action="${action}" data-account="${attrs['data-account']}" data-id="${attrs['data-id']}">${label}</button>`;
  const storeTag = (id) => html`<span class="store">${account(id)?.name ?? '未知账号'}</span>`;
  return createBoardRows({ books, btn, storeTag, account });
}

test('rows kept from the drawing before are the rows built whole, over random changes and windows', () => {
  for (const seed of [1, 2, 3, 4, 5, 6, 7, 8]) {
    const next = random(seed);
    const workspace = new ChangingWorkspace();
    for (let i = 0; i < 15; i += 1) change(workspace, next);
    const held = new HeldSnapshot();
    let shown = held.take(frozen(workspace.answer(held.question())), {});
    let copy = null;
    const patched = boardOf(() => shown);
    const whole = boardOf(() => copy);
    let kept = null;
    for (let step = 0; step < 120; step += 1) {
      change(workspace, next);
      if (next() < 0.05) held.drop();
      const question = held.question();
      shown = held.take(frozen(workspace.answer(question)), question);
      copy = frozen(JSON.parse(JSON.stringify(shown)));
      // The window moves now and then, as the seller pages through days or the day turns.
      const begin = DAYS[Math.floor(step / 30)];
      const today = DAYS[Math.floor(step / 40) + 1];
      const around = frozen({ begin, days: 14, today, line: todayPosition(begin, 14, today), allShops: Math.floor(step / 10) % 2 === 0 });
      // A page of the devices: every other step without its first, so a row changes places.
      const devices = (list) => frozen(step % 2 ? list.slice(1) : list);
      const mine = patched.rows(devices(shown.rentalDevices), around, kept);
      const theirs = whole.rows(devices(copy.rentalDevices), around);
      assert.deepEqual(mine.rows, theirs.rows, `seed ${seed} step ${step}`);
      // What the drawing before was made of comes back to the next drawing as it was.
      kept = frozen(mine.kept);
    }
  }
});
