// An .xls workbook read by the sheet reader itself before the parser sees any of it: the compound
// file that holds it (its sector chains followed within the file, each sector once and no
// further than a stream's size), the workbook stream found in it, and that stream's BIFF records
// walked once from start to end. The sheet names come from the workbook's own records; of the
// chosen sheet only the cells within the import's limits are kept, and the first cell past them
// ends the read. The parser then gets a small workbook stream written from what was read: one
// sheet with the cells the reader asks for, and of the workbook's own records only those that
// give those cells their values and formats (the number formats, cell formats and shared strings
// they use, the date system), each written as the parser reads it. So the parser's work is
// bounded by the cells an import can hold, and the reader's by the bytes of the file.
//
// Where the parser reads a record in a way of its own (how it joins continue records, reads
// characters across them, decides a sheet's range, or which formula cells it marks as
// formulas), the reader follows it, so that an honest workbook reads as the parser alone read it.

import { Columns, GrowingBytes, Renumbering } from './workbook-buffers.js';
import { CellMarks, MergedAreas, PartError } from './workbook-limits.js';

const broken = () => new PartError();

const u16 = (b, at) => b[at] | (b[at + 1] << 8);
const u32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) + b[at + 3] * 0x1000000;

// ---- the compound file ---------------------------------------------------------------------

const SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const END_OF_CHAIN = 0xfffffffe;
const NO_ENTRY = 0xffffffff;
// Sector numbers above this one are markers, not sectors.
const LAST_SECTOR = 0xfffffff9;
const MINI_SECTOR = 64;
const MINI_CUTOFF = 4096;

// The workbook stream of a compound file, found as the parser finds it: the stream "Workbook",
// or else "Book", among the root storage's entries (in any letter case). Throws a PartError for
// a container that does not hold together: a header out of form, a chain that leaves the file,
// runs into itself or ends before its stream does, a directory whose entries link in a loop.
export function workbookStream(bytes) {
  if (bytes.length < 512 || SIGNATURE.some((byte, i) => bytes[i] !== byte)) throw broken();
  const major = u16(bytes, 26);
  const shift = u16(bytes, 30);
  if (!(major === 3 && shift === 9) && !(major === 4 && shift === 12)) throw broken();
  if (u16(bytes, 32) !== 6 || u32(bytes, 56) !== MINI_CUTOFF) throw broken();
  for (let i = 34; i < 40; i += 1) if (bytes[i]) throw broken();
  const size = 2 ** shift;
  const sectors = Math.ceil(bytes.length / size) - 1; // after the header; the last may be short
  const perSector = size / 4;
  // Where sector s starts, when `n` of its bytes lie in the file.
  const sectorAt = (s, n = size) => {
    const at = (s + 1) * size;
    if (!(s < sectors) || at + n > bytes.length) throw broken();
    return at;
  };

  // The sectors of the allocation table: the header names the first 109, a chain of sectors of
  // their own the rest.
  const table = [];
  const listed = (at, count) => {
    for (let i = 0; i < count; i += 1) {
      const s = u32(bytes, at + 4 * i);
      if (s > LAST_SECTOR) return false;
      table.push(s);
    }
    return true;
  };
  if (listed(76, 109)) {
    const seen = new Uint8Array(sectors);
    for (let left = u32(bytes, 72), s = u32(bytes, 68); left > 0; left -= 1) {
      const at = sectorAt(s);
      if (seen[s]) throw broken();
      seen[s] = 1;
      if (!listed(at, perSector - 1)) break;
      s = u32(bytes, at + size - 4);
    }
  }
  // Where the table holds the sector after s.
  const next = (s) => sectorAt(table[Math.floor(s / perSector)]) + (s % perSector) * 4;
  // The sectors of the chain from `start`: the first `count`, or with `count` -1 all up to its end.
  const chain = (start, count) => {
    const list = [];
    const seen = new Uint8Array(sectors);
    for (let s = start; list.length !== count;) {
      if (count < 0 && s === END_OF_CHAIN) break;
      if (s >= sectors || seen[s]) throw broken();
      seen[s] = 1;
      list.push(s);
      if (list.length !== count) s = u32(bytes, next(s));
    }
    return list;
  };
  // The first `length` bytes of the chain's sectors: the file's own bytes when they follow each
  // other there, as a writer mostly leaves them.
  const content = (list, length) => {
    const out = list.every((s, i) => s === list[0] + i) ? null : new Uint8Array(length);
    list.forEach((s, i) => {
      const n = Math.min(size, length - i * size);
      const at = sectorAt(s, n);
      if (out) out.set(bytes.subarray(at, at + n), i * size);
    });
    return out ?? bytes.subarray((list[0] + 1) * size, (list[0] + 1) * size + length);
  };

  const directory = chain(u32(bytes, 48), -1);
  const perDirectory = size / 128;
  const entries = directory.length * perDirectory;
  const entry = (i) => sectorAt(directory[Math.floor(i / perDirectory)]) + (i % perDirectory) * 128;
  if (!entries || bytes[entry(0) + 66] !== 5) throw broken();
  // The root storage's entries, a tree linked by left and right siblings: each visited once.
  const byName = new Map();
  const seen = new Uint8Array(entries);
  for (const stack = [u32(bytes, entry(0) + 76)]; stack.length;) {
    const i = stack.pop();
    if (i === NO_ENTRY) continue;
    if (i >= entries || seen[i]) throw broken();
    seen[i] = 1;
    const at = entry(i);
    stack.push(u32(bytes, at + 68), u32(bytes, at + 72));
    let name = '';
    for (let k = 0; k + 1 < Math.min(u16(bytes, at + 64), 64); k += 2) name += String.fromCharCode(u16(bytes, at + k));
    name = name.replace(/\0/gu, '').toUpperCase();
    if (!(byName.get(name) < i)) byName.set(name, i);
  }
  const index = byName.get('WORKBOOK') ?? byName.get('BOOK');
  if (index === undefined) throw broken();
  const at = entry(index);
  const length = u32(bytes, at + 120);
  if (bytes[at + 66] !== 2 || length > bytes.length) throw broken();
  if (length >= MINI_CUTOFF) return content(chain(u32(bytes, at + 116), Math.ceil(length / size)), length);

  // A small stream lies in the mini stream (the root's own chain), in sectors of 64 bytes
  // chained by the mini allocation table.
  const root = entry(0);
  const miniLength = u32(bytes, root + 120);
  if (miniLength > bytes.length) throw broken();
  const mini = chain(u32(bytes, root + 116), Math.ceil(miniLength / size));
  const miniTable = chain(u32(bytes, 60), -1);
  const out = new Uint8Array(length);
  const seenMini = new Uint8Array(Math.ceil(miniLength / MINI_SECTOR));
  for (let i = 0, m = u32(bytes, at + 116); i * MINI_SECTOR < length; i += 1) {
    const n = Math.min(MINI_SECTOR, length - i * MINI_SECTOR);
    if (m * MINI_SECTOR + n > miniLength || seenMini[m]) throw broken();
    seenMini[m] = 1;
    const offset = m * MINI_SECTOR;
    const within = offset & (size - 1);
    const from = sectorAt(mini[offset >> shift], within + n) + within;
    out.set(bytes.subarray(from, from + n), i * MINI_SECTOR);
    if ((i + 1) * MINI_SECTOR < length) {
      const t = miniTable[Math.floor(m / perSector)];
      if (t === undefined) throw broken();
      m = u32(bytes, sectorAt(t) + (m % perSector) * 4);
    }
  }
  return out;
}

