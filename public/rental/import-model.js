// The device sheet reader's rules: which header names which device field, how each cell of a
// sheet becomes a field or a row error, and the limits of a sheet. The worker bundle
// (vendor/excel-worker.js) is built from this module with SheetJS; no page loads it directly.
// `readSheetNames` and `readDeviceSheet` take the SheetJS module as an argument so that the same
// code runs in the worker and in tests.
import { parseDeviceTags } from './device-model.js';
import { partName, PartError, readRelationships, readSheetList, Tags } from './workbook-parts.js';
import { entryContent, entryPrefix, storedZip, ZipError, zipEntries } from './workbook-zip.js';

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
// A zip whose entries declare more than this much unpacked data is not unpacked, and no entry
// unpacks past the size it declares.
export const MAX_UNPACKED_BYTES = 200 * 1024 * 1024;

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
// status errors appended. Answers {row, errors}.
export function normalizeImportRow(cells, rowNumber, errors = []) {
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
  const tags = parseDeviceTags(get('tags'));
  if (tags.error) out.push(tags.error);
  else row.tags = tags.tags;
  if (!STATUS_WORDS.has(status)) out.push(BAD_STATUS);
  return { row, errors: out };
}

const OPTIONS = {
  type: 'array',
  cellFormula: true,
  cellNF: true,
  cellDates: true,
  cellHTML: false,
  bookVBA: false,
};

const CFB_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

const zipText = (bytes) => new TextDecoder().decode(bytes);

// The zip entry of the named sheet's cells, found as the parser finds it (the workbook's sheet
// list and its relationships), or undefined when the workbook is laid out some other way.
function sheetEntry(files, sheetName) {
  const workbook = files.get('xl/workbook.xml');
  const relations = files.get('xl/_rels/workbook.xml.rels');
  if (!workbook || !relations) return undefined;
  const sheet = readSheetList(entryContent(workbook)).find(({ name }) => name === sheetName);
  if (!sheet || !sheet.id) return undefined;
  const relation = readRelationships(entryContent(relations)).get(sheet.id);
  const name = relation && partName('xl/', relation.target);
  return name ? files.get(name) : undefined;
}

// Refuses, from the dimension its cells' part states first, a sheet with too many rows or
// columns before anything unpacks or parses its cells.
function checkDimension(XLSX, entry) {
  const tags = new Tags(entryPrefix(entry, 64 * 1024));
  let ref = null;
  try {
    while (ref == null && tags.next()) {
      if (tags.closing) continue;
      if (tags.is('sheetData')) break;
      if (tags.is('dimension')) ref = tags.text('ref');
    }
  } catch (error) {
    if (!(error instanceof PartError)) throw error; // the start may end inside a tag
  }
  if (!ref || !/^[A-Z]{1,3}[0-9]{1,7}(:[A-Z]{1,3}[0-9]{1,7})?$/iu.test(ref)) return;
  const range = XLSX.utils.decode_range(ref);
  if (range.e.r > MAX_IMPORT_ROWS) throw new SheetError(TOO_MANY_ROWS);
  if (range.e.c >= MAX_COLUMNS) throw new SheetError(TOO_MANY_COLUMNS);
}

// The workbook's zip checked and unpacked (zipEntries, entryContent), given back stored without
// compression; for a sheet request the sheet's dimension is checked first.
function unpackZip(XLSX, bytes, sheetName) {
  try {
    const entries = zipEntries(bytes, MAX_UNPACKED_BYTES);
    if (entries === null) throw new SheetError(READ_FAILED);
    const files = new Map(entries.map((entry) => [zipText(entry.name), entry]));
    const sheet = sheetName == null ? undefined : sheetEntry(files, sheetName);
    if (sheet) checkDimension(XLSX, sheet);
    return storedZip(entries.map((entry) => ({ ...entry, content: entryContent(entry) })));
  } catch (error) {
    if (error instanceof ZipError) throw new SheetError(error.tooLarge ? TOO_LARGE_UNPACKED : READ_FAILED);
    if (error instanceof PartError) throw new SheetError(READ_FAILED);
    throw error;
  }
}

// Only a zip that unpacks within its bounds (.xlsx) or a compound document (.xls) reaches the
// parser, which would otherwise read any bytes as text.
function parse(XLSX, buffer, options, sheetName) {
  let bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer ?? 0);
  if (bytes[0] === 0x50 && bytes[1] === 0x4b) {
    bytes = unpackZip(XLSX, bytes, sheetName);
  } else if (bytes.length < 512 || !CFB_SIGNATURE.every((byte, i) => bytes[i] === byte)) {
    throw new SheetError(READ_FAILED);
  }
  return XLSX.read(bytes, { ...OPTIONS, ...options });
}

