// The rental module's indexes over every record of a kind: the first record of each (shop, id),
// a device's bookings, and the board's counts per shop. Each is worked out once for a kind's
// array and then brought up to date by what a reload's patch changed (snapshot.js `changesOf`),
// so a booking save costs the board what it touched, not what the shops hold.
import { changesOf } from '../app/snapshot.js';
import { rentalActive, rentalOverdue } from './model.js';

export const key = (accountId, id) => `${accountId}\u0000${id}`;
const isRecord = (r) => r !== null && typeof r === 'object';
const deviceIdsOf = (booking) => (Array.isArray(booking.deviceIds) ? booking.deviceIds : []);

// Values by array and name. A value moves on to the array a patch makes of its array: the page
// never reads an earlier snapshot again, and a value is never shared between two.
const carriedValues = new WeakMap(); // array -> Map(name -> value)

// The value `name` of `array`: kept, carried over from the array the patch started from by
// `update(value, change)` (which answers null when it cannot), or made by `build(array, ids)`.
// `ids(array)` gives the records' ids in the array's order, or null for an array the window does
// not hold (then the value is made whole each time it is asked for a new array).
function carried(array, name, ids, build, update) {
  let byName = carriedValues.get(array);
  if (byName && byName.has(name)) return byName.get(name);
  const change = changesOf(array);
  const earlier = change ? carriedValues.get(change.before) : undefined;
  let value = null;
  if (earlier && earlier.has(name)) {
    const before = earlier.get(name);
    earlier.delete(name);
    if (before.ordered) value = update(before, change);
  }
  if (value === null) value = build(array, ids(array));
  if (!byName) {
    byName = new Map();
    carriedValues.set(array, byName);
  }
  byName.set(name, value);
  return value;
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
function firstByKey(array, ids, keyOf) {
  const map = new Map();
  let twice = false;
  array.forEach((r, i) => {
    if (!isRecord(r)) return;
    const k = keyOf(r);
    if (map.has(k)) twice = true;
    else map.set(k, [ids ? ids[i] : i, r]);
  });
  // A key held twice is worked out whole ever after (which one is first depends on the rest).
  return { ordered: ids !== null && !twice, map };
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
function byDevice(array, ids) {
  const map = new Map();
  array.forEach((b, i) => {
    if (!isRecord(b) || b.status === 'cancelled') return;
    for (const device of deviceIdsOf(b)) {
      const k = key(b.accountId, device);
      if (!map.has(k)) map.set(k, []);
      map.get(k).push([ids ? ids[i] : i, b]);
    }
  });
  return { ordered: ids !== null, map };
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
function countsByShop(array, today) {
  const map = new Map();
  for (const b of array) addCounts(map, b, today, 1);
  return { ordered: true, today, map };
}

// ---- the indexes of a snapshot ------------------------------------------------------------------

// `kindArray(kind)`: the snapshot's array of a kind; `ids(array)`: its records' ids while held.
export function createBooks(kindArray, ids) {
  const NAMES = { rentals: (r) => key(r.accountId, r.orderId), rentalDevices: (r) => key(r.accountId, r.id), orders: (r) => key(r.accountId, r.id) };
  const first = (kind) => {
    const keyOf = NAMES[kind];
    return carried(kindArray(kind), 'first by shop and id', ids,
      (array, order) => firstByKey(array, order, keyOf), (value, change) => updateFirstByKey(value, change, keyOf)).map;
  };
  return {
    bookingOf: (accountId, orderId) => first('rentals').get(key(accountId, orderId))?.[1],
    deviceOf: (accountId, id) => first('rentalDevices').get(key(accountId, id))?.[1],
    orderOf: (accountId, id) => first('orders').get(key(accountId, id))?.[1],
    // A device's bookings but the cancelled ones, in snapshot order.
    bookingsOfDevice(accountId, id) {
      const map = carried(kindArray('rentals'), 'by device', ids, byDevice, updateByDevice).map;
      return (map.get(key(accountId, id)) ?? []).map((e) => e[1]);
    },
    // The counts of the active bookings of these shops on `today`: {active, back, overdue}.
    counts(shops, today) {
      const array = kindArray('rentals');
      let value = carried(array, 'counts', ids, (all) => countsByShop(all, today), (v, { gone, came }) => {
        if (v.today !== today) return null;
        for (const [, b] of gone) addCounts(v.map, b, today, -1);
        for (const [, b] of came) addCounts(v.map, b, today, 1);
        return v;
      });
      if (value.today !== today) {
        value = countsByShop(array, today);
        carriedValues.get(array).set('counts', value);
      }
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