// ---- records -------------------------------------------------------------------------------

const BOF = 0x0809;
const EOF = 0x000a;
const FILEPASS = 0x002f;
const CODEPAGE = 0x0042;
const DATEMODE = 0x0022;
const FORMAT = 0x041e;
const XF = 0x00e0;
const BOUNDSHEET = 0x0085;
const SST = 0x00fc;
const CONTINUE = 0x003c;
const DIMENSIONS = 0x0200;
const NUMBER = 0x0203;
const RK = 0x027e;
const MULRK = 0x00bd;
const LABELSST = 0x00fd;
const LABEL = 0x0204;
const RSTRING = 0x00d6;
const BLANK = 0x0201;
const MULBLANK = 0x00be;
const BOOLERR = 0x0205;
const FORMULA = 0x0006;
const STRING = 0x0207;
const SHRFMLA = 0x04bc;
const ARRAY = 0x0221;
const MERGEDCELLS = 0x00e5;
const NOTE = 0x001c;
// The records the parser joins to the one before them, each with the bytes it skips at its start.
const CONTINUES = new Map([[CONTINUE, 0], [0x043c, 0], [0x0812, 4], [0x0875, 12], [0x087f, 12]]);
const BIFF5 = 0x0500;
const BIFF8 = 0x0600;

// A record's data joined with the continue records after it, as the parser joins them: {data,
// boundaries (where each record's part starts in data)}.
function joined(stream, at) {
  const end = at + 4 + u16(stream, at + 2);
  const parts = [[at + 4, end]];
  for (let next = end; next + 4 <= stream.length && CONTINUES.has(u16(stream, next));) {
    const to = next + 4 + u16(stream, next + 2);
    if (to > stream.length) throw broken();
    parts.push([Math.min(next + 4 + CONTINUES.get(u16(stream, next)), to), to]);
    next = to;
  }
  if (parts.length === 1) return { data: stream.subarray(at + 4, end), boundaries: [0] };
  const data = new Uint8Array(parts.reduce((n, [from, to]) => n + to - from, 0));
  const boundaries = [];
  let length = 0;
  for (const [from, to] of parts) {
    boundaries.push(length);
    data.set(stream.subarray(from, to), length);
    length += to - from;
  }
  return { data, boundaries };
}

// Whether every character of a text fits in one byte.
const narrowText = (text) => !/[^\0-\xff]/u.test(text);

// The text of UTF-16 code units: a short one a character at a time, which costs less than a call
// over a view of them (a workbook may name hundreds of thousands of sheets of a letter or two).
const textOf = (units) => {
  let text = '';
  if (units.length <= 16) {
    for (let i = 0; i < units.length; i += 1) text += String.fromCharCode(units[i]);
    return text;
  }
  for (let i = 0; i < units.length; i += 8192) text += String.fromCharCode.apply(null, units.subarray(i, i + 8192));
  return text;
};

