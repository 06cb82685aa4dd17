// The device sheet reader's rules: which header names which device field, how each cell of a
// sheet becomes a field or a row error, and the limits of a sheet. The worker bundle
// (vendor/excel-worker.js) is built from this module with SheetJS; no page loads it directly.
// `readSheetNames` and `readDeviceSheet` take the SheetJS module as an argument so that the same
// code runs in the worker and in tests.
import { parseDeviceTags } from './device-model.js';
import { PartError } from './workbook-limits.js';
import {
  compactStrings, compactStyles, partName, readCells, readContentTypes, readRelationships, readSheetList, smallWorkbook,
  writeSheet,
} from './workbook-parts.js';
import { openXlsSheet, xlsSheetNames } from './workbook-xls.js';
import { crc32, entryContent, entryPrefix, storedZip, ZipError, zipEntries } from './workbook-zip.js';

export const DEVICE_IMPORT_COLUMNS = Object.freeze([
  { key: 'name', header: '设备名称', accepts: ['设备名称', '名称', '设备名', 'name'] },
  { key: 'serialNumber', header: '设备编号 / SN', accepts: ['设备编号 / SN', '设备编号', '编号', 'SN', 'serialNumber', '序列号'] },
  { key: 'group', header: '分组', accepts: ['分组', '设备分组', 'group'] },
  { key: 'tags', header: '标签', accepts: ['标签', 'tag', 'tags'] },
  { key: 'status', header: '状态', accepts: ['状态', '设备状态', 'status'] },
  { key: 'itemId', header: '关联商品 ID', accepts: ['关联商品 ID', '商品ID', 'itemId'] },
  { key: 'note', header: '备注', accepts: ['备注', '设备备注', 'note'] },
]);

export const MAX_IMPORT_ROWS = 5000;
export const MAX_SHEETS = 30;
export const MAX_COLUMNS = 64;
// The parts of a zip that one read unpacks (the workbook's own, the sheet, its shared strings and
// styles) may declare at most this much unpacked data together, and none unpacks past the size
// it declares. A sheet of 5,000 rows and 64 columns of text (the import's limits) holds 40 MB;
// reading this much stays well inside the dialog's 20 seconds.
export const MAX_UNPACKED_BYTES = 64 * 1024 * 1024;

export const READ_FAILED = '无法读取 Excel 文件，请检查文件格式或是否加密';
const TOO_MANY_SHEETS = '工作表不能超过 30 张';
const NO_SUCH_SHEET = '工作表不存在';
const TOO_MANY_ROWS = '工作表超过 5000 行数据，请分批导入';
const TOO_MANY_COLUMNS = '工作表列数过多，请使用导入模板';
const MERGED_HEADER = '表头不能包含合并单元格';
const DUPLICATE_HEADER = '表头重复：';
const MISSING_HEADERS = '第一行需要“设备名称”和“设备编号 / SN”表头，可下载模板填写';
const NO_ROWS = '这张工作表没有设备数据，请填写后重新选择文件';
const TOO_LARGE_UNPACKED = 'Excel 文件解压后过大，请拆分表格后重试';
const FORMULA = ' 含公式，请粘贴为值';
const ERROR_VALUE = ' 是 Excel 错误值';
const DATE_VALUE = ' 被识别为日期，请改为文本';
const BAD_NUMBER = ' 数字过长或不是整数，请在 Excel 中用文本填写';
const BAD_STATUS = '状态应为可排期、维修中或已停用';
const MERGED_ACROSS = ' 与左侧单元格合并，请取消合并';

// A failure whose text is meant for the seller; any other exception becomes READ_FAILED.
export class SheetError extends Error {}

const STATUS_WORDS = new Map([
  ['可排期', 'ready'], ['可用', 'ready'], ['空闲', 'ready'], ['ready', 'ready'],
  ['维修中', 'maintenance'], ['维修', 'maintenance'], ['maintenance', 'maintenance'],
  ['已停用', 'retired'], ['停用', 'retired'], ['retired', 'retired'],
]);

export function normalizeHeader(text) {
  return String(text ?? '').trim().toLowerCase().replace(/[\s/（）()*]/gu, '');
}

const HEADER_KEYS = new Map(DEVICE_IMPORT_COLUMNS.flatMap(
  ({ key, accepts }) => accepts.map((text) => [normalizeHeader(text), key])));

