// The rental rules every rental screen shares: status labels and groups, day arithmetic on UTC+8
// calendar dates, where a booking lies in a window of days, the conflict test shown before a
// save, the allowed status changes, the today marker and the packing of bookings into lanes.
// Pure functions of their arguments (and, for `todayShanghai`, of the clock); none throws. The
// core applies the same status table and conflict rule again when it saves, and its answer decides.

export const rentalLabels = Object.freeze({
  pending: '待确认',
  reserved: '已预约',
  paid: '已付款',
  shipped: '已发出',
  in_use: '使用中',
  returning: '归还途中',
  returned: '已回库',
  completed: '已完成',
  cancelled: '已取消',
});

// In the order the booking editor offers them.
export const RENTAL_STATUSES = Object.freeze(Object.keys(rentalLabels));

export const deviceLabels = Object.freeze({
  ready: '可排期',
  maintenance: '维修中',
  retired: '已停用',
});

export const DEVICE_STATUSES = Object.freeze(Object.keys(deviceLabels));

export const OVERDUE_LABEL = '逾期未回库';

const ACTIVE = new Set(['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning']);
const AWAY = new Set(['shipped', 'in_use', 'returning']);
const FINISHED = new Set(['returned', 'completed', 'cancelled']);

const DAY_MS = 86_400_000;
const SHANGHAI_OFFSET_MS = 8 * 3_600_000;
const DATE_FORM = /^(\d{4})-(\d{2})-(\d{2})$/;
// The core keeps bookings of the years 2000 to 9999 only.
const MIN_YEAR = 2000;

function has(set, value) {
  return typeof value === 'string' && set.has(value);
}

// Midnight UTC of a date text's day in milliseconds, or NaN when the text is not a real day.
function dayMs(text) {
  if (typeof text !== 'string') return NaN;
  const m = DATE_FORM.exec(text);
  if (!m) return NaN;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (year < MIN_YEAR || month < 1 || month > 12 || day < 1) return NaN;
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  // A day past the month's end rolls into the next month: not a real day.
  if (d.getUTCMonth() !== month - 1 || d.getUTCDate() !== day) return NaN;
  return d.getTime();
}

function formatDay(ms) {
  if (!Number.isFinite(ms)) return '';
  const d = new Date(ms);
  const year = d.getUTCFullYear();
  if (year < MIN_YEAR || year > 9999) return '';
  const pad = (n, width) => String(n).padStart(width, '0');
  return `${pad(year, 4)}-${pad(d.getUTCMonth() + 1, 2)}-${pad(d.getUTCDate(), 2)}`;
}

// Whether a text is "YYYY-MM-DD" of a real calendar day of the years 2000 to 9999.
export function isDateText(text) {
  return Number.isFinite(dayMs(text));
}

// Today in Asia/Shanghai, which is UTC+8 all year.
export function todayShanghai(now = Date.now()) {
  return formatDay(Math.floor((now + SHANGHAI_OFFSET_MS) / DAY_MS) * DAY_MS);
}

// The date `days` calendar days after `date`; empty when either is unusable.
export function addDays(date, days) {
  if (!Number.isInteger(days)) return '';
  return formatDay(dayMs(date) + days * DAY_MS);
}

// b minus a in whole days; NaN when either is not a date.
export function daysBetween(a, b) {
  return Math.round((dayMs(b) - dayMs(a)) / DAY_MS);
}

export function rentalActive(booking) {
  return has(ACTIVE, booking?.status);
}

export function rentalAway(booking) {
  return has(AWAY, booking?.status);
}

export function rentalFinished(status) {
  return has(FINISHED, status);
}

// Away and due back before today. A return day that is not a date never makes a booking overdue.
export function rentalOverdue(booking, today = todayShanghai()) {
  if (!rentalAway(booking)) return false;
  const back = booking.returnToWarehouseDate;
  return isDateText(back) && isDateText(today) && back < today;
}

// The label to show for a booking's state: an overdue booking shows as overdue.
export function rentalStateLabel(booking, today = todayShanghai()) {
  if (rentalOverdue(booking, today)) return OVERDUE_LABEL;
  return rentalLabels[booking?.status] ?? String(booking?.status ?? '');
}

function windowSize(count) {
  return Number.isInteger(count) && count > 0 ? count : NaN;
}

