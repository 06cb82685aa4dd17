import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  addDays, calendarRange, daysBetween, isDateText, rentalActive, rentalAway, rentalConflicts,
  rentalFinished, rentalLabels, rentalOverdue, rentalStateLabel, rentalStatusAllowed, RENTAL_STATUSES,
  scheduleLanes, todayPosition, todayShanghai,
} from '../../../public/rental/model.js';

const TODAY = '2026-03-10';
const BEGIN = '2026-03-07'; // three days before today

function booking(fields) {
  return {
    accountId: 'shop-1', orderId: 'o-1', deviceIds: ['d-1'], status: 'reserved',
    shipOutDate: '2026-03-08', rentalStartDate: '2026-03-09', rentalEndDate: '2026-03-11',
    returnToWarehouseDate: '2026-03-12', ...fields,
  };
}

test('a date that is not a real day gives no answer and throws nothing', () => {
  const bad = ['', '2026-02-30', '2026-13-01', '2026-3-7', ' 2026-03-07', '2026-03-07T00:00', null, undefined, 20260307, {}];
  for (const value of bad) {
    assert.equal(isDateText(value), false, String(value));
    assert.equal(addDays(value, 1), '', String(value));
    assert.ok(Number.isNaN(daysBetween(value, '2026-03-07')), String(value));
    assert.equal(calendarRange(booking({ shipOutDate: value }), BEGIN, 14, TODAY), null, String(value));
    assert.equal(calendarRange(booking({ returnToWarehouseDate: value }), BEGIN, 14, TODAY), null, String(value));
    assert.equal(calendarRange(booking({}), value, 14, TODAY), null, String(value));
    assert.equal(todayPosition(value, 14, TODAY), null, String(value));
  }
  assert.equal(addDays('2026-03-07', 1.5), '');
  assert.equal(isDateText('2024-02-29'), true);
  assert.equal(isDateText('2023-02-29'), false);
});

test('today in Shanghai turns at 16:00 UTC', () => {
  assert.equal(todayShanghai(Date.parse('2026-12-31T15:59:59Z')), '2026-12-31');
  assert.equal(todayShanghai(Date.parse('2026-12-31T16:00:00Z')), '2027-01-01');
  assert.match(todayShanghai(), /^\d{4}-\d{2}-\d{2}$/);
});

