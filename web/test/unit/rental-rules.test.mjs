// The rental rules shared with the core (tests/contracts/rental-rules.json), run against the
// interface's rental model. The messages of the core's refusals are the core's to test.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
  isDateText, rentalActive, rentalAway, rentalConflicts, rentalFinished, rentalLabels, rentalOverdue,
  rentalStatusAllowed, RENTAL_STATUSES,
} from '../../../public/rental-model.js';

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
