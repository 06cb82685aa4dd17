// The board's paging of device rows: the requested page is settled within the rows there are.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { paginate } from '../../../public/rental-ui.js';

const rows = (n) => Array.from({ length: n }, (_, i) => i + 1);

test('paginate: requested pages settled, slices and their row numbers', () => {
  const cases = [
    // rows, requested, size, page, pages, from, to
    [0, 1, 25, 1, 1, 0, 0],
    [30, 0, 25, 1, 2, 1, 25],
    [30, -3, 25, 1, 2, 1, 25],
    [60, 2.7, 25, 2, 3, 26, 50],
    [30, 'abc', 25, 1, 2, 1, 25],
    [60, 9, 25, 3, 3, 51, 60],
    [50, 2, 50, 1, 1, 1, 50],
    [51, 2, 50, 2, 2, 51, 51],
  ];
  for (const [n, requested, size, page, pages, from, to] of cases) {
    const got = paginate(rows(n), requested, size);
    const what = `${n} rows, page ${requested} of size ${size}`;
    assert.deepEqual({ page: got.page, pages: got.pages, total: got.total, from: got.from, to: got.to },
      { page, pages, total: n, from, to }, what);
    assert.deepEqual(got.rows, rows(n).slice(from ? from - 1 : 0, to), what);
  }
  assert.equal(paginate(rows(26)).pages, 2, 'pages of 25 rows by default');
});
