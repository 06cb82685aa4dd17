// The rental module's indexes over every record of a kind: the first record of each (shop, id),
// a device's bookings, the board's counts per shop, and the texts the board's search looks in for
// each device. Each is kept with the kind or list it comes from and carried over a reload's patch
// by the records that changed (app/derived.js), so a booking save costs the board what it
// touched, not what the shops hold. What they answer is shared and never changed.
import { countWith, FEW, groupOf, groupWith } from '../app/derived.js';
import { keptWith } from '../app/kept.js';
import { rentalActive, rentalOverdue } from './model.js';

export const key = (accountId, id) => `${accountId}\u0000${id}`;
const isRecord = (r) => r !== null && typeof r === 'object';
const deviceIdsOf = (booking) => (Array.isArray(booking.deviceIds) ? booking.deviceIds : []);
// Shops and ids are compared as their texts (a shop 1 is the shop "1").
const part = (value) => `${value}`;
const shopOf = (r) => part(r.accountId);

// ---- the first record of each (shop, id) -------------------------------------------------------

// Records by shop and id (bookings by the order they are for); a lookup answers the first.
const byId = groupWith(shopOf, (r) => (isRecord(r) ? [part(r.id)] : undefined));
const byOrder = groupWith(shopOf, (r) => (isRecord(r) ? [part(r.orderId)] : undefined));

const first = (groups, accountId, id) => groupOf(groups, part(accountId), part(id))[0];

// ---- a device's bookings -----------------------------------------------------------------------

// Every booking but the cancelled ones, under each device it lists.
const byDevice = groupWith(shopOf, (b) => (isRecord(b) && b.status !== 'cancelled' ? deviceIdsOf(b).map(part) : undefined));

// How often a booking lists a device (by its text).
const timesListed = (b, device) => deviceIdsOf(b).reduce((n, id) => n + (part(id) === device ? 1 : 0), 0);

// ---- the board's counts ------------------------------------------------------------------------

// The active bookings per shop, and of those the ones back on `today` and the ones overdue on it.
const active = (b) => isRecord(b) && rentalActive(b);
const activeCounts = countWith((b) => (active(b) ? b.accountId : undefined));
const backCounts = countWith((b, today) => (active(b) && b.returnToWarehouseDate === today ? b.accountId : undefined));
const overdueCounts = countWith((b, today) => (active(b) && rentalOverdue(b, today) ? b.accountId : undefined));

// ---- the search's texts ------------------------------------------------------------------------

// What the board's search looks in for a booking: its order id, its order's buyer and, for each
// of its devices, the device's name and serial number joined by a space; lower-cased.
function bookingTexts(b, orders, devices) {
  const order = first(orders, b.accountId, b.orderId);
  const texts = [part(b.orderId ?? '').toLowerCase(), (order && order.buyer ? part(order.buyer) : '').toLowerCase()];
  for (const id of deviceIdsOf(b)) {
    const device = first(devices, b.accountId, id);
    if (device) texts.push(`${part(device.name ?? '')} ${part(device.serialNumber ?? '')}`.toLowerCase());
  }
  return texts;
}

// The bookings of a list under each device they list, by the device's key.
const listing = groupWith(() => '', (b) => deviceIdsOf(b).map((id) => key(b.accountId, id)));

// The texts of the bookings of `group`, in its order.
const groupTexts = (group, orders, devices) => group.flatMap((b) => bookingTexts(b, orders, devices));

// device key -> the texts of the bookings of `bookings` (a list) that list the device, worked out
// with the lookups of the orders and devices; carried over a change of the bookings by the
// devices of the bookings that went and came.
function theirTexts(bookings, orders, devices) {
  const map = new Map();
  for (const [k, group] of listing(bookings).get('') ?? []) map.set(k, groupTexts(group, orders, devices));
  return map;
}

function theirTextsPatched(before, change, bookings, orders, devices) {
  if (change.removed.length + change.added.length > FEW) return undefined;
  const touched = new Set();
  for (const [, b] of [...change.removed, ...change.added]) {
    if (b) for (const id of deviceIdsOf(b)) touched.add(key(b.accountId, id));
  }
  if (touched.size === 0) return before;
  const groups = listing(bookings);
  const map = new Map(before);
  for (const k of touched) {
    const group = groupOf(groups, '', k);
    if (group.length) map.set(k, groupTexts(group, orders, devices));
    else map.delete(k);
  }
  return map;
}

// For each device of `devices` (a list), in its order: {all, joined}, its own name and serial
// number lower-cased and the texts of `their` under its key, and all of them joined by `BREAK`.
export const BREAK = '\n';

function deviceTexts(devices, their) {
  return devices.map((d) => {
    const all = [part(d.name ?? '').toLowerCase(), part(d.serialNumber ?? '').toLowerCase(), ...(their.get(key(d.accountId, d.id)) ?? [])];
    return { all, joined: all.join(BREAK) };
  });
}

// ---- the indexes of a snapshot ------------------------------------------------------------------

// `kindOf(kind)`: the snapshot's kind (a `Kind`, snapshot.js).
export function createBooks(kindOf) {
  const orders = () => byId(kindOf('orders'));
  const devices = () => byId(kindOf('rentalDevices'));
  return {
    bookingOf: (accountId, orderId) => first(byOrder(kindOf('rentals')), accountId, orderId),
    deviceOf: (accountId, id) => first(devices(), accountId, id),
    orderOf: (accountId, id) => first(orders(), accountId, id),
    // A device's bookings but the cancelled ones, in snapshot order; a booking that lists the
    // device twice stands there twice.
    bookingsOfDevice(accountId, id) {
      const device = part(id);
      const group = groupOf(byDevice(kindOf('rentals')), part(accountId), device);
      if (group.every((b) => deviceIdsOf(b).length < 2)) return group;
      return group.flatMap((b) => Array(timesListed(b, device)).fill(b));
    },
    // The counts of the active bookings of these shops on `today`: {active, back, overdue}.
    counts(shops, today) {
      const rentals = kindOf('rentals');
      const figures = [activeCounts(rentals), backCounts(rentals, today), overdueCounts(rentals, today)];
      const [active, back, overdue] = figures.map((perShop) => shops.reduce((sum, shop) => sum + (perShop.get(shop) ?? 0), 0));
      return { active, back, overdue };
    },
    // What the search looks in for each device of `shown`, in its order, with `bookings`: lists of
    // the records in view.
    searchTexts(shown, bookings) {
      const their = keptWith(bookings, theirTexts, theirTextsPatched, orders(), devices());
      return keptWith(shown, deviceTexts, null, their);
    },
  };
}
