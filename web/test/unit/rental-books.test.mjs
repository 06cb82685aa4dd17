// The rental module's indexes brought up to date by each reload's patch, against the same worked
// out whole: over random writes and removals of bookings, devices and orders (a booking moved to
// other devices, cancelled, of a key held twice, a whole answer between), every lookup, every
// device's bookings in order, the counts of every set of shops and the search's texts of every
// device equal those of a copy of the snapshot that the window does not hold. The answers and what
// is worked out from them are frozen, so indexes that changed a record, an array of one or a
// value handed out before fail.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { filterWith } from '../../../public/app/derived.js';
import { HeldSnapshot, kindOf } from '../../../public/app/snapshot.js';
import { createBooks, key } from '../../../public/rental/books.js';
import { ChangingWorkspace, random } from '../fixtures/changing-workspace.mjs';
import { frozen } from '../fixtures/frozen.mjs';

const SHOPS = ['shop-a', 'shop-b'];
const DEVICES = ['d0', 'd1', 'd2', 'd3', 'd4'];
const STATUSES = ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning', 'returned', 'completed', 'cancelled'];
const DAYS = ['2026-03-08', '2026-03-09', '2026-03-10', '2026-03-11', '2026-03-12'];

function change(workspace, next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const steps = 1 + Math.floor(next() * (next() < 0.1 ? 90 : 4));
  for (let i = 0; i < steps; i += 1) {
    const roll = next();
    const accountId = pick(SHOPS);
    const id = `o${Math.floor(next() * 12)}`;
    if (roll < 0.55) {
      const [ship, back] = [pick(DAYS), pick(DAYS)].sort();
      const devices = [];
      for (let n = Math.floor(next() * 3); n >= 0; n -= 1) devices.push(pick(DEVICES));
      // Now and then a booking whose order id is another record's: its key is held twice.
      const orderId = next() < 0.05 ? `o${Math.floor(next() * 12)}` : id;
      workspace.put('rentals', {
        accountId, id, orderId, deviceIds: next() < 0.05 ? 'd1' : devices, status: pick(STATUSES),
        shipOutDate: ship, returnToWarehouseDate: back,
      });
    } else if (roll < 0.75) {
      workspace.remove('rentals', { accountId, id });
    } else if (roll < 0.9) {
      workspace.put(pick(['rentalDevices', 'orders']), {
        accountId, id: pick([...DEVICES, id]), name: `写入 ${workspace.number}`, buyer: `买家 ${workspace.number}`,
      });
    } else {
      workspace.remove(pick(['rentalDevices', 'orders']), { accountId, id: pick([...DEVICES, id]) });
    }
  }
}

// The records of a kind of shop-a and shop-b, as the board's lists in view are made.
const inView = filterWith((r, shops) => shops.includes(r.accountId));

// Everything the indexes answer for a snapshot, as text.
function answers(books, snapshot, today) {
  const out = [];
  for (const shop of SHOPS) {
    for (let n = 0; n < 12; n += 1) {
      out.push(['booking', shop, n, books.bookingOf(shop, `o${n}`)]);
      out.push(['order', shop, n, books.orderOf(shop, `o${n}`)]);
    }
    for (const device of DEVICES) {
      out.push(['device', shop, device, books.deviceOf(shop, device)]);
      out.push(['bookings', shop, device, books.bookingsOfDevice(shop, device)]);
    }
  }
  for (const shops of [[], ['shop-a'], ['shop-b'], SHOPS]) out.push(['counts', shops, books.counts(shops, today)]);
  out.push(['keys', snapshot.rentals.map((b) => key(b.accountId, b.orderId)).length]);
  const devices = inView(kindOf(snapshot, 'rentalDevices'), SHOPS);
  out.push(['texts', devices, frozen(books.searchTexts(devices, inView(kindOf(snapshot, 'rentals'), SHOPS)))]);
  return JSON.stringify(out);
}

test('brought up to date by each patch, the indexes answer what they answer worked out whole', () => {
  for (const seed of [1, 2, 3, 4, 5, 6]) {
    const next = random(seed);
    const workspace = new ChangingWorkspace();
    for (let i = 0; i < 20; i += 1) change(workspace, next);
    const held = new HeldSnapshot();
    let shown = held.take(frozen(workspace.answer(held.question())), {});
    const patched = createBooks((kind) => kindOf(shown, kind));
    let copy = null;
    const whole = createBooks((kind) => kindOf(copy, kind));
    for (let step = 0; step < 80; step += 1) {
      change(workspace, next);
      // Now and then the window asks for the whole workspace again.
      if (next() < 0.05) held.drop();
      const question = held.question();
      shown = held.take(frozen(workspace.answer(question)), question);
      copy = frozen(JSON.parse(JSON.stringify(shown)));
      const today = DAYS[Math.floor(step / 20)];
      assert.equal(answers(patched, shown, today), answers(whole, copy, today), `seed ${seed} step ${step}`);
    }
  }
});
