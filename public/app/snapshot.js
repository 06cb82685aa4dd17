// The workspace snapshot a window holds, and the core's two answers to `snapshot` that keep it:
// the whole answer (every record, with its revision and each kind's record ids), and, once the
// window holds a revision, the changes since then (new and changed records by id, removed ids,
// the audit log, the unsettled sends and the backup status whole, and the count of records of
// every kind after them). Patching keeps the snapshot equal, key for key and in storage order, to
// the whole answer of the same revision; records the change does not name keep their objects,
// and kinds it does not touch their arrays, so what the pages computed for them stays good.
// Records are never changed in place.
//
// Each kind is held in chunks of a few hundred records (`Kind`): a change copies only the chunks
// it touches and the short list of chunks, however long the kind. The pages read a kind as one
// array, put together on first use and kept with the kind; what they work out from it can instead
// be kept with the kind itself (`kindOf`, kept.js) and carried over a patch by what changed.
//
// A revision is the core's text: opaque, except that the change number ends it, in decimal digits
// after its last ":", and what comes before is the generation the number counts in.
import { link } from './kept.js';

// Keys of either answer that are not part of the snapshot handed to the pages.
const REVISION = 'revision';
const ROWIDS = 'rowids';
const COUNT = 'count';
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
export function lowerBound(ids, id, from = 0) {
  let lo = from;
  let hi = ids.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (ids[mid] < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---- a kind's records, in chunks ----------------------------------------------------------------

// Records of a chunk as a kind is cut; a chunk that grows to twice as many is cut again.
export const CHUNK = 256;

function cut(records, ids, size) {
  const chunks = [];
  for (let at = 0; at < records.length; at += size) {
    chunks.push({ ids: ids.slice(at, at + size), records: records.slice(at, at + size) });
  }
  return chunks;
}

// One chunk after the change: its removed ids dropped, a changed id's record replaced in its
// place, a new id's record put at its ascending place (an id removed and written again is the new
// record). What goes and comes is added to `change`, in ascending ids.
function patchChunk(chunk, upserts, removed, change) {
  const gone = removed.length > 0 ? new Set(removed) : null;
  const { ids, records } = chunk;
  const outIds = [];
  const outRecords = [];
  let i = 0;
  const copyUntil = (end) => {
    for (; i < end; i += 1) {
      if (gone !== null && gone.has(ids[i])) {
        change.removed.push([ids[i], records[i]]);
        continue;
      }
      outIds.push(ids[i]);
      outRecords.push(records[i]);
    }
  };
  for (const pair of upserts) {
    copyUntil(lowerBound(ids, pair[0], i));
    if (i < ids.length && ids[i] === pair[0]) {
      change.removed.push([ids[i], records[i]]);
      i += 1;
    }
    outIds.push(pair[0]);
    outRecords.push(pair[1]);
    change.added.push(pair);
  }
  copyUntil(ids.length);
  return { ids: outIds, records: outRecords };
}

// One kind's records in storage order with their ids, in chunks (none empty, ids ascending
// throughout). Never changed once made: a patch makes another that shares the chunks it did not
// touch.
export class Kind {
  constructor(chunks, size = CHUNK, flat = null) {
    this.chunks = chunks;
    this.size = size;
    let length = 0;
    for (const chunk of chunks) length += chunk.records.length;
    this.length = length;
    this.flat = flat;
  }

  // A kind of `records` with their `ids` (ascending), cut in chunks of `size`; `records` is the
  // array the kind is read as.
  static of(records, ids, size = CHUNK) {
    return new Kind(cut(records, ids, size), size, records);
  }

  // The records as one array, put together on first use (callers never change it).
  array() {
    if (this.flat === null) {
      if (this.chunks.length === 1) this.flat = this.chunks[0].records;
      else this.flat = [].concat(...this.chunks.map((chunk) => chunk.records));
    }
    return this.flat;
  }

  ids() {
    return [].concat(...this.chunks.map((chunk) => chunk.ids));
  }

  // Calls `fn(record, id)` for every record, in storage order.
  forEach(fn) {
    for (const { ids, records } of this.chunks) {
      for (let i = 0; i < records.length; i += 1) fn(records[i], ids[i]);
    }
  }

  // The kind after `upserts` ([[id, record], ...], ascending ids) and the removal of `removed`
  // (ids), and what went and came: {kind, change}, change {removed, added} as [[id, record], ...]
  // in ascending ids (a changed record is in both). Nothing changed: this kind and no change.
  patched(upserts, removed) {
    const change = { removed: [], added: [] };
    const { chunks } = this;
    if (chunks.length === 0) {
      if (upserts.length === 0) return { kind: this, change: null };
      change.added = upserts;
      return {
        kind: Kind.of(upserts.map((pair) => pair[1]), upserts.map((pair) => pair[0]), this.size),
        change,
      };
    }
    // Each id goes to the last chunk whose first id is not above it (ids below every chunk to the
    // first one), as the chunks stand before the change.
    const target = (id) => {
      let lo = 0;
      let hi = chunks.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (chunks[mid].ids[0] <= id) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    };
    const work = new Map();
    const entry = (at) => {
      let w = work.get(at);
      if (!w) work.set(at, (w = { upserts: [], removed: [] }));
      return w;
    };
    for (const id of removed) entry(target(id)).removed.push(id);
    for (const pair of upserts) entry(target(pair[0])).upserts.push(pair);
    const touched = [...work.keys()].sort((a, b) => a - b);
    const next = chunks.slice();
    for (const at of touched) {
      const w = work.get(at);
      next[at] = patchChunk(chunks[at], w.upserts, w.removed, change);
    }
    if (change.removed.length === 0 && change.added.length === 0) return { kind: this, change: null };
    const limit = 2 * this.size;
    let out = [];
    let length = 0;
    for (const chunk of next) {
      length += chunk.records.length;
      if (chunk.records.length > limit) out.push(...cut(chunk.records, chunk.ids, this.size));
      else if (chunk.records.length > 0) out.push(chunk);
    }
    // Removals leave small chunks behind; once there are many more chunks than the records need,
    // the kind is cut again.
    if (out.length > 4 + 2 * Math.ceil(length / this.size)) {
      const kind = new Kind(out, this.size);
      out = cut(kind.array(), kind.ids(), this.size);
    }
    return { kind: new Kind(out, this.size), change };
  }
}

const EMPTY_KIND = new Kind([]);

// ---- the snapshot handed to the pages -----------------------------------------------------------

// snapshot -> Map(kind -> Kind): the kinds of the snapshots this module made, and those read from
// a snapshot made elsewhere (the empty snapshot, an answer taken as it is, whose records are keyed
// by their places). A snapshot is never changed once made, so each of its kinds is read once.
const heldKinds = new WeakMap();
// array -> Kind, for the same array in snapshots made elsewhere.
const wrapped = new WeakMap();

// A kind of a snapshot as a `Kind`.
export function kindOf(snapshot, kind) {
  if (snapshot === null || typeof snapshot !== 'object') return EMPTY_KIND;
  let held = heldKinds.get(snapshot);
  if (held && held.has(kind)) return held.get(kind);
  if (!held) heldKinds.set(snapshot, (held = new Map()));
  const records = snapshot[kind];
  let found = EMPTY_KIND;
  if (Array.isArray(records)) {
    found = wrapped.get(records);
    if (!found) {
      found = Kind.of(records, records.map((_, i) => i));
      wrapped.set(records, found);
    }
  }
  held.set(kind, found);
  return found;
}

// The snapshot of `keys` in their order: each kind of `kinds` read as its array, every other key
// from `values`.
function snapshotOf(keys, kinds, values) {
  const snapshot = {};
  for (const key of keys) {
    const kind = kinds.get(key);
    if (kind) Object.defineProperty(snapshot, key, { get: () => kind.array(), enumerable: true, configurable: true });
    else snapshot[key] = values[key];
  }
  // Its own map: what is read from it later as a kind (the audit log, say) stays its own.
  heldKinds.set(snapshot, new Map(kinds));
  return snapshot;
}

// Each kind of a whole answer, when its ids match its records one for one; else null.
function readKinds(answer, size) {
  const rowids = answer[ROWIDS];
  if (!isObject(rowids)) return null;
  const out = new Map();
  for (const [kind, ids] of Object.entries(rowids)) {
    const records = answer[kind];
    if (!Array.isArray(ids) || !Array.isArray(records) || ids.length !== records.length) return null;
    if (!ids.every(isRowid) || !ascending(ids)) return null;
    out.set(kind, Kind.of(records, ids, size));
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

// Whether the kinds after a patch hold as many records, all kinds together, as the answer's count
// says: a change the core's numbers missed (another program's write) shows as a count that
// disagrees. An answer without a count is not checked.
function countAgrees(answer, kinds) {
  const count = answer[COUNT];
  if (count === undefined) return true;
  if (!Number.isSafeInteger(count)) return false;
  let held = 0;
  for (const kind of kinds.values()) held += kind.length;
  return held === count;
}

// The window's snapshot as the core last answered it, and what asking again needs. `chunk`: the
// records of a chunk as a kind is cut.
export class HeldSnapshot {
  constructor({ chunk = CHUNK } = {}) {
    this.chunk = chunk;
    this.drop();
  }

  // Forget it all: the next question is for the whole workspace.
  drop() {
    this.revision = null;
    this.snapshot = null;
    this.kinds = null;
  }

  // Each kind's record ids, in storage order.
  get rowids() {
    return this.kinds === null ? null : new Map([...this.kinds].map(([kind, held]) => [kind, held.ids()]));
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
    const keys = Object.keys(answer).filter((key) => key !== REVISION && key !== ROWIDS && key !== COUNT);
    const kinds = readKinds(answer, this.chunk);
    if (kinds === null || parseRevision(answer[REVISION]) === null) {
      // An answer without its ids (or of an older core) is taken as it is; nothing can be
      // patched onto it.
      this.drop();
      return Object.fromEntries(keys.map((key) => [key, answer[key]]));
    }
    this.revision = answer[REVISION];
    this.snapshot = snapshotOf(keys, kinds, answer);
    this.kinds = kinds;
    return this.snapshot;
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
    const changes = readChanges(answer, this.kinds);
    if (changes === null || WHOLE_KEYS.some((key) => key in this.snapshot && !(key in answer))) {
      this.drop();
      return null;
    }
    const kinds = new Map(this.kinds);
    for (const [name, change] of changes) {
      const before = kinds.get(name);
      const after = before.patched(change.upserts, change.removed);
      if (after.kind === before) continue;
      link(after.kind, before, after.change);
      kinds.set(name, after.kind);
    }
    if (!countAgrees(answer, kinds)) {
      this.drop();
      return null;
    }
    // The other keys of the snapshot are kept as they were (read from their place, not through
    // a kind's getter).
    const values = {};
    for (const key of Object.keys(this.snapshot)) {
      if (WHOLE_KEYS.includes(key)) values[key] = answer[key];
      else if (!kinds.has(key)) values[key] = this.snapshot[key];
    }
    this.revision = answer[REVISION];
    this.snapshot = snapshotOf(Object.keys(this.snapshot), kinds, values);
    this.kinds = kinds;
    return this.snapshot;
  }
}