// `count` characters from `at` in joined data, one byte each (`wide` false) or two, read as the
// parser reads them: where a joined record starts at a character, the byte there tells how the
// rest are stored (0: one byte each). A count that runs past the record and its continue records
// is a fault: the parser would make up the missing characters as NULs, so that a few bytes
// could claim 65,535 characters a cell. Answers {text (when `keep`), end}.
function readChars({ data, boundaries }, at, count, wide, keep = true) {
  if (at + count > data.length) throw broken();
  const units = keep ? new Uint16Array(count) : null;
  let lo = 0;
  for (let hi = boundaries.length; lo < hi;) {
    const mid = (lo + hi) >> 1;
    if (boundaries[mid] < at) lo = mid + 1;
    else hi = mid;
  }
  let b = lo;
  let width = wide ? 2 : 1;
  for (let n = 0; n < count;) {
    if (boundaries[b] < at) {
      b += 1;
      continue;
    }
    if (boundaries[b] === at) {
      width = data[at] ? 2 : 1;
      at += 1;
      b += 1;
      continue;
    }
    if (at + width > data.length) throw broken();
    if (keep) units[n] = width === 2 ? u16(data, at) : data[at];
    at += width;
    n += 1;
  }
  return { text: keep ? textOf(units) : '', end: at };
}

// The string of a string cell or a formula's string result (cch, then for BIFF8 a flags byte)
// at `at` in joined data; `counted` false for a rich string cell's characters after its count.
function cellString(joinedData, at, version, counted = true) {
  const count = u16(joinedData.data, at);
  if (counted && count === 0) return '';
  if (version === BIFF5) return readChars(joinedData, at + 2, count, false).text;
  return readChars(joinedData, at + 3, count, joinedData.data[at + 2] !== 0).text;
}

// A sheet's name in its BOUNDSHEET record; an empty one reads as the parser names it. A record
// that no continue record follows, as every writer leaves it, is read where it lies: a workbook
// may hold hundreds of thousands of sheet records, and joining each first would cost more than
// all the rest of its reading.
function sheetName(stream, at, version) {
  const end = at + 4 + u16(stream, at + 2);
  if (!(end + 4 <= stream.length && CONTINUES.has(u16(stream, end)))) {
    const count = stream[at + 10];
    if (!count) return 'Sheet1';
    const wide = version === BIFF8 && stream[at + 11] !== 0;
    const from = at + (version === BIFF8 ? 12 : 11);
    if (from + count * (wide ? 2 : 1) > end) throw broken();
    let text = '';
    for (let k = 0; k < count; k += 1) text += String.fromCharCode(wide ? u16(stream, from + 2 * k) : stream[from + k]);
    return text;
  }
  const record = joined(stream, at);
  const count = record.data[6];
  if (!count) return 'Sheet1';
  if (version === BIFF5) return readChars(record, 7, count, false).text || 'Sheet1';
  return readChars(record, 8, count, record.data[7] !== 0).text || 'Sheet1';
}

// Walks the records of a workbook stream from `at`: `visit(type, at, size, depth)` for each but
// the continue records, with the depth of the substreams it is in (a BOF opens one, an EOF closes
// it), until `visit` answers false. The walk ends where the parser's does: at the end of the
// stream, at a record other than a BOF between substreams, or at a zero record type after an EOF.
// Every BOF must be one of the stream's own version, and an encrypted stream is not read.
function walk(stream, at, version, visit) {
  let depth = 0;
  let lastType = -1;
  while (at < stream.length - 1) {
    const type = u16(stream, at);
    if (type === 0 && lastType === EOF) break;
    if (depth === 0 && type !== BOF) break;
    if (at + 4 > stream.length) throw broken();
    const size = u16(stream, at + 2);
    if (at + 4 + size > stream.length || type === FILEPASS) throw broken();
    if (type === BOF) {
      if (size < 4 || u16(stream, at + 4) !== version) throw broken();
      depth += 1;
    }
    if (!CONTINUES.has(type)) {
      lastType = type;
      if (visit(type, at, size, depth) === false) return;
    }
    if (type === EOF) depth -= 1;
    at += 4 + size;
  }
}

// The workbook's own records (its first substream): its version, where its BOF, date system and
// code page are, its number formats by id, its cell formats in order, its shared strings, and its
// sheet records in the order written, each the stream position of its sheet's BOF and its name
// (`sheets`). The parser lists the names from the first run of sheet records alone and stops
// there; `listed` is how many of them that run holds, so that one walk answers both the list and
// the sheet. `namesOnly` stops where the list ends.
function readGlobals(stream, namesOnly) {
  if (stream.length < 8 || u16(stream, 0) !== BOF) throw broken();
  const version = u16(stream, 4);
  if (version !== BIFF5 && version !== BIFF8) throw broken();
  const sheets = { at: [], name: [] };
  const globals = {
    version, codepage: -1, datemode: -1, formats: new Map(), xfs: [], sst: -1, sheets, listed: -1, end: -1,
  };
  walk(stream, 0, version, (type, at, size, depth) => {
    if (depth === 1 && type === EOF) {
      globals.end = at + 4 + size;
      return false;
    }
    if (globals.listed < 0 && sheets.at.length && type !== BOUNDSHEET) {
      globals.listed = sheets.at.length;
      if (namesOnly) return false;
    }
    if (depth !== 1) return true;
    if (type === BOUNDSHEET) {
      if (size < 7) throw broken();
      sheets.at.push(u32(stream, at + 4));
      sheets.name.push(sheetName(stream, at, version));
    } else if (type === CODEPAGE) globals.codepage = at;
    else if (type === DATEMODE) globals.datemode = at;
    else if (type === FORMAT && size >= 2) globals.formats.set(u16(stream, at + 4), at);
    // A cell names its format by a 16-bit number.
    else if (type === XF && globals.xfs.length < 0x10000) globals.xfs.push(at);
    else if (type === SST) globals.sst = at;
    return true;
  });
  if (globals.listed < 0) globals.listed = sheets.at.length;
  return globals;
}

