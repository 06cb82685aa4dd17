// The workspace snapshot a window holds, and the core's two answers to `snapshot` that keep it:
// the whole answer (every record, with its revision and each kind's record ids), and, once the
// window holds a revision, the changes since then (new and changed records by id, removed ids,
// and the audit log, the unsettled sends and the backup status whole). Patching keeps the
// snapshot equal, key for key and in storage order, to the whole answer of the same revision;
// records the change does not name keep their objects, and kinds it does not touch their arrays,
// so what the pages computed for them stays good. Records are never changed in place.
//
// A revision is the core's text: opaque, except that the change number ends it, in decimal digits
// after its last ":", and what comes before is the generation the number counts in.

// Keys of either answer that are not part of the snapshot handed to the pages.
const REVISION = 'revision';
const ROWIDS = 'rowids';
// What a changes answer carries whole.
const WHOLE_KEYS = ['logs', 'unsettledSends', 'cloudBackup'];

// {generation, number} of a revision, or null when it has no change number at its end.
function parseRevision(revision) {
  if (typeof revision !== 'string') return null;
  const colon = revision.lastIndexOf(':');
  const digits = revision.slice(colon + 1);
  if (colon < 0 || !/^[0-9]+$/.test(digits)) return null;
  return { generation: revision.slice(0, colon), number: digits.replace(/^0+(?=.)/, '') };
}

// Decimal digit strings without leading zeros, compared as numbers of any size.
function compareNumbers(a, b) {
  if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  if (a === b) return 0;
  return a < b ? -1 : 1;
}

// -1, 0 or 1 for `a` older than, as old as or newer than `b`; null when they are of different
// generations or either cannot be read (then neither orders the other).
export function compareRevisions(a, b) {
  const x = parseRevision(a);
  const y = parseRevision(b);
  if (!x || !y || x.generation !== y.generation) return null;
  return compareNumbers(x.number, y.number);
}

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isRowid = (value) => Number.isSafeInteger(value);

function ascending(ids) {
  for (let i = 1; i < ids.length; i += 1) if (!(ids[i - 1] < ids[i])) return false;
  return true;
}