// Maps header texts (left to right) to the device keys: {columns: [{index, key, header}],
// ignored: [header texts]}. Throws a SheetError on a key met twice or a required one missing.
export function importColumnMap(headers) {
  const columns = [];
  const ignored = [];
  const found = new Set();
  (headers ?? []).forEach((header, index) => {
    const text = String(header ?? '');
    if (!text.trim()) return;
    const key = HEADER_KEYS.get(normalizeHeader(text));
    if (!key) {
      ignored.push(text);
      return;
    }
    if (found.has(key)) throw new SheetError(DUPLICATE_HEADER + text);
    found.add(key);
    columns.push({ index, key, header: text });
  });
  if (!found.has('name') || !found.has('serialNumber')) throw new SheetError(MISSING_HEADERS);
  return { columns, ignored };
}

const text = (value) => String(value ?? '').trim();

// One device row from its cell values by key; `errors` (the cell errors so far) gets the tag and
// status errors appended. Answers {row, errors}. `parseTags` reads the tags cell (the sheet
// reader hands in one that reads each distinct text once).
export function normalizeImportRow(cells, rowNumber, errors = [], parseTags = parseDeviceTags) {
  const values = cells ?? {};
  const get = (key) => (Object.hasOwn(values, key) ? values[key] : undefined);
  const out = [...errors];
  const row = {
    rowNumber,
    name: text(get('name')),
    serialNumber: text(get('serialNumber')),
    group: text(get('group')),
    tags: [],
    status: 'ready',
    itemId: text(get('itemId')),
    note: text(get('note')),
  };
  const status = text(get('status')) || '可排期';
  row.status = STATUS_WORDS.get(status) ?? status;
  const tags = parseTags(get('tags'));
  if (tags.error) out.push(tags.error);
  else row.tags = tags.tags;
  if (!STATUS_WORDS.has(status)) out.push(BAD_STATUS);
  return { row, errors: out };
}

// The parser's reading options. The small workbook is handed over as SheetJS's 'buffer', which it
// reads in place; as an 'array' it would first copy an .xls stream into a plain array, a number a
// byte, which costs more than all the rest of a large sheet's reading.
const OPTIONS = {
  type: 'buffer',
  cellFormula: true,
  cellNF: true,
  cellDates: true,
  cellHTML: false,
  bookVBA: false,
};

const zipText = (bytes) => new TextDecoder().decode(bytes);

const SPREADSHEET = 'application/vnd.openxmlformats-officedocument.spreadsheetml.';
const WORKBOOK_TYPES = new Set([
  `${SPREADSHEET}sheet.main+xml`, `${SPREADSHEET}template.main+xml`, 'application/vnd.ms-excel.sheet.macroEnabled.main+xml',
  'application/vnd.ms-excel.template.macroEnabled.main+xml', 'application/vnd.ms-excel.addin.macroEnabled.main+xml',
]);
// The name of the one sheet of the small workbook the parser gets.
const SMALL_SHEET = 'S';

// A workbook's zip entries by name (as the parser finds them, in any letter case), each unpacked
// when asked for, within MAX_UNPACKED_BYTES for all of them together.
class Package {
  constructor(entries) {
    this.byName = new Map();
    this.unpacked = 0;
    for (const entry of entries) {
      const name = zipText(entry.name);
      for (const key of [name, name.toLowerCase()]) if (!this.byName.has(key)) this.byName.set(key, entry);
    }
  }

  entry(name) {
    return this.byName.get(name) ?? this.byName.get(name.toLowerCase());
  }

  has(name) {
    return this.entry(name) !== undefined;
  }

  // How much more may be unpacked.
  room() {
    return MAX_UNPACKED_BYTES - this.unpacked;
  }

  // The part's bytes, or null when there is no such part.
  content(name) {
    const entry = this.entry(name);
    if (!entry) return null;
    if (entry.size > this.room()) throw new ZipError(true);
    this.unpacked += entry.size;
    return entryContent(entry);
  }
}

// An .xlsx opened: its parts, and its sheets {name, id} as the workbook part lists them, found as
// the parser finds it (the content types name the workbook part).
function openXlsx(bytes) {
  const entries = zipEntries(bytes);
  if (entries === null) throw new SheetError(READ_FAILED);
  const parts = new Package(entries);
  const types = readContentTypes(parts.content('[Content_Types].xml') ?? new Uint8Array(0));
  const typed = (wanted) => [...types].find(([, type]) => wanted(type))?.[0];
  const workbookName = typed((type) => WORKBOOK_TYPES.has(type)) ?? 'xl/workbook.xml';
  const workbook = parts.content(workbookName);
  if (!workbook) throw new SheetError(READ_FAILED);
  return { parts, typed, workbookName, sheets: readSheetList(workbook) };
}