// The name each sheet position has after the first `count` sheet records, the last record that
// points there naming it; null when more than `most` positions are named.
function namesByPosition({ sheets }, count, most = Infinity) {
  const names = new Map();
  for (let i = 0; i < count; i += 1) {
    names.set(sheets.at[i], sheets.name[i]);
    if (names.size > most) return null;
  }
  return names;
}

// The listed sheet names in the parser's order (by the position of their substreams).
function namesInOrder(names) {
  return Array.from(Float64Array.from(names.keys()).sort(), (at) => names.get(at));
}

// ---- the chosen sheet ----------------------------------------------------------------------

// Cell kinds as the reader keeps them.
const K_NUMBER = 1;
const K_RK = 2; // an RK record, or one cell of a MULRK record (`at` is then its six bytes)
const K_MULRK = 3;
const K_BOOLERR = 4;
const K_LABELSST = 5;
const K_LABEL = 6;
const K_RSTRING = 7;
const K_FORMULA = 8;
// What a formula's tokens are to the parser: none, a reference to the formula that the cell
// shares with others (to its first cell), or anything else.
const EMPTY_FORMULA = 0;
const SHARED_FORMULA = 1;
const OWN_FORMULA = 2;

const addressKey = (r, c) => (r * 0x10000 + c) | 0;

// One substream's cells within the limits, read record by record in stream order. `marks` are
// the grids every substream of one read marks its cells in, cleared as each starts ({occupied,
// covered}: the cells the parser adds, the cells merged areas cover).
class SheetCells {
  constructor(stream, version, bof, maxRow, maxColumn, marks) {
    this.stream = stream;
    this.version = version;
    this.bof = bof;
    this.maxRow = maxRow;
    this.maxColumn = maxColumn;
    this.most = (maxRow + 1) * (maxColumn + 1);
    this.cells = new Columns(['row', 'column', 'xf', 'kind', 'at', 'index', 'formula', 'target', 'helper', 'string'],
      Math.min(this.most, 1024));
    this.merges = new MergedAreas(maxRow, maxColumn, marks.covered);
    // Merged areas that start past the last column: only whether one starts in the header row
    // matters, so one a row is kept.
    this.farMerges = new Map();
    // The sheet's range as the parser keeps it while reading ({s, e}, e past the last cell), and
    // the last row and column of any cell (which widen it once read).
    this.range = null;
    this.lastRow = 0;
    this.lastColumn = 0;
    this.occupied = marks.occupied;
    this.occupied.clear();
    this.lastFormula = -1;
  }

  // A cell at (r, c) past the limits ends the read: the rows text when the sheet's range already
  // reaches past the last row (as a stated dimension does), the parser's range saying so first.
  within(r, c) {
    if (r > this.maxRow) throw new PartError('rows');
    if (c > this.maxColumn) throw new PartError(this.range && this.range.e.r - 1 > this.maxRow ? 'rows' : 'columns');
  }

  // A cell the parser adds to the sheet, widening its range.
  place(r, c) {
    this.range ??= { s: { r: 0, c: 0 }, e: { r: 0, c: 0 } };
    const { s, e } = this.range;
    s.r = Math.min(s.r, r);
    s.c = Math.min(s.c, c);
    e.r = Math.max(e.r, r + 1);
    e.c = Math.max(e.c, c + 1);
    this.lastRow = Math.max(this.lastRow, r);
    this.lastColumn = Math.max(this.lastColumn, c);
    this.occupied.set(r * (this.maxColumn + 1) + c);
  }

  add(r, c, xf, kind, at, placed = true) {
    this.within(r, c);
    const { cells } = this;
    if (cells.count === this.most) throw broken();
    const i = cells.add();
    cells.row[i] = r;
    cells.column[i] = c;
    cells.xf[i] = xf;
    cells.kind[i] = kind;
    cells.at[i] = at;
    cells.index[i] = -1;
    cells.helper[i] = -1;
    cells.string[i] = -1;
    if (placed) this.place(r, c);
    return i;
  }

  // Reads one record of the substream by its reader in SHEET_RECORDS; other records are passed over.
  record(type, at, size) {
    SHEET_RECORDS.get(type)?.(this, at, size);
  }

  // The cells read, as {cells, merges, first, last}: `first` and `last` are the range the parser
  // gives the sheet (the range it kept, from its first cell to its last, widened to every cell),
  // which is within the limits.
  done() {
    const { range } = this;
    const first = { r: 0, c: 0 };
    const last = { r: 0, c: 0 };
    if (range && range.e.r > 0 && range.e.c > 0) {
      Object.assign(first, range.s);
      last.r = range.e.r - 1;
      last.c = range.e.c - 1;
    }
    last.r = Math.max(last.r, this.lastRow);
    last.c = Math.max(last.c, this.lastColumn);
    if (last.r > this.maxRow) throw new PartError('rows');
    if (last.c > this.maxColumn) throw new PartError('columns');
    return { cells: this.cells, merges: [...this.merges.list, ...this.farMerges.values()], first, last };
  }
}

