// The rental module's indexes over every record of a kind: the first record of each (shop, id),
// a device's bookings, and the board's counts per shop. Each is worked out once for a kind's
// kind and then brought up to date by what a reload's patch changed (snapshot.js `keptWith`),
// so a booking save costs the board what it touched, not what the shops hold.
import { keptWith } from '../app/snapshot.js';
import { rentalActive, rentalOverdue } from './model.js';

export const key = (accountId, id) => `${accountId}\u0000${id}`;
const isRecord = (r) => r !== null && typeof r === 'object';
const deviceIdsOf = (booking) => (Array.isArray(booking.deviceIds) ? booking.deviceIds : []);

// The value `name` of the kind `holder` (a `Kind` of the snapshot): kept with it, carried over
// from the kind a patch made it from by `update(value, change)` (which answers null when it
// cannot; change {gone, came}: [[id, record], ...] in ascending ids, a changed record in both), or
// made whole by `build(holder)`. `deps`: what else the value depends on (text). A value carried
// over is changed in place: the page never reads an earlier snapshot again.
function carried(holder, name, build, update, deps = '') {
  return keptWith(holder, `books ${name}`, build, (before, change) => {
    if (!before.ordered) return undefined;
    return update(before, { gone: change.removed, came: change.added }) ?? undefined;
  }, deps);
}

// The place of id `id` in `entries` ([id, record] in ascending ids).
function placeOf(entries, id) {
  let lo = 0;
  let hi = entries.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (entries[mid][0] < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---- the first record of each (shop, id) -------------------------------------------------------

// {ordered, map: key -> [id, record]}: the first record of the array for each key.
function firstByKey(holder, keyOf) {
  const map = new Map();
  let twice = false;
  holder.forEach((r, id) => {
    if (!isRecord(r)) return;
    const k = keyOf(r);
    if (map.has(k)) twice = true;
    else map.set(k, [id, r]);
  });
  // A key held twice is worked out whole ever after (which one is first depends on the rest).
  return { ordered: !twice, map };
}

function updateFirstByKey(value, { gone, came }, keyOf) {
  const { map } = value;
  for (const [, r] of gone) {
    if (!isRecord(r)) continue;
    const k = keyOf(r);
    if (map.get(k)?.[1] === r) map.delete(k);
  }
  for (const [id, r] of came) {
    if (!isRecord(r)) continue;
    const k = keyOf(r);
    if (map.has(k)) return null;
    map.set(k, [id, r]);
  }
  return value;
}

// ---- a device's bookings -----------------------------------------------------------------------

// {ordered, map: key(shop, device) -> [id, booking] in storage order}: every booking but the
// cancelled ones, under each device it lists (as often as it lists it).
function byDevice(holder) {
  const map = new Map();
  holder.forEach((b, id) => {
    if (!isRecord(b) || b.status === 'cancelled') return;
    for (const device of deviceIdsOf(b)) {
      const k = key(b.accountId, device);
      if (!map.has(k)) map.set(k, []);
      map.get(k).push([id, b]);
    }
  });
  return { ordered: true, map };
}

function updateByDevice(value, { gone, came }) {
  const { map } = value;
  for (const [, b] of gone) {
    if (!isRecord(b) || b.status === 'cancelled') continue;
    for (const device of new Set(deviceIdsOf(b))) {
      const k = key(b.accountId, device);
      const entries = map.get(k);
      if (!entries) continue;
      const kept = entries.filter((e) => e[1] !== b);
      if (kept.length) map.set(k, kept);
      else map.delete(k);
    }
  }
  for (const [id, b] of came) {
    if (!isRecord(b) || b.status === 'cancelled') continue;
    for (const device of deviceIdsOf(b)) {
      const k = key(b.accountId, device);
      if (!map.has(k)) map.set(k, []);
      const entries = map.get(k);
      entries.splice(placeOf(entries, id), 0, [id, b]);
    }
  }
  return value;
}

// ---- the board's counts ------------------------------------------------------------------------

// What one booking adds to its shop's counts on `today`.
function countsOf(b, today) {
  if (!isRecord(b) || !rentalActive(b)) return null;
  return { active: 1, back: b.returnToWarehouseDate === today ? 1 : 0, overdue: rentalOverdue(b, today) ? 1 : 0 };
}

function addCounts(map, b, today, sign) {
  const c = countsOf(b, today);
  if (!c) return;
  let shop = map.get(b.accountId);
  if (!shop) {
    shop = { active: 0, back: 0, overdue: 0 };
    map.set(b.accountId, shop);
  }
  shop.active += sign * c.active;
  shop.back += sign * c.back;
  shop.overdue += sign * c.overdue;
}

// {today, map: shop -> {active, back, overdue}} over every booking.
function countsByShop(holder, today) {
  const map = new Map();
  holder.forEach((b) => addCounts(map, b, today, 1));
  return { ordered: true, today, map };
}

// ---- the indexes of a snapshot ------------------------------------------------------------------

// `kindOf(kind)`: the snapshot's kind (a `Kind`, snapshot.js).
export function createBooks(kindOf) {
  const NAMES = { rentals: (r) => key(r.accountId, r.orderId), rentalDevices: (r) => key(r.accountId, r.id), orders: (r) => key(r.accountId, r.id) };
  const first = (kind) => {
    const keyOf = NAMES[kind];
    return carried(kindOf(kind), `first by shop and id`,
      (holder) => firstByKey(holder, keyOf), (value, change) => updateFirstByKey(value, change, keyOf)).map;
  };
  return {
    bookingOf: (accountId, orderId) => first('rentals').get(key(accountId, orderId))?.[1],
    deviceOf: (accountId, id) => first('rentalDevices').get(key(accountId, id))?.[1],
    orderOf: (accountId, id) => first('orders').get(key(accountId, id))?.[1],
    // A device's bookings but the cancelled ones, in snapshot order.
    bookingsOfDevice(accountId, id) {
      const map = carried(kindOf('rentals'), 'by device', byDevice, updateByDevice).map;
      return (map.get(key(accountId, id)) ?? []).map((e) => e[1]);
    },
    // The counts of the active bookings of these shops on `today`: {active, back, overdue}.
    counts(shops, today) {
      const value = carried(kindOf('rentals'), 'counts', (holder) => countsByShop(holder, today), (v, { gone, came }) => {
        for (const [, b] of gone) addCounts(v.map, b, today, -1);
        for (const [, b] of came) addCounts(v.map, b, today, 1);
        return v;
      }, today);
      const sum = { active: 0, back: 0, overdue: 0 };
      for (const shop of shops) {
        const c = value.map.get(shop);
        if (!c) continue;
        sum.active += c.active;
        sum.back += c.back;
        sum.overdue += c.overdue;
      }
      return sum;
    },
  };
}