export function readSheetNames(XLSX, buffer) {
  const names = parse(XLSX, buffer, { bookSheets: true }).SheetNames ?? [];
  if (names.length > MAX_SHEETS) throw new SheetError(TOO_MANY_SHEETS);
  return { sheets: [...names] };
}

// The bounds to read: the sheet's full range before the row limit cut it, widened to every cell
// the cut read holds, since a stored dimension can under-state the sheet.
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

// The columns whose numbers are read as the text the cell shows when it has such a format.
const TEXT_KEYS = new Set(['name', 'serialNumber', 'group', 'tags', 'itemId', 'note']);

// A cell's value for its column, or its error; `filled` tells whether it counts as content.
function readCell(cell, key) {
  if (!cell) return { filled: false };
  if (cell.f) return { filled: true, error: FORMULA };
  if (cell.t === 'e') return { filled: true, error: ERROR_VALUE };
  if (cell.t === 'z' || cell.v == null || (typeof cell.v === 'string' && !cell.v.trim())) return { filled: false };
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
  return { filled: true, value: String(cell.v).trim() };
}

// The merged areas over the data rows, by covered cell (row * MAX_COLUMNS + column) of the given
// columns; the first cell of each area holds its value and is not listed.
function mergedCells(merges, columns, range) {
  const covering = new Map();
  for (const merge of merges) {
    const last = Math.min(merge.e.r, range.e.r);
    for (const c of columns) {
      if (c < merge.s.c || c > merge.e.c) continue;
      for (let r = Math.max(merge.s.r, range.s.r + 1); r <= last; r += 1) {
        if (r !== merge.s.r || c !== merge.s.c) covering.set(r * MAX_COLUMNS + c, merge);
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

// Reads one sheet into {rows, errors, ignored}; throws a SheetError for a sheet it refuses.
export function readDeviceSheet(XLSX, buffer, sheetName) {
  const book = parse(XLSX, buffer, { sheets: [sheetName], sheetRows: MAX_IMPORT_ROWS + 2 }, sheetName);
  const names = book.SheetNames ?? [];
  if (!names.includes(sheetName) || !Object.hasOwn(book.Sheets ?? {}, sheetName)) throw new SheetError(NO_SUCH_SHEET);
  const sheet = book.Sheets[sheetName];
  const range = usedRange(XLSX, sheet);
  if (range.e.r > MAX_IMPORT_ROWS) throw new SheetError(TOO_MANY_ROWS);
  if (range.e.c >= MAX_COLUMNS) throw new SheetError(TOO_MANY_COLUMNS);
  const merges = sheet['!merges'] ?? [];
  if (merges.some((merge) => merge.s.r === range.s.r)) throw new SheetError(MERGED_HEADER);

  const cellAt = (r, c) => {
    const address = XLSX.utils.encode_cell({ r, c });
    return Object.hasOwn(sheet, address) ? sheet[address] : undefined;
  };
  const headers = [];
  for (let c = range.s.c; c <= range.e.c; c += 1) {
    const cell = cellAt(range.s.r, c);
    headers.push(cell && cell.v != null ? String(cell.v) : '');
  }
  const { columns, ignored } = importColumnMap(headers);
  const covering = mergedCells(merges, columns.map(({ index }) => range.s.c + index), range);

  const rows = [];
  const errors = [];
  for (let r = range.s.r + 1; r <= range.e.r; r += 1) {
    const cells = Object.create(null);
    const cellErrors = [];
    let filled = false;
    for (const { index, key, header } of columns) {
      const c = range.s.c + index;
      const merge = covering.get(r * MAX_COLUMNS + c);
      const read = merge ? readCovered(readCell(cellAt(merge.s.r, merge.s.c), key), merge.s.c === c) : readCell(cellAt(r, c), key);
      filled ||= read.filled;
      if (read.error) cellErrors.push(header + read.error);
      else if (read.value !== undefined) cells[key] = read.value;
    }
    if (!filled) continue;
    const normal = normalizeImportRow(cells, r + 1, cellErrors);
    rows.push(normal.row);
    errors.push({ rowNumber: r + 1, errors: normal.errors });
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