// ---- the records of the chosen sheet -------------------------------------------------------

// A record's data must hold `n` bytes at least.
const need = (size, n) => {
  if (size < n) throw broken();
};

// A cell record's row, column and cell format: the first six bytes of its data.
const rowOf = (stream, at) => u16(stream, at + 4);
const columnOf = (stream, at) => u16(stream, at + 6);
const formatOf = (stream, at) => u16(stream, at + 8);

// A record of one cell of `kind`, with `least` bytes of data at least; answers the cell's index.
const oneCell = (kind, least) => (sheet, at, size) => {
  need(size, least);
  const { stream } = sheet;
  return sheet.add(rowOf(stream, at), columnOf(stream, at), formatOf(stream, at), kind, at);
};

// The range the sheet states: first row, row past the last, first column, column past the last
// (rows in four bytes in BIFF8, two before).
function readDimensions(sheet, at, size) {
  const { stream } = sheet;
  const body = at + 4;
  const rows = sheet.version === BIFF8 ? 4 : 2;
  need(size, 2 * rows + 4);
  const row = (k) => (rows === 4 ? u32(stream, body + 4 * k) : u16(stream, body + 2 * k));
  sheet.range = {
    s: { r: row(0), c: u16(stream, body + 2 * rows) }, e: { r: row(1), c: u16(stream, body + 2 * rows + 2) },
  };
}

// A cell that shows a shared string, by its number.
function readSharedLabel(sheet, at, size) {
  const i = oneCell(K_LABELSST, 10)(sheet, at, size);
  sheet.cells.index[i] = u32(sheet.stream, at + 10) | 0;
}

// A row of cells from one column on, `width` bytes a cell (MULRK: six, its cells kept; MULBLANK:
// two, blanks that only count against the limits); the last column closes the record.
const readRow = (width) => (sheet, at, size) => {
  const { stream } = sheet;
  const body = at + 4;
  need(size, 6);
  const r = rowOf(stream, at);
  const c = columnOf(stream, at);
  const count = (size - 6) / width;
  if (!Number.isInteger(count) || count !== u16(stream, body + size - 2) - c + 1) throw broken();
  if (count === 0) return;
  sheet.within(r, c + count - 1);
  if (width !== 6) return;
  for (let k = 0; k < count; k += 1) sheet.add(r, c + k, u16(stream, body + 4 + 6 * k), K_MULRK, body + 4 + 6 * k);
};

// An empty cell: it counts against the limits only.
function readBlank(sheet, at, size) {
  need(size, 6);
  sheet.within(rowOf(sheet.stream, at), columnOf(sheet.stream, at));
}

// A formula cell: what its tokens are to the parser (none, a reference to a shared formula's first
// cell, or a formula of its own). A string result comes in the STRING record after, where the
// parser adds the cell.
function readFormula(sheet, at, size) {
  const { stream, cells } = sheet;
  const body = at + 4;
  need(size, 22);
  const string = u16(stream, body + 12) === 0xffff && stream[body + 6] === 0;
  const i = sheet.add(rowOf(stream, at), columnOf(stream, at), formatOf(stream, at), K_FORMULA, at, !string);
  const tokens = u16(stream, body + 20);
  if (tokens === 0 || tokens === 0xffff) cells.formula[i] = EMPTY_FORMULA;
  else if (tokens >= 5 && size >= 27 && stream[body + 22] === 0x01) {
    cells.formula[i] = SHARED_FORMULA;
    cells.target[i] = addressKey(u16(stream, body + 23), u16(stream, body + 25));
  } else cells.formula[i] = OWN_FORMULA;
  sheet.lastFormula = i;
}

// The string result of the formula just read, which places its cell.
function readFormulaString(sheet, at) {
  const i = sheet.lastFormula;
  if (i < 0) throw broken();
  sheet.cells.string[i] = at;
  sheet.place(sheet.cells.row[i], sheet.cells.column[i]);
  sheet.lastFormula = -1;
}

// A shared or array formula (`least` bytes of data at least), kept with the formula just read,
// the first one after it only.
const readFormulaHelper = (least) => (sheet, at, size) => {
  need(size, least);
  const i = sheet.lastFormula;
  if (i >= 0 && sheet.cells.helper[i] < 0) sheet.cells.helper[i] = at;
};

// Merged areas, eight bytes each after their count. Of those that start past the last column,
// only whether one starts in the header row matters, so one a row is kept.
function readMergedCells(sheet, at, size) {
  const { stream } = sheet;
  const body = at + 4;
  need(size, 2);
  const count = Math.min(u16(stream, body), Math.floor((size - 2) / 8));
  for (let k = 0, p = body + 2; k < count; k += 1, p += 8) {
    const first = { r: u16(stream, p), c: u16(stream, p + 4) };
    const last = { r: u16(stream, p + 2), c: u16(stream, p + 6) };
    if (!sheet.merges.add(first, last) && first.r <= sheet.maxRow && !sheet.farMerges.has(first.r)) {
      sheet.farMerges.set(first.r, { first, last });
    }
  }
}

