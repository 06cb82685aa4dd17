// The rental rules shared with the core (tests/contracts/rental-rules.json), run against the
// interface's rental model. The messages of the core's refusals are the core's to test.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
  addDays, calendarRange, daysBetween, isDateText, rentalActive, rentalAway, rentalConflicts, rentalFinished,
  rentalLabels, rentalOverdue, rentalStatusAllowed, RENTAL_STATUSES, scheduleLanes, todayPosition,
} from '../../../public/rental/model.js';

const rules = JSON.parse(readFileSync(new URL('../../../tests/contracts/rental-rules.json', import.meta.url), 'utf8'));

test('statuses, labels and groups', () => {
  assert.deepEqual(RENTAL_STATUSES, rules.statuses.map((s) => s.status));
  for (const { status, label, active, away, finished } of rules.statuses) {
    assert.equal(rentalLabels[status], label, status);
    assert.equal(rentalActive({ status }), active, status);
    assert.equal(rentalAway({ status }), away, status);
    assert.equal(rentalFinished(status), finished, status);
  }
});

test('status changes', () => {
  for (const { from, allowed } of rules.transitions.rows) {
    assert.deepEqual(RENTAL_STATUSES.filter((wanted) => rentalStatusAllowed(from, wanted)), allowed, String(from));
  }
});

test('date texts', () => {
  for (const { text, error } of rules.dates.cases) assert.equal(isDateText(text), error === null, text);
});

test('overdue', () => {
  for (const c of rules.overdue.cases) {
    assert.equal(rentalOverdue(c, rules.overdue.today), c.overdue, `${c.status} ${c.returnToWarehouseDate}`);
  }
});

test('conflicts by the rule', () => {
  for (const c of rules.availability.cases) {
    assert.deepEqual(rentalConflicts(c.stored, c.candidate, c.today).map((r) => r.orderId), c.conflicts, c.name);
  }
});

test('day arithmetic: leap day, 31 December, the year 9999', () => {
  for (const c of rules.days.add) assert.equal(addDays(c.date, c.days), c.result, c.name);
  for (const c of rules.days.between) assert.equal(daysBetween(c.a, c.b), c.days, `${c.a} to ${c.b}`);
});

test('the board window: range edges and the today marker', () => {
  const { today, begin, count } = rules.windows;
  for (const c of rules.windows.ranges) {
    assert.deepEqual(calendarRange(c.booking, c.begin ?? begin, count, today), c.range, c.name);
  }
  for (const c of rules.windows.todayPositions) {
    const got = todayPosition(c.begin, count, today);
    if (c.position === null) assert.equal(got, null, c.name);
    else assert.ok(Math.abs(got - c.position) < 1e-9, `${c.name}: ${got}`);
  }
});

test('lanes', () => {
  const { today, begin, count } = rules.windows;
  for (const c of rules.lanes.cases) {
    const placed = scheduleLanes(c.bookings, begin, count, today);
    assert.deepEqual(placed.map((p) => [p.booking.orderId, p.lane, p.range.left, p.range.right]), c.placed, c.name);
  }
});
