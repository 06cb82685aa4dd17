// What the pages work out from the snapshot's records, in the few shapes they need (a list narrowed
// by a test, a list in another order, counts and totals, records grouped by what they name), each
// kept with what it came from (kept.js) and carried over a patch by what changed: a reload that
// changed a few records costs what those records cost, however long the kind.
//
// Each shape is made once, at a module's top, from the functions that read the records
// (`filterWith(test)`, `sortWith(compare)` ...), and is a function of a holder and the outside
// inputs those functions read, which they are handed after the record: made by
// `const inView = filterWith(test)`, `inView(holder, shops, scope)` calls `test(record, shops,
// scope)`. What is kept is that shape's own, answered again only for the same holder and the
// same inputs: two shapes never share a value.
//
// A holder is a `Kind` of the snapshot (snapshot.js) or a list made here from one. Every record of
// a holder has a key: its record id in a kind, and it keeps that key in every list made from it; a
// list knows its keys (`keysOf`). A list made here from a patched holder is linked to the list it
// was made from, so what is kept with a list is carried over too. An array made elsewhere counts
// its records by their places. Lists and maps answered here are shared: never change them.
import { keptWith, link } from './kept.js';
import { Kind, lowerBound } from './snapshot.js';

const listKeys = new WeakMap(); // list -> keys, one for one

export function keysOf(list) {
  let keys = listKeys.get(list);
  if (!keys) {
    keys = list.map((_, i) => i);
    listKeys.set(list, keys);
  }
  return keys;
}

function keyed(list, keys) {
  listKeys.set(list, keys);
  return list;
}

// Calls `fn(record, key)` for every record of the holder, in its order.
export function each(holder, fn) {
  if (holder instanceof Kind) {
    holder.forEach(fn);
    return;
  }
  const keys = keysOf(holder);
  for (let i = 0; i < holder.length; i += 1) fn(holder[i], keys[i]);
}

// Past this many records going or coming at once, a list is made whole again rather than changed
// one record at a time.
export const FEW = 64;