// A note. On no cell, the parser adds an empty cell for it and widens the range to that cell (not
// past it, as for other cells). A note's continuation (BIFF5) stops the parser.
function readNote(sheet, at, size) {
  need(size, 4);
  const r = rowOf(sheet.stream, at);
  const c = columnOf(sheet.stream, at);
  if (sheet.version === BIFF5 && r === 0xffff) throw broken();
  sheet.within(r, c);
  const key = r * (sheet.maxColumn + 1) + c;
  if (sheet.occupied.has(key)) return;
  if (!sheet.range) throw broken();
  const { s, e } = sheet.range;
  s.r = Math.min(s.r, r);
  s.c = Math.min(s.c, c);
  e.r = Math.max(e.r, r);
  e.c = Math.max(e.c, c);
  sheet.lastRow = Math.max(sheet.lastRow, r);
  sheet.lastColumn = Math.max(sheet.lastColumn, c);
  sheet.occupied.set(key);
}

// The reader of each record of a sheet's substream that the sheet reader takes in, by type:
// (sheet, at, size), `sheet` the SheetCells it reads into, `at` where the record starts in the
// stream and `size` the bytes of its data.
const SHEET_RECORDS = new Map([
  [DIMENSIONS, readDimensions],
  [NUMBER, oneCell(K_NUMBER, 14)],
  [RK, oneCell(K_RK, 10)],
  [BOOLERR, oneCell(K_BOOLERR, 8)],
  [LABEL, oneCell(K_LABEL, 8)],
  [RSTRING, oneCell(K_RSTRING, 8)],
  [LABELSST, readSharedLabel],
  [MULRK, readRow(6)],
  [MULBLANK, readRow(2)],
  [BLANK, readBlank],
  [FORMULA, readFormula],
  [STRING, readFormulaString],
  [SHRFMLA, readFormulaHelper(10)],
  [ARRAY, readFormulaHelper(14)],
  [MERGEDCELLS, readMergedCells],
  [NOTE, readNote],
]);

// ---- the small workbook stream -------------------------------------------------------------

// The most a record's data holds in the stream written for the parser (the format's own limit).
const RECORD_MAX = 8224;

// Growing bytes of BIFF records.
class Records extends GrowingBytes {
  constructor(capacity) {
    super(capacity);
    this.start = 0;
  }

  u8(v) {
    this.room(1);
    this.bytes[this.length++] = v;
  }

  u16(v) {
    this.room(2);
    this.bytes[this.length++] = v & 0xff;
    this.bytes[this.length++] = (v >> 8) & 0xff;
  }

  u32(v) {
    this.u16(v & 0xffff);
    this.u16(Math.floor(v / 0x10000) & 0xffff);
  }

  begin(type) {
    this.start = this.length;
    this.u16(type);
    this.u16(0);
  }

  end() {
    const size = this.length - this.start - 4;
    this.bytes[this.start + 2] = size & 0xff;
    this.bytes[this.start + 3] = size >> 8;
  }

  // A record of `type` whose data is the source's bytes [from, to).
  record(type, source, from, to) {
    this.begin(type);
    this.raw(source, from, to);
    this.end();
  }

  // The characters of `text`, one byte each when `narrow`: where the record is full, the rest go
  // into continue records, each starting with the byte that tells how they are stored.
  chars(text, narrow) {
    const width = narrow ? 1 : 2;
    for (let i = 0; i < text.length;) {
      if (RECORD_MAX - (this.length - this.start - 4) < width) {
        this.end();
        this.begin(CONTINUE);
        this.u8(narrow ? 0 : 1);
      }
      const n = Math.min(text.length - i, Math.floor((RECORD_MAX - (this.length - this.start - 4)) / width));
      this.room(n * width);
      for (let k = i; k < i + n; k += 1) {
        const unit = text.charCodeAt(k);
        this.bytes[this.length++] = unit & 0xff;
        if (!narrow) this.bytes[this.length++] = unit >> 8;
      }
      i += n;
    }
  }

  // A cell's string (count, for BIFF8 a flags byte, characters), as the parser reads one back.
  cellString(text, version) {
    const narrow = narrowText(text);
    if (version === BIFF5 && !narrow) throw broken();
    this.u16(text.length);
    if (version === BIFF8) this.u8(narrow ? 0 : 1);
    this.chars(text, narrow);
  }

  // A shared strings record (BIFF8) of `strings`, which `count` cells use.
  sharedStrings(strings, count) {
    this.begin(SST);
    this.u32(count);
    this.u32(strings.length);
    for (const text of strings) {
      // A string's count and flags stay in one record.
      if (RECORD_MAX - (this.length - this.start - 4) < 3) {
        this.end();
        this.begin(CONTINUE);
      }
      const narrow = narrowText(text);
      this.u16(text.length);
      this.u8(narrow ? 0 : 1);
      this.chars(text, narrow);
    }
    this.end();
  }

  done() {
    return this.bytes.subarray(0, this.length);
  }
}

