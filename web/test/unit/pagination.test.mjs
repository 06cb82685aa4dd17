import assert from 'node:assert/strict';
import { test } from 'node:test';

import { paginate } from '../../../public/app/pagination.js';

const rows = (n) => Array.from({ length: n }, (_, i) => i + 1);
const shape = (s) => ({ page: s.page, pages: s.pages, total: s.total, from: s.from, to: s.to, rows: s.rows });

test('paginate: requested pages are cut, defaulted and held within the pages', () => {
  const cases = [
    ['no rows', [], 1, 25, { page: 1, pages: 1, total: 0, from: 0, to: 0, rows: [] }],
    ['page 0', rows(60), 0, 25, { page: 1, pages: 3, total: 60, from: 1, to: 25, rows: rows(25) }],
    ['negative page', rows(60), -3, 25, { page: 1, pages: 3, total: 60, from: 1, to: 25, rows: rows(25) }],
    ['fraction', rows(60), 2.7, 25, { page: 2, pages: 3, total: 60, from: 26, to: 50, rows: rows(50).slice(25) }],
    ['text that is no number', rows(60), 'x', 25, { page: 1, pages: 3, total: 60, from: 1, to: 25, rows: rows(25) }],
    ['number as text', rows(60), '3', 25, { page: 3, pages: 3, total: 60, from: 51, to: 60, rows: rows(60).slice(50) }],
    ['page 9 of 3', rows(60), 9, 25, { page: 3, pages: 3, total: 60, from: 51, to: 60, rows: rows(60).slice(50) }],
    ['50 rows at 50: one page', rows(50), 2, 50, { page: 1, pages: 1, total: 50, from: 1, to: 50, rows: rows(50) }],
    ['51 rows at 50: row 51 alone', rows(51), 2, 50, { page: 2, pages: 2, total: 51, from: 51, to: 51, rows: [51] }],
  ];
  for (const [name, list, page, size, want] of cases) {
    assert.deepEqual(shape(paginate(list, page, size)), want, name);
  }
});

test('paginate: defaults are page 1 and 25 rows', () => {
  const s = paginate(rows(30));
  assert.deepEqual([s.page, s.pages, s.from, s.to, s.rows.length], [1, 2, 1, 25, 25]);
});