// The columns {left, right} that the booking occupies in the window of `count` days from
// `start`, or null when it lies outside or its dates are unusable. An overdue booking stays
// unavailable until it is returned, so it reaches the window's last day, future windows too.
export function calendarRange(booking, start, count = 14, today = todayShanghai()) {
  const size = windowSize(count);
  if (!booking || !isDateText(start) || Number.isNaN(size)) return null;
  const ship = booking.shipOutDate;
  const end = rentalOverdue(booking, today) ? addDays(start, size - 1) : booking.returnToWarehouseDate;
  if (!isDateText(ship) || !isDateText(end)) return null;
  const left = Math.max(0, daysBetween(start, ship));
  const right = Math.min(size - 1, daysBetween(start, end));
  return left <= right ? { left, right } : null;
}

function sharesDevice(a, b) {
  const ids = Array.isArray(a.deviceIds) ? a.deviceIds : [];
  const other = new Set(Array.isArray(b.deviceIds) ? b.deviceIds : []);
  return ids.some((id) => other.has(id));
}

// Both occupancies are real day spans and they overlap, ends included.
function occupanciesOverlap(p, r) {
  const dates = [p.shipOutDate, p.returnToWarehouseDate, r.shipOutDate, r.returnToWarehouseDate];
  if (!dates.every(isDateText)) return false;
  return p.shipOutDate <= r.returnToWarehouseDate && r.shipOutDate <= p.returnToWarehouseDate;
}

// The stored bookings that would conflict with the proposal, in input order. A proposal whose
// occupancy is not a pair of real days conflicts with nothing: the core refuses its dates.
export function rentalConflicts(bookings, proposal, today = todayShanghai()) {
  if (!Array.isArray(bookings) || !proposal) return [];
  if (!isDateText(proposal.shipOutDate) || !isDateText(proposal.returnToWarehouseDate)) return [];
  return bookings.filter((r) => r
    && r.accountId === proposal.accountId
    && r.orderId !== proposal.orderId
    && rentalActive(r)
    && sharesDevice(proposal, r)
    && (occupanciesOverlap(proposal, r) || rentalOverdue(r, today) || (rentalAway(proposal) && rentalAway(r))));
}

const NEW_STATUSES = new Set(['pending', 'reserved', 'paid', 'shipped', 'in_use', 'returning']);
const ALLOWED = {
  pending: new Set(RENTAL_STATUSES),
  reserved: new Set(RENTAL_STATUSES),
  paid: new Set(RENTAL_STATUSES),
  shipped: new Set(['shipped', 'in_use', 'returning', 'returned', 'completed']),
  in_use: new Set(['shipped', 'in_use', 'returning', 'returned', 'completed']),
  returning: new Set(['shipped', 'in_use', 'returning', 'returned', 'completed']),
  returned: new Set(['returned', 'completed']),
  completed: new Set(),
  cancelled: new Set(),
};

// Whether a booking stored with `stored` (none for a new booking) may be saved as `wanted`.
// Keeping the status is a change like any other.
export function rentalStatusAllowed(stored, wanted) {
  if (stored == null || stored === '') return has(NEW_STATUSES, wanted);
  return typeof stored === 'string' && Object.hasOwn(ALLOWED, stored) && has(ALLOWED[stored], wanted);
}

// The centre of today's column as a percentage of the day columns' width, or null.
export function todayPosition(start, count = 14, today = todayShanghai()) {
  const size = windowSize(count);
  const offset = daysBetween(start, today);
  if (Number.isNaN(size) || !Number.isFinite(offset) || offset < 0 || offset >= size) return null;
  return ((offset + 0.5) / size) * 100;
}

// One device's bookings packed first-fit into lanes: [{booking, range, lane}] by left edge.
// Bookings that touch on a day share that day, so they never share a lane.
export function scheduleLanes(bookings, start, count = 14, today = todayShanghai()) {
  if (!Array.isArray(bookings)) return [];
  const placed = [];
  bookings.forEach((booking, index) => {
    const range = calendarRange(booking, start, count, today);
    if (range) placed.push({ booking, range, index });
  });
  placed.sort((a, b) => a.range.left - b.range.left || a.range.right - b.range.right || a.index - b.index);
  const lastRight = [];
  return placed.map(({ booking, range }) => {
    let lane = lastRight.findIndex((right) => right < range.left);
    if (lane < 0) lane = lastRight.length;
    lastRight[lane] = range.right;
    return { booking, range, lane };
  });
}