// The named sheet of an opened .xlsx, found as the parser finds it (the workbook's relationships
// name its part, the content types or relationships its shared strings and styles): its cells
// read (readCells), and `workbook(keep)`, the small workbook of the cells `keep(i)` chooses, for
// the parser, its one sheet named SMALL_SHEET.
function openSheet({ parts, typed, workbookName, sheets }, sheetName) {
  const index = sheets.findIndex(({ name }) => name === sheetName);
  if (index < 0) throw new SheetError(NO_SUCH_SHEET);
  const folder = workbookName.slice(0, workbookName.lastIndexOf('/') + 1);
  const relationsName = `${folder}_rels/${workbookName.slice(folder.length)}.rels`;
  const relationsBytes = parts.content(parts.has(relationsName) ? relationsName : 'xl/_rels/workbook.xml.rels');
  const relations = relationsBytes ? readRelationships(relationsBytes) : new Map();
  const relation = relations.get(sheets[index].id);
  const sheetPart = relation ? partName(folder, relation.target) : `${folder}worksheets/sheet${index + 1}.xml`;
  // The sheet is listed: a package without its part is broken, the sheet is not missing.
  const entry = sheetPart && parts.entry(sheetPart);
  if (!entry) throw new SheetError(READ_FAILED);
  if (entry.size > parts.room()) {
    // Too large to unpack whole; its start, read in growing pieces, may still show a first cell
    // past the limits.
    for (let length = 1 << 20; ; length *= 4) {
      const wanted = Math.min(length, parts.room());
      const start = entryPrefix(entry, wanted);
      try {
        readCells(start, MAX_IMPORT_ROWS, MAX_COLUMNS - 1);
      } catch (error) {
        if (!(error instanceof PartError && error.kind === 'ended')) throw error;
      }
      if (start.length < wanted || wanted === parts.room()) throw new ZipError(true);
    }
  }
  const sheetBytes = parts.content(sheetPart);
  const read = readCells(sheetBytes, MAX_IMPORT_ROWS, MAX_COLUMNS - 1);

  // The shared strings and styles, each unpacked once, when first needed.
  const partOf = (kind, fallback) => {
    const name = typed((type) => type === `${SPREADSHEET}${kind}+xml`);
    if (name) return name;
    const relationOf = [...relations.values()].find(({ type }) => type.endsWith(`/${kind}`));
    return (relationOf && partName(folder, relationOf.target)) || folder + fallback;
  };
  const once = (kind, fallback) => {
    let bytes;
    return () => {
      if (bytes === undefined) bytes = parts.content(partOf(kind, fallback));
      return bytes;
    };
  };
  const stringsPart = once('sharedStrings', 'sharedStrings.xml');
  const stylesPart = once('styles', 'styles.xml');
  const workbook = (keep) => {
    const sheet = writeSheet(sheetBytes, read, keep);
    let strings = null;
    if (sheet.strings.size) {
      if (!stringsPart()) throw new SheetError(READ_FAILED);
      strings = compactStrings(stringsPart(), sheet.strings);
    }
    const styles = sheet.formats.size ? compactStyles(stylesPart(), sheet.formats) : null;
    return storedZip(smallWorkbook(SMALL_SHEET, sheet.bytes, strings, styles)
      .map((part) => ({ ...part, flags: 0x0800, crc: crc32(part.content) })));
  };
  return { read, workbook };
}

// `read()` with the faults of a workbook's container and parts as the reader's texts.
function reading(read) {
  try {
    return read();
  } catch (error) {
    if (error instanceof ZipError) throw new SheetError(error.tooLarge ? TOO_LARGE_UNPACKED : READ_FAILED);
    if (error instanceof PartError) {
      throw new SheetError({ rows: TOO_MANY_ROWS, columns: TOO_MANY_COLUMNS }[error.kind] ?? READ_FAILED);
    }
    throw error;
  }
}

// The named sheet of an .xls (a compound document), read as openSheet reads an .xlsx's.
function openXls(bytes, sheetName) {
  const opened = openXlsSheet(bytes, sheetName, MAX_IMPORT_ROWS, MAX_COLUMNS - 1);
  if (!opened) throw new SheetError(NO_SUCH_SHEET);
  return { read: opened.read, workbook: (keep) => opened.workbook(keep, SMALL_SHEET) };
}