// The first index from `from` whose id is not below `id` (ids ascending).
function lowerBound(ids, id, from) {
  let lo = from;
  let hi = ids.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ids[mid] < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Up to this many changed ids in a kind, the kind's records are copied whole and the copy is
// changed (a copy is one block move, however long the kind); past it they are merged in one walk.
const FEW_CHANGES = 64;

// One kind's records and ids after the change: removed ids dropped, a changed id's record
// replaced in its place, a new id's record put at its ascending place. Everything else is taken
// as it was, object for object. (An id removed and written again is the new record.) The records
// come in a new array; `ids`, which only the holder keeps, may be the same array, changed.
export function patchKind(records, ids, upserts, removed) {
  if (upserts.length + removed.length <= FEW_CHANGES) {
    // New records above every held id (a new message, a new order) come in the copy itself, and
    // records in place are replaced in it: growing the copy afterwards would copy it again. An id
    // that is also removed goes in after the removals, as what is written after them.
    const gone = new Set(removed);
    const last = ids.length > 0 ? ids[ids.length - 1] : -Infinity;
    const appended = [];
    const inPlace = [];
    const later = [];
    for (const pair of upserts) {
      const id = pair[0];
      if (gone.has(id)) {
        later.push(pair);
      } else if (id > last) {
        appended.push(pair);
      } else {
        const at = lowerBound(ids, id, 0);
        if (ids[at] === id) inPlace.push([at, pair[1]]);
        else later.push(pair);
      }
    }
    const outRecords = appended.length > 0 ? records.concat(appended.map((pair) => pair[1])) : records.slice();
    for (const [at, body] of inPlace) outRecords[at] = body;
    for (const [id] of appended) ids.push(id);
    for (const id of removed) {
      const at = lowerBound(ids, id, 0);
      if (ids[at] === id) {
        outRecords.splice(at, 1);
        ids.splice(at, 1);
      }
    }
    for (const [id, body] of later) {
      const at = lowerBound(ids, id, 0);
      if (ids[at] === id) {
        outRecords[at] = body;
      } else {
        outRecords.splice(at, 0, body);
        ids.splice(at, 0, id);
      }
    }
    return { records: outRecords, ids };
  }
  const gone = removed.length > 0 ? new Set(removed) : null;
  const outRecords = [];
  const outIds = [];
  let i = 0;
  const copyUntil = (end) => {
    for (; i < end; i += 1) {
      if (gone !== null && gone.has(ids[i])) continue;
      outRecords.push(records[i]);
      outIds.push(ids[i]);
    }
  };
  for (const [id, body] of upserts) {
    copyUntil(lowerBound(ids, id, i));
    if (i < ids.length && ids[i] === id) i += 1;
    outRecords.push(body);
    outIds.push(id);
  }
  copyUntil(ids.length);
  return { records: outRecords, ids: outIds };
}

// The snapshot of a whole answer: every key but the revision and the ids, in the answer's order.
function withoutBookkeeping(answer) {
  const snapshot = {};
  for (const key of Object.keys(answer)) {
    if (key !== REVISION && key !== ROWIDS) snapshot[key] = answer[key];
  }
  return snapshot;
}

// Each kind's ids of a whole answer, when they match its records one for one; else null.
function readRowids(answer) {
  const rowids = answer[ROWIDS];
  if (!isObject(rowids)) return null;
  const out = new Map();
  for (const [kind, ids] of Object.entries(rowids)) {
    const records = answer[kind];
    if (!Array.isArray(ids) || !Array.isArray(records) || ids.length !== records.length) return null;
    if (!ids.every(isRowid) || !ascending(ids)) return null;
    // The holder's own copy: a patch changes it in place.
    out.set(kind, ids.slice());
  }
  return out;
}

// The changes of one answer by kind ({upserts, removed}), checked against the kinds held; null
// when anything in it is not as agreed.
function readChanges(answer, held) {
  const records = answer.records === undefined ? {} : answer.records;
  const removed = answer.removed === undefined ? {} : answer.removed;
  if (!isObject(records) || !isObject(removed)) return null;
  const changes = new Map();
  const entry = (kind) => {
    if (!changes.has(kind)) changes.set(kind, { upserts: [], removed: [] });
    return changes.get(kind);
  };
  for (const [kind, list] of Object.entries(records)) {
    if (!held.has(kind) || !Array.isArray(list)) return null;
    let last = -Infinity;
    for (const pair of list) {
      if (!Array.isArray(pair) || pair.length !== 2 || !isRowid(pair[0]) || pair[0] <= last) return null;
      if (!isObject(pair[1])) return null;
      last = pair[0];
    }
    entry(kind).upserts = list;
  }
  for (const [kind, list] of Object.entries(removed)) {
    if (!held.has(kind) || !Array.isArray(list) || !list.every(isRowid)) return null;
    entry(kind).removed = list;
  }
  return changes;
}

// What each patch changed in a kind, kept with the kind's new array: the array it was patched
// from (held weakly: nothing keeps an older snapshot alive for this), and the records that went
// (removed or replaced) and came (new or replacing), each as [ROWID, RECORD]. Only the newest
// patch of a kind is kept, so a page brings what it worked out from the array before up to date
// by them, or works it out whole.
const patchedFrom = new WeakMap();

// The held records a change removes or replaces, read before the patch changes the ids.
function goneRecords(records, ids, change) {
  const gone = [];
  const seen = new Set();
  const take = (id) => {
    if (seen.has(id)) return;
    seen.add(id);
    const at = lowerBound(ids, id, 0);
    if (ids[at] === id) gone.push([id, records[at]]);
  };
  for (const id of change.removed) take(id);
  for (const [id] of change.upserts) take(id);
  return gone;
}

// {before, gone, came} of an array a patch made, or null (a whole answer's array, or one whose
// earlier array is gone).
export function changesOf(array) {
  const change = patchedFrom.get(array);
  const before = change ? change.before.deref() : undefined;
  return before ? { before, gone: change.gone, came: change.came } : null;
}

// The window's snapshot as the core last answered it, and what asking again needs.
export class HeldSnapshot {
  constructor() {
    this.drop();
  }

  // Forget it all: the next question is for the whole workspace.
  drop() {
    this.revision = null;
    this.snapshot = null;
    this.rowids = null;
  }

  // The record ids of a kind's array, in its order, while that array is the one held (callers
  // never change it); else null.
  idsOf(array) {
    if (this.snapshot === null) return null;
    for (const [kind, ids] of this.rowids) if (this.snapshot[kind] === array) return ids;
    return null;
  }

  // The payload of the next `snapshot` request.
  question() {
    return this.revision === null ? {} : { since: this.revision };
  }

  // Takes the answer to the question `asked`, and answers the snapshot to hand to the pages, or
  // null when a changes answer cannot be applied (then nothing is held: ask again, whole). An
  // answer older than the one held is not applied: the snapshot held is the answer.
  take(answer, asked) {
    if (isObject(answer) && answer.changes === true) return this.takeChanges(answer, asked);
    if (!isObject(answer)) {
      this.drop();
      return answer;
    }
    if (this.snapshot !== null && compareRevisions(answer[REVISION], this.revision) === -1) return this.snapshot;
    const snapshot = withoutBookkeeping(answer);
    const rowids = readRowids(answer);
    if (rowids === null || parseRevision(answer[REVISION]) === null) {
      // An answer without its ids (or of an older core) is taken as it is; nothing can be
      // patched onto it.
      this.drop();
      return snapshot;
    }
    this.revision = answer[REVISION];
    this.snapshot = snapshot;
    this.rowids = rowids;
    return snapshot;
  }

  takeChanges(answer, asked) {
    const since = asked && asked.since;
    // The changes count from `since`: they complete what is held only when it is no older.
    const base = this.snapshot === null ? null : compareRevisions(since, this.revision);
    const order = base === null ? null : compareRevisions(answer[REVISION], this.revision);
    if (base === null || base === 1 || order === null) {
      this.drop();
      return null;
    }
    if (order === -1) return this.snapshot;
    const changes = readChanges(answer, this.rowids);
    if (changes === null || WHOLE_KEYS.some((key) => key in this.snapshot && !(key in answer))) {
      this.drop();
      return null;
    }
    const rowids = new Map(this.rowids);
    const replaced = new Map();
    for (const [kind, change] of changes) {
      const before = this.snapshot[kind];
      const gone = goneRecords(before, rowids.get(kind), change);
      const patched = patchKind(before, rowids.get(kind), change.upserts, change.removed);
      replaced.set(kind, patched.records);
      rowids.set(kind, patched.ids);
      patchedFrom.delete(before);
      patchedFrom.set(patched.records, { before: new WeakRef(before), gone, came: change.upserts });
    }
    const snapshot = {};
    for (const key of Object.keys(this.snapshot)) {
      if (replaced.has(key)) snapshot[key] = replaced.get(key);
      else if (WHOLE_KEYS.includes(key)) snapshot[key] = answer[key];
      else snapshot[key] = this.snapshot[key];
    }
    this.revision = answer[REVISION];
    this.snapshot = snapshot;
    this.rowids = rowids;
    return snapshot;
  }
}

// What is worked out from an array of records (or a list made of them), kept with the array: a
// reload keeps the array of every kind its change did not touch, so only what changed is worked
// out again. `name` says what `compute` makes of the array; what it answers is shared and never
// changed by whoever asks.
const worked = new WeakMap(); // array -> Map(name -> value)

export function keptWith(array, name, compute) {
  let byName = worked.get(array);
  if (!byName) {
    byName = new Map();
    worked.set(array, byName);
  }
  if (!byName.has(name)) byName.set(name, compute(array));
  return byName.get(name);
}
