// What is worked out from a holder (a `Kind` of the snapshot, an array of records, or a list made
// of them), kept with it: a reload keeps the kind it did not change, and so what was worked out
// from it. What a holder was made from by a patch (`link`) lets what was kept with the one before
// be carried over the records that went and came instead of worked out again.
//
// What is kept is found by the function that computes it and compared by the arguments that
// function takes besides the holder: the same function handed the same arguments answers what it
// answered, another function or other arguments never do. A computation reads nothing but its
// holder and its arguments, so an input cannot be left out of what is compared. Records and what
// is worked out from them are never changed in place: a patch makes new values and hands out the
// old ones as they were.

const worked = new WeakMap(); // holder -> Map(compute -> {args, value})
// holder -> {base, change}: the holder it was made from by a patch, one step back only.
const lineage = new WeakMap();

function sameArgs(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (!Object.is(a[i], b[i])) return false;
  return true;
}

// `compute(holder, ...args)` kept with `holder` (an object). With `patch`, a holder linked to
// another whose value for the same function and arguments is known takes
// `patch(value, change, holder, ...args)` instead: the value carried over what changed, a new
// value (the old one is never changed), or undefined to work it out whole. What it answers is
// shared: whoever asks never changes it.
export function keptWith(holder, compute, patch, ...args) {
  let byCompute = worked.get(holder);
  if (!byCompute) {
    byCompute = new Map();
    worked.set(holder, byCompute);
  }
  const kept = byCompute.get(compute);
  if (kept && sameArgs(kept.args, args)) return kept.value;
  let value;
  const line = patch ? lineage.get(holder) : undefined;
  const before = line ? worked.get(line.base)?.get(compute) : undefined;
  if (before && sameArgs(before.args, args)) value = patch(before.value, line.change, holder, ...args);
  if (value === undefined) value = compute(holder, ...args);
  byCompute.set(compute, { args, value });
  return value;
}

// Says that `holder` is `base` after `change` ({removed, added}: [[key, record], ...] in the
// holder's order, a changed record in both), so what was kept with `base` can be carried over.
// Only one step is remembered: `base` forgets where it came from.
export function link(holder, base, change) {
  lineage.delete(base);
  lineage.set(holder, { base, change });
}