// Where `record` (with `key`) stands in `rows` (with `keys`) ordered by `compare` and then by key:
// the first place whose record is not before it. Without `compare`, by key alone.
function placeOf(rows, keys, record, key, compare) {
  let lo = 0;
  let hi = rows.length;
  if (!compare) return lowerBound(keys, key);
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const c = compare(rows[mid], record);
    if (c < 0 || (c === 0 && keys[mid] < key)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A list after the records of `removed` went and those of `added` came, each at its place in the
// list's order; the list itself is not changed. Answers what went and came of the list as the
// change of the new list, linked to the old.
function changedList(rows, keys, removed, added, compare) {
  const outRows = rows.slice();
  const outKeys = keys.slice();
  const gone = [];
  for (const [key, record] of removed) {
    const at = placeOf(outRows, outKeys, record, key, compare);
    if (outKeys[at] !== key) continue;
    gone.push([key, outRows[at]]);
    outRows.splice(at, 1);
    outKeys.splice(at, 1);
  }
  for (const pair of added) {
    const at = placeOf(outRows, outKeys, pair[1], pair[0], compare);
    outRows.splice(at, 0, pair[1]);
    outKeys.splice(at, 0, pair[0]);
  }
  keyed(outRows, outKeys);
  link(outRows, rows, { removed: gone, added });
  return outRows;
}

// The records of a holder that `test(record, ...inputs)` lets through, in the holder's order,
// which `compare(a, b, ...inputs)` gives when the holder is a list in an order of its own (see
// `sortWith`). A change that lets nothing through and takes nothing away keeps the same list.
export function filterWith(test, compare = null) {
  const whole = (holder, ...inputs) => {
    const rows = [];
    const keys = [];
    each(holder, (r, key) => {
      if (r && test(r, ...inputs)) {
        rows.push(r);
        keys.push(key);
      }
    });
    return keyed(rows, keys);
  };
  const patch = (before, change, holder, ...inputs) => {
    if (change.removed.length + change.added.length > FEW) return undefined;
    const order = compare && ((a, b) => compare(a, b, ...inputs));
    const keys = keysOf(before);
    // What leaves is found in the list by its place; what comes is what the test lets through.
    const removed = change.removed.filter(([key, r]) => {
      if (!r) return false;
      const at = placeOf(before, keys, r, key, order);
      return keys[at] === key;
    });
    const added = change.added.filter(([, r]) => r && test(r, ...inputs));
    if (removed.length === 0 && added.length === 0) return before;
    return changedList(before, keys, removed, added, order);
  };
  return (holder, ...inputs) => keptWith(holder, whole, patch, ...inputs);
}

// The records of a holder ordered by `compare(a, b, ...inputs)` (records it calls equal keep the
// holder's order).
export function sortWith(compare) {
  const whole = (holder, ...inputs) => {
    const pairs = [];
    each(holder, (r, key) => {
      if (r) pairs.push([key, r]);
    });
    pairs.sort((a, b) => compare(a[1], b[1], ...inputs) || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    return keyed(pairs.map((p) => p[1]), pairs.map((p) => p[0]));
  };
  const patch = (before, change, holder, ...inputs) => {
    if (change.removed.length + change.added.length > FEW) return undefined;
    const removed = change.removed.filter(([, r]) => r);
    const added = change.added.filter(([, r]) => r);
    if (removed.length === 0 && added.length === 0) return before;
    return changedList(before, keysOf(before), removed, added, (a, b) => compare(a, b, ...inputs));
  };
  return (holder, ...inputs) => keptWith(holder, whole, patch, ...inputs);
}

// The sum of `amountOf(record, ...inputs)` over a holder's records (a number; integers stay
// exact).
export function totalWith(amountOf) {
  const whole = (holder, ...inputs) => {
    let sum = 0;
    each(holder, (r) => {
      if (r) sum += amountOf(r, ...inputs);
    });
    return sum;
  };
  // Carried over only in whole numbers, where taking away undoes adding exactly.
  const patch = (before, change, holder, ...inputs) => {
    let sum = before;
    for (const [pairs, sign] of [[change.removed, -1], [change.added, 1]]) {
      for (const [, r] of pairs) {
        if (!r) continue;
        const amount = amountOf(r, ...inputs);
        if (!Number.isSafeInteger(amount)) return undefined;
        sum += sign * amount;
      }
    }
    return Number.isSafeInteger(sum) ? sum : undefined;
  };
  return (holder, ...inputs) => keptWith(holder, whole, patch, ...inputs);
}

// A map from what `keyOf(record, ...inputs)` gives (undefined: the record is not counted) to the
// sum of `amountOf(record, ...inputs)` (1 unless given) over those records; a key is there while
// a record gives it.
const membersOf = new WeakMap(); // counts -> Map(key -> records giving it)
const ONE = () => 1;

export function countWith(keyOf, amountOf = ONE) {
  const add = (sums, members, r, sign, inputs) => {
    if (!r) return;
    const key = keyOf(r, ...inputs);
    if (key === undefined) return;
    const n = (members.get(key) || 0) + sign;
    if (n === 0) {
      members.delete(key);
      sums.delete(key);
      return;
    }
    members.set(key, n);
    sums.set(key, (sums.get(key) || 0) + sign * amountOf(r, ...inputs));
  };
  const whole = (holder, ...inputs) => {
    const sums = new Map();
    const members = new Map();
    each(holder, (r) => add(sums, members, r, 1, inputs));
    membersOf.set(sums, members);
    return sums;
  };
  // Carried over only in whole numbers, where taking away undoes adding exactly.
  const patch = (before, change, holder, ...inputs) => {
    const sums = new Map(before);
    const members = new Map(membersOf.get(before));
    for (const [, r] of change.removed) add(sums, members, r, -1, inputs);
    for (const [, r] of change.added) add(sums, members, r, 1, inputs);
    for (const sum of sums.values()) if (!Number.isSafeInteger(sum)) return undefined;
    membersOf.set(sums, members);
    return sums;
  };
  return (holder, ...inputs) => keptWith(holder, whole, patch, ...inputs);
}

// A holder's records grouped by two keys: a map from `outerOf(record, ...inputs)` to a map from
// each key `innerOf(record, ...inputs)` gives (one key, a list of keys, or undefined for none) to
// the group, the records in the holder's order. A patch copies only the groups it touches (and
// their outer entries). Read with `groupOf`.
export function groupWith(outerOf, innerOf) {
  const innerKeys = (r, inputs) => {
    const keys = innerOf(r, ...inputs);
    if (keys === undefined) return [];
    if (!Array.isArray(keys)) return [keys];
    return keys.length > 1 ? [...new Set(keys)] : keys;
  };
  const whole = (holder, ...inputs) => {
    const map = new Map();
    each(holder, (r, key) => {
      if (!r) return;
      const outer = outerOf(r, ...inputs);
      let inner = map.get(outer);
      for (const k of innerKeys(r, inputs)) {
        if (!inner) map.set(outer, (inner = new Map()));
        let group = inner.get(k);
        if (!group) inner.set(k, (group = keyed([], [])));
        group.push(r);
        listKeys.get(group).push(key);
      }
    });
    return map;
  };
  const patch = (before, change, holder, ...inputs) => {
    if (change.removed.length + change.added.length > FEW) return undefined;
    const map = new Map(before);
    const copiedInner = new Set();
    const copiedGroups = new Set();
    const groupFor = (outer, k) => {
      let inner = map.get(outer);
      if (!copiedInner.has(outer)) {
        inner = new Map(inner || []);
        map.set(outer, inner);
        copiedInner.add(outer);
      }
      let group = inner.get(k);
      if (!copiedGroups.has(group)) {
        const keys = group ? listKeys.get(group).slice() : [];
        group = keyed(group ? group.slice() : [], keys);
        inner.set(k, group);
        copiedGroups.add(group);
      }
      return { inner, group };
    };
    for (const [key, r] of change.removed) {
      if (!r) continue;
      const outer = outerOf(r, ...inputs);
      for (const k of innerKeys(r, inputs)) {
        if (!map.get(outer)?.has(k)) continue;
        const { inner, group } = groupFor(outer, k);
        const keys = listKeys.get(group);
        const at = lowerBound(keys, key);
        if (keys[at] !== key) continue;
        group.splice(at, 1);
        keys.splice(at, 1);
        if (group.length === 0) inner.delete(k);
      }
    }
    for (const [key, r] of change.added) {
      if (!r) continue;
      const outer = outerOf(r, ...inputs);
      for (const k of innerKeys(r, inputs)) {
        const { group } = groupFor(outer, k);
        const keys = listKeys.get(group);
        const at = lowerBound(keys, key);
        if (keys[at] === key) continue;
        group.splice(at, 0, r);
        keys.splice(at, 0, key);
      }
    }
    for (const outer of copiedInner) if (map.get(outer).size === 0) map.delete(outer);
    return map;
  };
  return (holder, ...inputs) => keptWith(holder, whole, patch, ...inputs);
}

const NONE = Object.freeze([]);

// The group of `groups` (made by `groupWith`) under the two keys, or an empty list.
export function groupOf(groups, outer, inner) {
  return groups.get(outer)?.get(inner) || NONE;
}