// The strings of the shared strings record at `at` whose numbers `wanted` holds, read as the
// parser reads them (characters across continue records; rich text runs and extended data
// passed over): a Map of number to text. A number the record does not reach is a fault.
function sharedStrings(stream, at, wanted) {
  const record = joined(stream, at);
  const { data } = record;
  if (data.length < 8) throw broken();
  const unique = u32(data, 4);
  let last = -1;
  for (const n of wanted.keys()) last = Math.max(last, n);
  const found = new Map();
  for (let i = 0, p = 8; i !== unique && i <= last && p < data.length; i += 1) {
    if (p + 3 > data.length) break;
    const count = u16(data, p);
    const flags = data[p + 2];
    p += 3;
    let runs = 0;
    let extra = 0;
    if (flags & 0x08) {
      runs = u16(data, p);
      p += 2;
    }
    if (flags & 0x04) {
      extra = u32(data, p);
      p += 4;
    }
    if (p > data.length) break;
    const keep = wanted.has(i);
    const read = count ? readChars(record, p, count, (flags & 1) === 1, keep) : { text: '', end: p };
    if (keep) found.set(i, read.text);
    p = read.end + 4 * runs + extra;
  }
  if (found.size !== wanted.size) throw broken();
  return found;
}

// A formula's tokens for the parser: none, the reference to the shared formula's first cell
// (five bytes as written), or a number (so the parser marks the cell as a formula, which is all
// the reader asks of a formula).
function writeTokens(out, stream, kind, from) {
  if (kind === EMPTY_FORMULA) {
    out.u16(0);
  } else if (kind === SHARED_FORMULA) {
    out.u16(5);
    out.raw(stream, from, from + 5);
  } else {
    out.u16(3);
    out.u8(0x1e);
    out.u16(1);
  }
}

// The small workbook stream of a sheet (SheetCells) read as `read`, named `name`, with the cells
// `keep(i)` chooses, and with a formula among them that refers to a shared formula, the cell that
// holds the shared formula (where the parser finds whether the formula is shared).
function writeSmall(stream, globals, sheet, read, keep, name) {
  const { version } = globals;
  const { cells } = sheet;
  const written = new Uint8Array(cells.count);
  const formulaAt = new Map();
  for (let i = 0; i < cells.count; i += 1) {
    if (keep(i)) written[i] = 1;
    if (cells.kind[i] !== K_FORMULA) continue;
    if (written[i] && cells.formula[i] === SHARED_FORMULA && formulaAt.has(cells.target[i])) written[formulaAt.get(cells.target[i])] = 1;
    formulaAt.set(addressKey(cells.row[i], cells.column[i]), i);
  }
  // A cell that a later one replaces is left out (the string cells below are written out of
  // order), but for formulas, which keep their order for the parser to find the shared ones.
  const lastAt = new Map();
  for (let i = 0; i < cells.count; i += 1) if (written[i]) lastAt.set(addressKey(cells.row[i], cells.column[i]), i);
  // The cell formats the cells use, renumbered in order of use, and the cells of each shared string.
  const formats = new Renumbering();
  const xfOf = new Int32Array(cells.count);
  const byString = new Map();
  for (let i = 0; i < cells.count; i += 1) {
    if (!written[i]) continue;
    if (cells.kind[i] !== K_FORMULA && lastAt.get(addressKey(cells.row[i], cells.column[i])) !== i) {
      written[i] = 0;
      continue;
    }
    xfOf[i] = cells.xf[i] < globals.xfs.length ? formats.use(cells.xf[i]) : 0xffff;
    if (cells.kind[i] === K_LABELSST) {
      if (!byString.has(cells.index[i])) byString.set(cells.index[i], []);
      byString.get(cells.index[i]).push(i);
    }
  }
  if (byString.size && (globals.sst < 0 || version !== BIFF8)) throw broken();
  const texts = byString.size ? sharedStrings(stream, globals.sst, byString) : new Map();

  const out = new Records(1 << 16);
  const copyRecord = (at) => out.record(u16(stream, at), stream, at + 4, at + 4 + u16(stream, at + 2));
  copyRecord(0);
  if (globals.codepage >= 0) copyRecord(globals.codepage);
  if (globals.datemode >= 0) copyRecord(globals.datemode);
  const numberFormats = new Set();
  for (const old of formats.numbers.keys()) {
    const id = u16(stream, globals.xfs[old] + 6);
    if (!numberFormats.has(id) && globals.formats.has(id)) copyRecord(globals.formats.get(id));
    numberFormats.add(id);
  }
  for (const old of formats.numbers.keys()) copyRecord(globals.xfs[old]);
  out.begin(BOUNDSHEET);
  const position = out.length;
  out.u32(0);
  out.u16(0); // visible worksheet
  out.u8(name.length);
  if (version === BIFF8) out.u8(0);
  for (let k = 0; k < name.length; k += 1) out.u8(name.charCodeAt(k));
  out.end();
  out.begin(EOF);
  out.end();

  const sheetAt = out.length;
  out.bytes.set([sheetAt & 0xff, (sheetAt >> 8) & 0xff, (sheetAt >> 16) & 0xff, sheetAt >>> 24], position);
  copyRecord(sheet.bof);
  const begin = (type, i) => {
    out.begin(type);
    out.u16(cells.row[i]);
    out.u16(cells.column[i]);
    out.u16(xfOf[i]);
  };
  for (let i = 0; i < cells.count; i += 1) {
    if (!written[i] || cells.kind[i] === K_LABELSST) continue;
    const kind = cells.kind[i];
    const at = cells.at[i];
    const body = at + 4;
    if (kind === K_NUMBER) {
      begin(NUMBER, i);
      out.raw(stream, body + 6, body + 14);
    } else if (kind === K_RK || kind === K_MULRK) {
      begin(RK, i);
      out.raw(stream, kind === K_RK ? body + 6 : at + 2, kind === K_RK ? body + 10 : at + 6);
    } else if (kind === K_BOOLERR) {
      begin(BOOLERR, i);
      out.raw(stream, body + 6, body + 8);
    } else if (kind === K_LABEL || kind === K_RSTRING) {
      const text = cellString(joined(stream, at), 6, version, kind === K_LABEL);
      begin(LABEL, i);
      out.cellString(text, version);
    } else {
      begin(FORMULA, i);
      out.raw(stream, body + 6, body + 20);
      writeTokens(out, stream, cells.formula[i], body + 22);
      const helper = cells.helper[i];
      if (helper >= 0) {
        out.end();
        const type = u16(stream, helper);
        const head = type === SHRFMLA ? 8 : 12;
        out.begin(type);
        out.raw(stream, helper + 4, helper + 4 + head);
        const tokens = u16(stream, helper + 4 + head);
        writeTokens(out, stream, tokens === 0 || tokens === 0xffff ? EMPTY_FORMULA : OWN_FORMULA, 0);
      }
      if (cells.string[i] >= 0) {
        out.end();
        out.begin(STRING);
        out.cellString(cellString(joined(stream, cells.string[i]), 0, version), version);
      }
    }
    out.end();
  }
  // The string cells, by their string: each run of strings in a shared strings record of its own
  // (within one record, or a long string alone with its continue records), then the cells that
  // show them. The parser looks for the joined records' bounds at every character of a shared
  // strings record, so one record for all of them would cost it the square of their length.
  let run = [];
  let size = 8;
  const flush = () => {
    out.sharedStrings(run.map((old) => texts.get(old)), run.reduce((n, old) => n + byString.get(old).length, 0));
    run.forEach((old, n) => {
      for (const i of byString.get(old)) {
        begin(LABELSST, i);
        out.u32(n);
        out.end();
      }
    });
    run = [];
    size = 8;
  };
  for (const old of byString.keys()) {
    const text = texts.get(old);
    const length = 3 + text.length * (narrowText(text) ? 1 : 2);
    if (run.length && size + length > RECORD_MAX) flush();
    run.push(old);
    size += length;
  }
  if (run.length) flush();
  const { merges, first, last } = read;
  for (let k = 0; k < merges.length; k += 1026) {
    const part = merges.slice(k, k + 1026);
    out.begin(MERGEDCELLS);
    out.u16(part.length);
    for (const area of part) {
      out.u16(area.first.r);
      out.u16(area.last.r);
      out.u16(area.first.c);
      out.u16(area.last.c);
    }
    out.end();
  }
  // The range, last, so that the parser takes it as it is.
  out.begin(DIMENSIONS);
  if (version === BIFF8) {
    out.u32(first.r);
    out.u32(last.r + 1);
  } else {
    out.u16(first.r);
    out.u16(last.r + 1);
  }
  out.u16(first.c);
  out.u16(last.c + 1);
  out.u16(0);
  out.end();
  out.begin(EOF);
  out.end();
  return out.done();
}