const asBytes = (buffer) => (buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer ?? 0));
const isZip = (bytes) => bytes[0] === 0x50 && bytes[1] === 0x4b;

// The names come from the workbook's own records, read by the reader alone (any other file is
// not a workbook): the parser never reads the file itself, which it would read as text.
export function readSheetNames(XLSX, buffer) {
  const bytes = asBytes(buffer);
  const names = reading(() => (isZip(bytes) ? openXlsx(bytes).sheets.map(({ name }) => name) : xlsSheetNames(bytes, MAX_SHEETS)));
  if (names === null || names.length > MAX_SHEETS) throw new SheetError(TOO_MANY_SHEETS);
  return { sheets: [...names] };
}

// The bounds to read: the sheet's range, widened to every cell the read holds (an .xls reaches
// the parser with the range the parser gives the whole sheet, an .xlsx with its cells only).
function usedRange(XLSX, sheet) {
  const range = XLSX.utils.decode_range(sheet['!fullref'] || sheet['!ref'] || 'A1');
  for (const address of Object.keys(sheet)) {
    if (address[0] === '!') continue;
    const { r, c } = XLSX.utils.decode_cell(address);
    if (r > range.e.r) range.e.r = r;
    if (c > range.e.c) range.e.c = c;
  }
  return range;
}

function isZeroFormat(format) {
  return typeof format === 'string' && /^0+$/.test(format);
}

// A number format that shows a number otherwise than its plain digits: neither General, nor the
// text format (which shows a number as General does: the template's serial and listing-id
// columns keep it when values are pasted in), nor zeros.
function isShowingFormat(format) {
  return typeof format === 'string' && format.toLowerCase() !== 'general' && format !== '@' && !isZeroFormat(format);
}

// The fields a device cannot be without: the core refuses a row whose name or serial is empty.
// A row whose cell for one of them the reader refused goes to the core without it, so its
// errors carry `readerOnly`: the reader's texts are the row's whole answer, and the dialog shows
// no text of the core's for it (which would say the filled cell is empty).
const REQUIRED_KEYS = new Set(['name', 'serialNumber']);

// The columns whose numbers are read as the text the cell shows when it has such a format.
const TEXT_KEYS = new Set(['name', 'serialNumber', 'group', 'tags', 'itemId', 'note']);

// What each field holds, as the core counts it (the bytes of its UTF-8, or its characters), and
// the text the core gives a longer one. A cell whose text is longer hands on none of it: its row
// gets that text instead, so the rows carry no text a field cannot hold, however many cells name
// one long shared text. A status longer than the core takes is none of the status words. The core
// knows no length of a listing id, but takes no marketplace id longer than 160 bytes (orders,
// conversations), so a longer one names no listing of the shop. Tags are read into at most 12
// short ones and need no bound of their own.
const FIELD_LIMITS = new Map([
  ['name', { bytes: 180, text: '设备名称不能为空且不能超过 180 字节' }],
  ['serialNumber', { bytes: 120, text: '设备编号不能为空且不能超过 120 字节' }],
  ['group', { characters: 30, text: '分组名称不能超过 30 字' }],
  ['status', { bytes: 30, text: BAD_STATUS }],
  ['itemId', { bytes: 160, text: '关联商品 ID 不在此店铺，请先同步商品或留空' }],
  ['note', { bytes: 3000, text: '备注不能超过 3000 字节' }],
]);