test('status groups and labels', () => {
  assert.deepEqual(RENTAL_STATUSES,
    ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning', 'returned', 'completed', 'cancelled']);
  const active = RENTAL_STATUSES.filter((status) => rentalActive({ status }));
  const away = RENTAL_STATUSES.filter((status) => rentalAway({ status }));
  const finished = RENTAL_STATUSES.filter(rentalFinished);
  assert.deepEqual(active, ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning']);
  assert.deepEqual(away, ['shipped', 'in_use', 'returning']);
  assert.deepEqual(finished, ['returned', 'completed', 'cancelled']);
  assert.equal(rentalActive({ status: '__proto__' }), false);
  assert.equal(rentalFinished('toString'), false);
  assert.equal(rentalActive(null), false);
  assert.equal(rentalLabels.returning, '归还途中');
});

test('an away booking due back before today is overdue and shows so', () => {
  const late = booking({ status: 'in_use', returnToWarehouseDate: '2026-03-09' });
  assert.equal(rentalOverdue(late, TODAY), true);
  assert.equal(rentalStateLabel(late, TODAY), '逾期未回库');
  assert.equal(rentalOverdue({ ...late, returnToWarehouseDate: TODAY }, TODAY), false);
  assert.equal(rentalOverdue({ ...late, status: 'reserved' }, TODAY), false);
  assert.equal(rentalStateLabel({ ...late, status: 'reserved' }, TODAY), '已预约');
  // A cleared return day is no reason to call a booking overdue.
  assert.equal(rentalOverdue({ ...late, returnToWarehouseDate: '' }, TODAY), false);
});

test('occupancy range in windows of other sizes', () => {
  assert.deepEqual(calendarRange(booking({}), BEGIN, 3, TODAY), { left: 1, right: 2 });
  assert.equal(calendarRange(booking({}), BEGIN, 0, TODAY), null);
  assert.deepEqual(calendarRange(booking({ status: 'returned' }), BEGIN, 14, TODAY), { left: 1, right: 5 }, 'ended bookings still have a range');
});

test('an overdue booking fills every later window, future ones too', () => {
  const late = booking({ status: 'shipped', shipOutDate: '2025-12-01', rentalStartDate: '2025-12-02',
    rentalEndDate: '2025-12-05', returnToWarehouseDate: '2025-12-06' });
  assert.deepEqual(calendarRange(late, BEGIN, 14, TODAY), { left: 0, right: 13 });
  assert.deepEqual(calendarRange(late, '2027-06-01', 14, TODAY), { left: 0, right: 13 });
  assert.deepEqual(calendarRange(late, '2025-11-28', 14, TODAY), { left: 3, right: 13 });
  assert.equal(calendarRange(late, '2025-11-01', 14, TODAY), null);
  // Returned, it keeps only its own days.
  assert.equal(calendarRange({ ...late, status: 'returned' }, BEGIN, 14, TODAY), null);
});

test('conflicts with stored bookings', () => {
  const proposal = booking({ orderId: 'new', shipOutDate: '2026-03-12', returnToWarehouseDate: '2026-03-15' });
  const touching = booking({ orderId: 'a', shipOutDate: '2026-03-05', returnToWarehouseDate: '2026-03-12' });
  const before = booking({ orderId: 'b', shipOutDate: '2026-03-01', returnToWarehouseDate: '2026-03-11' });
  const overdueLongAgo = booking({ orderId: 'c', status: 'returning', shipOutDate: '2026-01-01', returnToWarehouseDate: '2026-01-05' });
  const awayLater = booking({ orderId: 'd', status: 'shipped', shipOutDate: '2026-04-01', returnToWarehouseDate: '2026-04-30' });
  const otherShop = booking({ accountId: 'shop-2', orderId: 'e' });
  const ownOrder = booking({ orderId: 'new', shipOutDate: '2026-03-12', returnToWarehouseDate: '2026-03-15' });
  const finished = booking({ orderId: 'f', status: 'completed', shipOutDate: '2026-03-12', returnToWarehouseDate: '2026-03-15' });
  const otherDevice = booking({ orderId: 'g', deviceIds: ['d-2'], shipOutDate: '2026-03-12', returnToWarehouseDate: '2026-03-15' });
  const sharedSecond = booking({ orderId: 'h', deviceIds: ['d-9', 'd-1'], shipOutDate: '2026-03-14', returnToWarehouseDate: '2026-03-20' });
  const list = [touching, before, overdueLongAgo, awayLater, otherShop, ownOrder, finished, otherDevice, sharedSecond];

  assert.deepEqual(rentalConflicts(list, proposal, TODAY).map((r) => r.orderId), ['a', 'c', 'h']);
  // Two away bookings of one device conflict whatever their dates.
  const awayProposal = { ...proposal, status: 'in_use' };
  assert.deepEqual(rentalConflicts(list, awayProposal, TODAY).map((r) => r.orderId), ['a', 'c', 'd', 'h']);
  // The away one that is not overdue and lies apart does not conflict with a reserved proposal.
  assert.deepEqual(rentalConflicts([awayLater], proposal, TODAY), []);
});

test('unusable dates never make a conflict', () => {
  const stored = booking({ orderId: 'a', shipOutDate: '2026-03-05', returnToWarehouseDate: '2026-03-12' });
  const cases = [
    ['cleared ship day', { shipOutDate: '' }],
    ['cleared return day', { returnToWarehouseDate: '' }],
    ['not a day', { shipOutDate: '2026-02-31' }],
    ['null', { returnToWarehouseDate: null }],
  ];
  for (const [name, change] of cases) {
    assert.deepEqual(rentalConflicts([stored], booking({ orderId: 'new', ...change }), TODAY), [], name);
    assert.deepEqual(rentalConflicts([booking({ ...stored, ...change })], booking({ orderId: 'new' }), TODAY), [], `stored ${name}`);
  }
  assert.deepEqual(rentalConflicts(null, booking({}), TODAY), []);
  assert.deepEqual(rentalConflicts([null, stored], null, TODAY), []);
});

test('allowed status changes', () => {
  const table = {
    '': ['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning'],
    pending: RENTAL_STATUSES,
    reserved: RENTAL_STATUSES,
    paid: RENTAL_STATUSES,
    shipped: ['shipped', 'in_use', 'returning', 'returned', 'completed'],
    in_use: ['shipped', 'in_use', 'returning', 'returned', 'completed'],
    returning: ['shipped', 'in_use', 'returning', 'returned', 'completed'],
    returned: ['returned', 'completed'],
    completed: [],
    cancelled: [],
  };
  for (const [stored, allowed] of Object.entries(table)) {
    const got = RENTAL_STATUSES.filter((wanted) => rentalStatusAllowed(stored, wanted));
    assert.deepEqual(got, allowed, `from "${stored}"`);
  }
  assert.deepEqual(RENTAL_STATUSES.filter((w) => rentalStatusAllowed(undefined, w)), table['']);
  assert.deepEqual(RENTAL_STATUSES.filter((w) => rentalStatusAllowed(null, w)), table['']);
  for (const odd of ['__proto__', 'toString', 'unknown', 42]) {
    assert.equal(rentalStatusAllowed(odd, 'reserved'), false, String(odd));
    assert.equal(rentalStatusAllowed('pending', odd), false, String(odd));
  }
});

test('lanes: touching bookings take two lanes, first fit reuses freed lanes', () => {
  const a = booking({ orderId: 'a', shipOutDate: '2026-03-07', returnToWarehouseDate: '2026-03-09' });
  const b = booking({ orderId: 'b', shipOutDate: '2026-03-09', returnToWarehouseDate: '2026-03-11' });
  const c = booking({ orderId: 'c', shipOutDate: '2026-03-10', returnToWarehouseDate: '2026-03-12' });
  const d = booking({ orderId: 'd', shipOutDate: '2026-03-12', returnToWarehouseDate: '2026-03-13' });
  const outside = booking({ orderId: 'x', shipOutDate: '2026-05-01', returnToWarehouseDate: '2026-05-02' });
  const lanes = scheduleLanes([d, c, outside, b, a], BEGIN, 14, TODAY);
  assert.deepEqual(lanes.map((p) => [p.booking.orderId, p.lane, p.range.left, p.range.right]), [
    ['a', 0, 0, 2], ['b', 1, 2, 4], ['c', 0, 3, 5], ['d', 1, 5, 6],
  ]);
  assert.equal(rentalConflicts([a], b, TODAY).length, 1);

  // Equal ranges keep the snapshot order.
  const twin1 = booking({ orderId: 't1' });
  const twin2 = booking({ orderId: 't2' });
  assert.deepEqual(scheduleLanes([twin1, twin2], BEGIN, 14, TODAY).map((p) => [p.booking.orderId, p.lane]),
    [['t1', 0], ['t2', 1]]);
  assert.deepEqual(scheduleLanes(null, BEGIN, 14, TODAY), []);
  assert.deepEqual(scheduleLanes([booking({ shipOutDate: '' })], BEGIN, 14, TODAY), []);
});