// ---- the reader's entry points -------------------------------------------------------------

// The sheet names of an .xls workbook, in the parser's order, or null when it lists more than
// `most`.
export function xlsSheetNames(bytes, most = Infinity) {
  const globals = readGlobals(workbookStream(bytes), true);
  const names = namesByPosition(globals, globals.listed, most);
  return names && namesInOrder(names);
}

// The named sheet of an .xls workbook, or null when it has none: its cells within the limits
// read (both from 0; the first past them ends the read with a PartError of kind 'rows' or
// 'columns'), as {cells, merges, first, last} like an .xlsx sheet's (`cells` has `row` and
// `column` per cell), and `workbook(keep, name)`, the small workbook stream of the cells
// `keep(i)` chooses, for the parser, its one sheet named `name`. A sheet whose cells cannot be
// found is missing only when the list of names lacks it too; otherwise the workbook's records
// contradict each other, and the file is broken (a PartError).
export function openXlsSheet(bytes, name, maxRow, maxColumn) {
  const stream = workbookStream(bytes);
  const globals = readGlobals(stream, false);
  const { listed, sheets } = globals;
  // The name of each position, by the last sheet record that points there; the names listed are
  // those after the first run of sheet records, which holds them all as a rule.
  const names = namesByPosition(globals, sheets.at.length);
  const missing = () => {
    for (const listedName of (listed === sheets.at.length ? names : namesByPosition(globals, listed)).values()) {
      if (listedName === name) throw broken();
    }
    return null;
  };
  if (globals.end < 0) return missing();
  // The parser keeps, for a name, the last substream that a sheet record of that name points to.
  const marks = { occupied: new CellMarks(maxRow, maxColumn), covered: new CellMarks(maxRow, maxColumn) };
  let found = null;
  let current = null;
  walk(stream, globals.end, globals.version, (type, at, size, depth) => {
    if (type === BOF && depth === 1) {
      current = names.get(at) === name ? new SheetCells(stream, globals.version, at, maxRow, maxColumn, marks) : null;
    } else if (type === EOF && depth === 1) {
      if (current) found = current;
      current = null;
    } else if (current && depth === 1) {
      current.record(type, at, size);
    }
    return true;
  });
  if (!found) return missing();
  const read = found.done();
  return { read, workbook: (keep, smallName) => writeSmall(stream, globals, found, read, keep, smallName) };
}