// Whether `value` takes more than `limit` bytes of UTF-8, looking at no more of it than that.
function overBytes(value, limit) {
  if (value.length > limit) return true;
  let bytes = 0;
  for (let i = 0; i < value.length; i += 1) {
    const unit = value.charCodeAt(i);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit < 0xdc00 && (value.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes > limit;
}

// The text the row gets for a value its field cannot hold, or ''.
function overLimit(key, value) {
  const limit = FIELD_LIMITS.get(key);
  if (!limit) return '';
  const over = limit.bytes ? overBytes(value, limit.bytes)
    : value.length > 2 * limit.characters || [...value].length > limit.characters;
  return over ? limit.text : '';
}

// `work` of a text, worked out once for each distinct text: a sheet may name one long shared
// text in every cell, and a text read again costs as much as its length.
function onceEach(work) {
  const done = new Map();
  return (value) => {
    let result = done.get(value);
    if (result === undefined) {
      result = work(value);
      done.set(value, result);
    }
    return result;
  };
}

// A cell's value for its column, or its error; `filled` tells whether it counts as content.
// `trim` trims a text cell's text.
function readCell(cell, key, trim) {
  if (!cell) return { filled: false };
  if (cell.f) return { filled: true, error: FORMULA };
  if (cell.t === 'e') return { filled: true, error: ERROR_VALUE };
  if (cell.t === 'z' || cell.v == null || (typeof cell.v === 'string' && !trim(cell.v))) return { filled: false };
  if (cell.t === 'd' || cell.v instanceof Date) return { filled: true, error: DATE_VALUE };
  if (typeof cell.v === 'number' && (key === 'serialNumber' || key === 'itemId')) {
    const n = cell.v;
    if (!Number.isSafeInteger(n) || n < 0 || n >= 1e15) return { filled: true, error: BAD_NUMBER };
    if (isZeroFormat(cell.z)) {
      const shown = typeof cell.w === 'string' && /^\d+$/.test(cell.w) ? cell.w : String(n).padStart(cell.z.length, '0');
      return { filled: true, value: shown };
    }
  }
  if (typeof cell.v === 'number' && TEXT_KEYS.has(key) && isShowingFormat(cell.z)) {
    const shown = typeof cell.w === 'string' ? cell.w.trim() : '';
    if (shown) return { filled: true, value: shown };
  }
  if (typeof cell.v === 'boolean') return { filled: true, value: cell.v ? 'TRUE' : 'FALSE' };
  return { filled: true, value: typeof cell.v === 'string' ? trim(cell.v) : String(cell.v).trim() };
}

// The merged areas over the data rows, by covered cell (row * MAX_COLUMNS + column) of the given
// columns; the first cell of each area holds its value and is not listed. Areas that overlap,
// which no spreadsheet program writes, make the sheet unreadable, so each cell is visited once.
function mergedCells(merges, columns, range) {
  const covering = new Map();
  for (const merge of merges) {
    const last = Math.min(merge.e.r, range.e.r);
    for (const c of columns) {
      if (c < merge.s.c || c > merge.e.c) continue;
      for (let r = Math.max(merge.s.r, range.s.r + 1); r <= last; r += 1) {
        const key = r * MAX_COLUMNS + c;
        if (covering.has(key)) throw new SheetError(READ_FAILED);
        if (r !== merge.s.r || c !== merge.s.c) covering.set(key, merge);
      }
    }
  }
  return covering;
}

// A cell covered by a merged area, given the reading of the area's first cell: below it in the
// same column it holds that value (a group or status typed once for several devices); to its
// right it cannot hold a field of its own. Neither makes a row count as filled.
function readCovered(first, sameColumn) {
  if (sameColumn) return { ...first, filled: false };
  return first.filled ? { filled: false, error: MERGED_ACROSS } : { filled: false };
}

// A header a cell error names its column by: as written, unless it is longer than any honest
// header (only characters that the comparison drops can make a header that names a field long),
// which every row's error would repeat; the field's own header then.
const HEADER_AS_WRITTEN = 64;
const TEMPLATE_HEADERS = new Map(DEVICE_IMPORT_COLUMNS.map(({ key, header }) => [key, header]));
const columnName = ({ key, header }) => (header.length <= HEADER_AS_WRITTEN ? header : TEMPLATE_HEADERS.get(key));

// A parsed sheet's cell at row r and column c (from 0), if it has one.
function cellOf(XLSX, sheet, r, c) {
  const address = XLSX.utils.encode_cell({ r, c });
  return Object.hasOwn(sheet, address) ? sheet[address] : undefined;
}

// The header texts: the values of the range's first row, from its first column to its last; a
// missing cell gives an empty text.
function headerTexts(XLSX, sheet, range) {
  const headers = [];
  for (let c = range.s.c; c <= range.e.c; c += 1) {
    const cell = cellOf(XLSX, sheet, range.s.r, c);
    headers.push(cell && cell.v != null ? String(cell.v) : '');
  }
  return headers;
}

// A sheet opened by the reader ({read, workbook}: openSheet, openXls), parsed from a small
// workbook that holds only what the reader reads: the header row, and below it the cells of the
// columns the header maps to fields and the first cell of each merged area over them. So the
// parser's work is bounded by the fields of the rows, however many other columns a sheet fills.
// The header row is parsed alone first, when the sheet has more columns than there are fields;
// when it maps no columns rightly, that read answers why.
function readSmallSheet(XLSX, { read, workbook }, options) {
  const parse = (keep) => {
    const book = XLSX.read(reading(() => workbook(keep)), { ...OPTIONS, ...options, sheets: [SMALL_SHEET] });
    if (!book.Sheets?.[SMALL_SHEET]) throw new SheetError(READ_FAILED);
    return book.Sheets[SMALL_SHEET];
  };
  const { cells, merges, first, last } = read;
  // The header row, the given columns, and the first cell of every merged area over them.
  const within = (columns) => {
    const set = new Set(columns);
    const starts = new Set(merges.filter((merge) => columns.some((c) => c >= merge.first.c && c <= merge.last.c))
      .map((merge) => merge.first.r * MAX_COLUMNS + merge.first.c));
    return (i) => cells.row[i] === first.r || set.has(cells.column[i]) || starts.has(cells.row[i] * MAX_COLUMNS + cells.column[i]);
  };
  if (last.c - first.c < DEVICE_IMPORT_COLUMNS.length) {
    return parse(within(Array.from({ length: Math.max(0, last.c - first.c + 1) }, (_, k) => first.c + k)));
  }
  const head = parse((i) => cells.row[i] === first.r);
  let fields;
  try {
    fields = importColumnMap(headerTexts(XLSX, head, { s: first, e: last })).columns.map(({ index }) => first.c + index);
  } catch (error) {
    if (!(error instanceof SheetError)) throw error;
    return head;
  }
  return parse(within(fields));
}

// Reads one sheet into {rows, errors, ignored}; throws a SheetError for a sheet it refuses.
export function readDeviceSheet(XLSX, buffer, sheetName) {
  const bytes = asBytes(buffer);
  const options = { sheetRows: MAX_IMPORT_ROWS + 2 };
  const opened = reading(() => (isZip(bytes) ? openSheet(openXlsx(bytes), sheetName) : openXls(bytes, sheetName)));
  const sheet = readSmallSheet(XLSX, opened, options);
  const range = usedRange(XLSX, sheet);
  if (range.e.r > MAX_IMPORT_ROWS) throw new SheetError(TOO_MANY_ROWS);
  if (range.e.c >= MAX_COLUMNS) throw new SheetError(TOO_MANY_COLUMNS);
  const merges = sheet['!merges'] ?? [];
  if (merges.some((merge) => merge.s.r === range.s.r)) throw new SheetError(MERGED_HEADER);

  const cellAt = (r, c) => cellOf(XLSX, sheet, r, c);
  const { columns, ignored } = importColumnMap(headerTexts(XLSX, sheet, range));
  const covering = mergedCells(merges, columns.map(({ index }) => range.s.c + index), range);

  const trim = onceEach((value) => value.trim());
  const parseTags = onceEach(parseDeviceTags);
  const named = columns.map((column) => ({ ...column, name: columnName(column) }));
  const rows = [];
  const errors = [];
  for (let r = range.s.r + 1; r <= range.e.r; r += 1) {
    const cells = Object.create(null);
    const cellErrors = [];
    let filled = false;
    let readerOnly = false;
    for (const { index, key, name } of named) {
      const c = range.s.c + index;
      const merge = covering.get(r * MAX_COLUMNS + c);
      const read = merge ? readCovered(readCell(cellAt(merge.s.r, merge.s.c), key, trim), merge.s.c === c)
        : readCell(cellAt(r, c), key, trim);
      filled ||= read.filled;
      const over = read.value === undefined ? '' : overLimit(key, read.value);
      if (read.error || over) {
        cellErrors.push(over || name + read.error);
        readerOnly ||= REQUIRED_KEYS.has(key);
      } else if (read.value !== undefined) {
        cells[key] = read.value;
      }
    }
    if (!filled) continue;
    const normal = normalizeImportRow(cells, r + 1, cellErrors, parseTags);
    rows.push(normal.row);
    errors.push(readerOnly ? { rowNumber: r + 1, errors: normal.errors, readerOnly } : { rowNumber: r + 1, errors: normal.errors });
  }
  if (rows.length === 0) throw new SheetError(NO_ROWS);
  return { rows, errors, ignored };
}

// The worker's reply to one request {buffer, sheetName}.
export function answerRequest(XLSX, request) {
  try {
    const { buffer, sheetName } = request ?? {};
    const result = sheetName == null ? readSheetNames(XLSX, buffer) : readDeviceSheet(XLSX, buffer, String(sheetName));
    return { result };
  } catch (error) {
    return { error: error instanceof SheetError && error.message ? error.message : READ_FAILED };
  }
}
